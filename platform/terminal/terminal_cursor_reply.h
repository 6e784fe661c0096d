// The terminal's answer to the cursor position request "\x1b[6n".
//
// The answer "\x1b[<row>;<col>R" arrives on the terminal's input, mixed
// with whatever the user typed ahead. This module finds it in the bytes
// read so far and keeps every other byte, in order, so no key is lost.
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

}  // namespace tov
