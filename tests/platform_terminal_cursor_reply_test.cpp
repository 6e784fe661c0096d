// Finding the terminal's cursor position answer among typed-ahead bytes.
#include <gtest/gtest.h>

#include "platform/terminal/terminal_cursor_reply.h"

namespace tov {
namespace {

TEST(CursorReply, TheAnswerIsFoundAndEveryOtherByteKept) {
  struct Case {
    std::string bytes;
    std::optional<std::pair<int, int>> position;
    std::string other;
  } cases[] = {
      {"\x1b[12;34R", std::pair{12, 34}, ""},
      {"ab\x1b[1;1Rcd", std::pair{1, 1}, "abcd"},
      // Keys typed ahead that look like the start of an answer.
      {"\x1b[A\x1b[5;80R", std::pair{5, 80}, "\x1b[A"},
      {"\x1b[1;5A\x1b[2;3R", std::pair{2, 3}, "\x1b[1;5A"},
      {"\x1b\x1b[2;3R", std::pair{2, 3}, "\x1b"},
      // Only the first answer counts; a later one is input.
      {"\x1b[2;3R\x1b[4;5R", std::pair{2, 3}, "\x1b[4;5R"},
      // Not yet complete: no answer, every byte kept.
      {"x\x1b[12;3", std::nullopt, "x\x1b[12;3"},
      {"\x1b", std::nullopt, "\x1b"},
      {"\x1b[", std::nullopt, "\x1b["},
      // Malformed: no answer, and nothing lost.
      {"\x1b[;3R", std::nullopt, "\x1b[;3R"},
      {"\x1b[12345;1R", std::nullopt, "\x1b[12345;1R"},
      {"\x1b[1;R", std::nullopt, "\x1b[1;R"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const CursorReply reply = FindCursorReply(c.bytes);
    EXPECT_EQ(reply.position, c.position);
    EXPECT_EQ(reply.other_bytes, c.other);
  }
}

TEST(ModeReply, TheAnswerAboutTheModeIsFoundAndEveryOtherByteKept) {
  struct Case {
    std::string bytes;
    std::optional<int> value;
    std::string other;
  } cases[] = {
      {"\x1b[?1049;2$y", 2, ""},
      {"a\x1b[?1049;1$yb\x1b[3;4R", 1, "ab\x1b[3;4R"},
      {"\x1b[?1049;0$y", 0, ""},
      // An answer about another mode, or one cut short, is kept as it is.
      {"\x1b[?25;1$y", std::nullopt, "\x1b[?25;1$y"},
      {"\x1b[?10490;1$y", std::nullopt, "\x1b[?10490;1$y"},
      {"\x1b[?1049;2$", std::nullopt, "\x1b[?1049;2$"},
      {"\x1b[5;6R", std::nullopt, "\x1b[5;6R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const ModeReply reply = FindModeReply(c.bytes, 1049);
    EXPECT_EQ(reply.value, c.value);
    EXPECT_EQ(reply.other_bytes, c.other);
  }
}

}  // namespace
}  // namespace tov
