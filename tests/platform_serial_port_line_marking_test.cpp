// The decoder of the tty driver's error marking, fed as the driver may split
// it across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial_port/line_marking.h"

namespace tov {
namespace {

using Chunks = std::vector<std::vector<std::uint8_t>>;

struct MarkingCase {
  const char* name;
  Chunks reads;
  std::vector<MarkedByte> decoded;
  std::vector<std::size_t> marks;  // marks begun, read by read
};

TEST(LineMarking, DecodesMarksEscapedBytesAndPlainData) {
  const MarkingCase cases[] = {
      {"plain bytes",
       {{0x00, 0x41, 0x11, 0x13, 0xFE}},
       {{0x00, false}, {0x41, false}, {0x11, false}, {0x13, false}, {0xFE, false}},
       {0}},
      {"a doubled 0xFF is one 0xFF", {{0xFF, 0xFF, 0x01}}, {{0xFF, false}, {0x01, false}}, {0}},
      {"a framing error mark",
       {{0x10, 0xFF, 0x00, 0x41, 0x20}},
       {{0x10, false}, {0x41, true}, {0x20, false}},
       {1}},
      {"a break is byte 0 with an error", {{0xFF, 0x00, 0x00}}, {{0x00, true}}, {1}},
      {"a marked 0xFF", {{0xFF, 0x00, 0xFF}}, {{0xFF, true}}, {1}},
      {"two marks in one read",
       {{0xFF, 0x00, 0x00, 0xFF, 0x00, 0x07}},
       {{0x00, true}, {0x07, true}},
       {2}},
      {"a mark split over three reads",
       {{0x01, 0xFF}, {0x00}, {0x55, 0x02}},
       {{0x01, false}, {0x55, true}, {0x02, false}},
       {0, 1, 0}},
      {"an escaped 0xFF split over two reads", {{0xFF}, {0xFF}}, {{0xFF, false}}, {0, 0}},
      {"a lone 0xFF before data keeps both bytes",
       {{0xFF, 0x41}},
       {{0xFF, false}, {0x41, false}},
       {0}},
  };
  for (const MarkingCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineMarking marking;
    std::vector<MarkedByte> out;
    std::vector<std::size_t> marks;
    for (const auto& read : c.reads) marks.push_back(marking.Decode(read, out));
    EXPECT_EQ(out, c.decoded);
    EXPECT_EQ(marks, c.marks);
  }
}

// One error must reach the program once: through the marking where the
// driver marks it, through the counters where it does not. A step is a
// read (the counters after it, the marks it began) or the input going
// quiet; each step's verdict is checked.
struct CounterStep {
  bool quiet;                 // the input went quiet (counts and marks unused)
  LineErrorCounts counts;     // {framing + parity + breaks, overruns}
  std::size_t marks;
  CountedErrors::Verdict verdict;  // of a read
  bool quiet_error;           // of the quiet step
};
constexpr CounterStep Read(LineErrorCounts counts, std::size_t marks, bool overrun, bool waiting) {
  return {false, counts, marks, {.overrun = overrun, .waiting = waiting}, false};
}
constexpr CounterStep Quiet(bool error) { return {true, {}, 0, {}, error}; }

TEST(LineMarking, TheCountersReportOnlyErrorsTheDataDoesNotShowAcrossReads) {
  const struct {
    const char* name;
    LineErrorCounts start;
    std::vector<CounterStep> steps;
  } cases[] = {
      {"nothing counted", {3, 1}, {Read({3, 1}, 0, false, false), Quiet(false)}},
      {"an overrun is never in the data", {3, 1}, {Read({3, 2}, 0, true, false), Quiet(false)}},
      {"an overrun beside a marked error", {3, 1}, {Read({4, 2}, 1, true, false)}},
      {"a framing error the driver marked", {3, 1}, {Read({4, 1}, 1, false, false), Quiet(false)}},
      {"a break and a framing error, both marked", {0, 0}, {Read({2, 0}, 2, false, false)}},
      // The standard UART's driver counts a break at interrupt time; a read
      // that ends before its mark is readable must not make it two errors.
      {"a break counted before its mark is readable",
       {0, 0},
       {Read({1, 0}, 0, false, true), Read({1, 0}, 1, false, false), Quiet(false)}},
      {"the mark comes two reads after its count",
       {0, 0},
       {Read({1, 0}, 0, false, true), Read({1, 0}, 0, false, true),
        Read({1, 0}, 1, false, false)}},
      {"two breaks counted at once, their marks one by one",
       {5, 0},
       {Read({7, 0}, 0, false, true), Read({7, 0}, 1, false, true),
        Read({7, 0}, 1, false, false), Quiet(false)}},
      {"a mark pays for the waiting count and the next break waits",
       {0, 0},
       {Read({1, 0}, 0, false, true), Read({2, 0}, 1, false, true),
        Read({2, 0}, 1, false, false)}},
      // CDC-ACM counts and never marks: the error is reported once quiet.
      {"a framing error the driver does not mark",
       {3, 1},
       {Read({4, 1}, 0, false, true), Read({4, 1}, 0, false, true), Quiet(true), Quiet(false)}},
      {"two counted, one marked", {0, 0}, {Read({2, 0}, 1, false, true), Quiet(true)}},
      {"an overrun while a break waits for its mark",
       {0, 0},
       {Read({1, 0}, 0, false, true), Read({1, 1}, 1, true, false)}},
      {"what was counted before the start is not ours", {9, 4}, {Read({9, 4}, 0, false, false)}},
      {"a counter that went back counts nothing", {9, 4}, {Read({0, 0}, 0, false, false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountedErrors counted;
    counted.Restart(c.start);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const CounterStep& step = c.steps[i];
      if (step.quiet) {
        EXPECT_EQ(counted.Quiet(), step.quiet_error);
        EXPECT_FALSE(counted.Waiting());
      } else {
        const CountedErrors::Verdict verdict = counted.AfterRead(step.counts, step.marks);
        EXPECT_EQ(verdict.overrun, step.verdict.overrun);
        EXPECT_EQ(verdict.waiting, step.verdict.waiting);
        EXPECT_EQ(counted.Waiting(), step.verdict.waiting);
      }
    }
  }
}

TEST(LineMarking, ARestartForgetsTheErrorsWaitingForTheirMarks) {
  CountedErrors counted;
  counted.AfterRead({1, 0}, 0);
  ASSERT_TRUE(counted.Waiting());
  counted.Restart({1, 0});
  EXPECT_FALSE(counted.Waiting());
  EXPECT_FALSE(counted.Quiet());
}

TEST(LineMarking, ResetForgetsAnUnfinishedMark) {
  LineMarking marking;
  std::vector<MarkedByte> out;
  marking.Decode(std::vector<std::uint8_t>{0xFF, 0x00}, out);
  marking.Reset();
  marking.Decode(std::vector<std::uint8_t>{0x41}, out);
  EXPECT_EQ(out, (std::vector<MarkedByte>{{0x41, false}}));
}

}  // namespace
}  // namespace tov
