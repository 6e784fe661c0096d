// The terminal's answers to the questions the program asks it at the start:
// the cursor position ("\x1b[6n"), the private modes for the alternate
// screen (1049) and the left and right margins (69) by mode request
// (DECRQM), and the alternate-screen probe's cursor position.
//
// The answers arrive on the terminal's input like keys. The keyboard is the
// only reader of that input and its decoder the only parser: the answers
// come out of it as CursorReport and ModeReport events, and the keyboard
// hands them here; a key typed meanwhile is simply a key. The terminal owns
// the one instance, asks through it, and reads what was answered.
//
// Every terminal answers in the order it was asked, the mode requests
// before the cursor position that follows them: the first cursor position
// after the start's questions ends them, and the next one is the probe's.
// An answer nothing awaits (one that came after its time was up, or
// xterm's Ctrl+F3, which looks like one) is dropped: the program has gone on
// without it, as with a terminal that never answers.
//
// Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "platform/terminal/input_decoder.h"

namespace tov {

class TerminalReplies {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a terminal may take to answer.
  static constexpr std::chrono::milliseconds kTimeout{200};
  // The private modes asked about.
  static constexpr int kAltScreenMode = 1049;
  static constexpr int kMarginsMode = 69;

  // The cursor position was asked at `now` (after the mode requests, if
  // any): its answer is awaited, the earlier one forgotten.
  void AskCursor(Clock::time_point now);
  // The alternate-screen probe's cursor position was asked at `now`, after
  // the start's.
  void AskProbe(Clock::time_point now);

  // An answer the decoder found in what was read at `now`.
  void Take(const CursorReport& report, Clock::time_point now);
  void Take(const ModeReport& report, Clock::time_point now);

  // Whether an answer is awaited at `now`: asked, not in, and its time not
  // yet up.
  bool Awaited(Clock::time_point now) const;
  Clock::time_point Deadline() const { return deadline_; }

  // The last cursor position answered (row, column, 1-based).
  std::optional<std::pair<int, int>> Cursor() const { return cursor_; }
  // The terminal has the xterm kind of alternate screen although its
  // description may name none: the mode is set or reset, or set for good.
  bool OwnAltScreen() const { return alt_screen_ >= 1 && alt_screen_ <= 3; }
  // The margins are a mode the program can switch: set or reset.
  bool Margins() const { return margins_ == 1 || margins_ == 2; }
  // The probe found the cursor moved: the terminal ignores the alternate
  // screen its description names (GNU screen as it comes).
  bool AltScreenIgnored() const { return probe_ && cursor_ && *probe_ != *cursor_; }

 private:
  bool cursor_awaited_ = false;
  bool probe_awaited_ = false;
  Clock::time_point deadline_{};
  std::optional<std::pair<int, int>> cursor_;
  std::optional<std::pair<int, int>> probe_;
  int alt_screen_ = 0;  // the mode requests' values; 0: not recognised, or no answer
  int margins_ = 0;
};

}  // namespace tov
