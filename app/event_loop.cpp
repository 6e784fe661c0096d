/*
 * Turns keys and receive events into calls on Steps, pass by pass, sleeping only after a pass
 * without a key.
 */
#include "app/event_loop.h"

#include "platform/runtime/process_end.h"

namespace tov {

EventLoop::EventLoop(KeySource& keys, CurrentKey& key, Steps& steps)
    : keys_(keys), key_(key), steps_(steps) {}

bool EventLoop::RunPass() {
  const std::optional<Key> read = keys_.ReadKeyNoWait();
  key_.KeyText = read ? read->text : std::string{};
  // The cast keeps bytes above 127 positive (0x84 gives 132), so -1 can only mean no key.
  key_.KeyCode = key_.KeyText.empty() ? -1 : static_cast<unsigned char>(key_.KeyText[0]);
  if (key_.KeyCode == kEscChar) {
    steps_.ExitProgram();
    // ExitProgram ends the process; should it ever return, end it here.
    throw ProcessEnd{};
  }
  if (!key_.KeyText.empty()) steps_.HandleSendKey();
  if (steps_.ReceiveWaiting()) steps_.DrainReceiveBuffer();
  // A pass that only drained bytes also returns false, so Run waits next.
  return !key_.KeyText.empty();
}

void EventLoop::Run() {
  for (;;) {
    if (!RunPass()) keys_.WaitForKeyOrData();
  }
}

}  // namespace tov
