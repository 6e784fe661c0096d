// Where the event loop gets its keys: the terminal keyboard in the program,
// a scripted source in the tests (the terminal's is TerminalKeys in
// app/machine_parts.h).
//
// ReadKeyNoWait is the loop's key read; it never waits. WaitForKeyOrData
// shows the screen and sleeps until a key is waiting or received bytes (or
// a signal) woke the main thread, so the idle program uses no CPU.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/text_mode/keys.h"

namespace tov {

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::optional<Key> ReadKeyNoWait() = 0;
  virtual void WaitForKeyOrData() = 0;
  // For a long step that is no key wait (the port's open): while the
  // returned object lives, the keys typed are taken in every wait, and
  // on_esc runs once Esc is among them (a Ctrl+C note with a key waiting
  // ends the program as the next key read would). A source without a
  // terminal takes nothing.
  virtual std::shared_ptr<void> TakeKeysDuringStep(std::function<void()> on_esc) {
    static_cast<void>(on_esc);
    return nullptr;
  }
};

}  // namespace tov
