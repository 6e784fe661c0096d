// Translation of terminal input bytes into PC keys and mouse events.
//
// A pure function of the bytes and the time they arrived: the tests feed it
// byte by byte. Escape sequences (cursor and function keys in their xterm,
// VT220 and rxvt forms, SGR mouse reports, cursor position reports) become
// one event each; UTF-8 characters become their CP437 character (or
// nothing when CP437 lacks them); Backspace (0x7F or 0x08) is 8, Enter and
// keypad Enter are 13, Ctrl+C is the break key. A lone Esc is told from the
// start of a sequence by time: when no further byte came within
// kEscTimeout, it is the Esc key.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/keys.h"

namespace tov {

// The terminal's answer to a cursor position request.
struct CursorReport {
  int row = 0;
  int col = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// Ctrl+C.
struct BreakKey {
  friend bool operator==(const BreakKey&, const BreakKey&) = default;
};

using InputEvent = std::variant<Key, MouseEvent, CursorReport, BreakKey>;

class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscTimeout{25};

  // Decodes bytes that arrived at `now`, appending finished events to out.
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<InputEvent>& out);
  // Called when time passed without input: an Esc that has waited
  // kEscTimeout (or a sequence cut short) is finished now.
  void Flush(Clock::time_point now, std::vector<InputEvent>& out);
  // When Flush must next be called; empty when nothing is pending.
  std::optional<Clock::time_point> Deadline() const;

 private:
  std::string pending_;
  Clock::time_point pending_since_{};
};

}  // namespace tov
