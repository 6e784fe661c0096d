// The decoder of the tty driver's error marking, fed as the driver may split
// it across reads.
#include <gtest/gtest.h>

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
// driver marks it, through the counters where it does not.
TEST(LineMarking, TheCountersReportOnlyErrorsTheDataDoesNotShow) {
  const struct {
    const char* name;
    LineErrorCounts before;
    LineErrorCounts after;
    std::size_t marks;
    bool unmarked;
  } cases[] = {
      {"nothing counted", {3, 1}, {3, 1}, 0, false},
      {"an overrun is never in the data", {3, 1}, {3, 2}, 0, true},
      {"an overrun beside a marked error", {3, 1}, {4, 2}, 1, true},
      {"a framing error the driver marked", {3, 1}, {4, 1}, 1, false},
      {"a break and a framing error, both marked", {0, 0}, {2, 0}, 2, false},
      {"a framing error the driver does not mark", {3, 1}, {4, 1}, 0, true},
      {"two counted, one marked", {0, 0}, {2, 0}, 1, true},
      {"a mark whose count came with the read before", {4, 1}, {4, 1}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountersShowUnmarkedError(c.before, c.after, c.marks), c.unmarked);
  }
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
