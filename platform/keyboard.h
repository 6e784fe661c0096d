// The keyboard: the terminal's input bytes decoded into PC keys and mouse
// events, kept in a key buffer like the BIOS keyboard buffer.
//
// Ctrl+C plays the part of Ctrl+Break: it never enters the buffer, it is
// only noted. The next key read of the event loop that finds a key waiting
// acts on the note: it throws the buffer away and ends the program with its
// screen left as it is. SIGINT is noted the same way.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "platform/input_decoder.h"
#include "platform/keys.h"

namespace tov {

class Keyboard {
 public:
  static Keyboard& Get();

  // Reads what the terminal has sent so far, without waiting.
  void Pump();

  // The event loop's key read, without waiting: the oldest waiting key, or
  // none. Acts on a Ctrl+C note as described above (throws ProcessEnd).
  std::optional<Key> ReadKeyNoWait();

  // Shows the screen, then sleeps until a key is waiting, the receive path
  // woke the main thread, or a pending lone Esc is due.
  void WaitForKeyOrData();

  // For the error dialog: shows the screen, then waits for the next key or
  // left-button mouse event. idle() is called each time the wait wakes up
  // with nothing for the dialog. Keys typed before the call come first.
  KeyOrMouse WaitKeyOrMouse(const std::function<void()>& idle);

  // Whether Ctrl+C has been noted and not yet acted on.
  bool BreakNoted() const { return break_noted_; }

 private:
  void Take(std::vector<InputEvent>& events);

  InputDecoder decoder_;
  std::deque<KeyOrMouse> buffer_;
  bool break_noted_ = false;
};

}  // namespace tov
