// Where the event loop gets its keys: the terminal keyboard in the program,
// a scripted source in the tests (the terminal's is TerminalKeys in
// app/machine_parts.h).
//
// ReadKeyNoWait is the loop's key read; it never waits. WaitForKeyOrData
// shows the screen and sleeps until a key is waiting or received bytes (or
// a signal) woke the main thread, so the idle program uses no CPU.
#pragma once

#include <optional>

#include "platform/text_mode/keys.h"

namespace tov {

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::optional<Key> ReadKeyNoWait() = 0;
  virtual void WaitForKeyOrData() = 0;
};

}  // namespace tov
