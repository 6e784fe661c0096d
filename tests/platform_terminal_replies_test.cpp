// The terminal's answers to the start's questions, as the keyboard hands
// them over: in the order asked, the probe's after the start's, nothing
// taken once its time is up.
#include <gtest/gtest.h>

#include "platform/terminal/terminal_replies.h"

namespace tov {
namespace {

using Clock = TerminalReplies::Clock;
using std::chrono::milliseconds;

TEST(TerminalReplies, TheStartsAnswersAndTheProbesComeInTheOrderAsked) {
  struct Case {
    const char* name;
    std::vector<InputEvent> answers;  // as decoded, before the time is up
    bool margins;
    bool own_alt_screen;
    bool alt_screen_ignored;
    int row;  // of the start's answer
  } cases[] = {
      {"modes set, probe at the start", {ModeReport{69, 2}, ModeReport{1049, 1}, CursorReport{7, 1}, CursorReport{7, 1}},
       true, true, false, 7},
      {"modes unknown, probe moved", {ModeReport{69, 0}, ModeReport{1049, 0}, CursorReport{7, 1}, CursorReport{1, 2}},
       false, false, true, 7},
      {"modes for good", {ModeReport{69, 3}, ModeReport{1049, 4}, CursorReport{3, 3}, CursorReport{3, 3}},
       false, false, false, 3},
      // A mode answer after the cursor's is no answer to the start.
      {"mode after the cursor", {CursorReport{7, 1}, ModeReport{69, 2}, CursorReport{7, 1}}, false, false, false, 7},
      // Only the cursor answered: the probe cannot tell.
      {"no probe answer", {CursorReport{7, 1}}, false, false, false, 7},
      // A third cursor report (xterm's Ctrl+F3) changes nothing.
      {"a key like an answer", {CursorReport{7, 1}, CursorReport{7, 1}, CursorReport{1, 5}}, false, false, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalReplies replies;
    const Clock::time_point start = Clock::now();
    replies.AskCursor(start);
    replies.AskProbe(start + milliseconds(1));
    EXPECT_TRUE(replies.Awaited(start + milliseconds(2)));
    for (const InputEvent& answer : c.answers)
      std::visit(
          [&](const auto& a) {
            if constexpr (requires { replies.Take(a, start); }) replies.Take(a, start + milliseconds(5));
          },
          answer);
    EXPECT_EQ(replies.Margins(), c.margins);
    EXPECT_EQ(replies.OwnAltScreen(), c.own_alt_screen);
    EXPECT_EQ(replies.AltScreenIgnored(), c.alt_screen_ignored);
    ASSERT_TRUE(replies.Cursor());
    EXPECT_EQ(replies.Cursor()->first, c.row);
  }
}

TEST(TerminalReplies, AnAnswerAfterItsTimeIsDropped) {
  TerminalReplies replies;
  const Clock::time_point start = Clock::now();
  replies.AskCursor(start);
  const Clock::time_point late = start + TerminalReplies::kTimeout;
  EXPECT_FALSE(replies.Awaited(late));
  replies.Take(ModeReport{69, 2}, late);
  replies.Take(CursorReport{7, 1}, late);
  EXPECT_FALSE(replies.Cursor());
  EXPECT_FALSE(replies.Margins());
  // Asked again, the answer in time counts.
  replies.AskCursor(late);
  replies.Take(CursorReport{9, 4}, late + milliseconds(10));
  ASSERT_TRUE(replies.Cursor());
  EXPECT_EQ(*replies.Cursor(), std::make_pair(9, 4));
  EXPECT_FALSE(replies.Awaited(late + milliseconds(10)));
}

}  // namespace
}  // namespace tov
