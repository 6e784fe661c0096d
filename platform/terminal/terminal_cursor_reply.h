// The terminal's answers to the cursor position request "\x1b[6n" and to
// the mode request "\x1b[?<mode>$p" (DECRQM).
//
// The answers "\x1b[<row>;<col>R" and "\x1b[?<mode>;<value>$y" arrive on
// the terminal's input, mixed with whatever the user typed ahead. This
// module finds them in the bytes read so far and keeps every other byte,
// in order, so no key is lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tov {

struct CursorReply {
  // Row and column (1-based) when a complete answer was found.
  std::optional<std::pair<int, int>> position;
  // Every byte that is not part of the answer, in the order read (all of
  // them while no complete answer has come).
  std::string other_bytes;
};

// Looks for the first complete answer in the bytes.
CursorReply FindCursorReply(std::string_view bytes);

struct ModeReply {
  // The value the terminal gave (0 not recognised, 1 set, 2 reset,
  // 3 permanently set, 4 permanently reset) when an answer was found.
  std::optional<int> value;
  // Every byte that is not part of the answer, in the order read.
  std::string other_bytes;
};

// Looks for the first complete answer about the private mode in the bytes.
ModeReply FindModeReply(std::string_view bytes, int mode);

}  // namespace tov
