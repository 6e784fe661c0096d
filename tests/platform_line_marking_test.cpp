// The decoder of the tty driver's error marking, fed as the driver may split
// it across reads.
#include <gtest/gtest.h>

#include <vector>

#include "platform/line_marking.h"

namespace tov {
namespace {

using Chunks = std::vector<std::vector<std::uint8_t>>;

// One row of the table: each inner list of `reads` goes to the decoder in a call of its own, so
// where the lists split is part of the case; `decoded` is the result of all calls together.
struct MarkingCase {
  const char* name;
  Chunks reads;
  std::vector<MarkedByte> decoded;
};

TEST(LineMarking, DecodesMarksEscapedBytesAndPlainData) {
  const MarkingCase cases[] = {
      {"plain bytes",
       {{0x00, 0x41, 0x11, 0x13, 0xFE}},
       {{0x00, false}, {0x41, false}, {0x11, false}, {0x13, false}, {0xFE, false}}},
      {"a doubled 0xFF is one 0xFF", {{0xFF, 0xFF, 0x01}}, {{0xFF, false}, {0x01, false}}},
      {"a framing error mark",
       {{0x10, 0xFF, 0x00, 0x41, 0x20}},
       {{0x10, false}, {0x41, true}, {0x20, false}}},
      {"a break is byte 0 with an error", {{0xFF, 0x00, 0x00}}, {{0x00, true}}},
      {"a marked 0xFF", {{0xFF, 0x00, 0xFF}}, {{0xFF, true}}},
      {"a mark split over three reads",
       {{0x01, 0xFF}, {0x00}, {0x55, 0x02}},
       {{0x01, false}, {0x55, true}, {0x02, false}}},
      {"an escaped 0xFF split over two reads", {{0xFF}, {0xFF}}, {{0xFF, false}}},
      {"a lone 0xFF before data keeps both bytes", {{0xFF, 0x41}}, {{0xFF, false}, {0x41, false}}},
  };
  for (const MarkingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One decoder serves all reads of a case, as it must remember an unfinished mark: after {01
    // FF} and {00}, the 0x55 that opens the third read comes out with its error flag set.
    LineMarking marking;
    std::vector<MarkedByte> out;
    for (const auto& read : c.reads) marking.Decode(read, out);
    EXPECT_EQ(out, c.decoded);
  }
}

TEST(LineMarking, ResetForgetsAnUnfinishedMark) {
  LineMarking marking;
  std::vector<MarkedByte> out;
  // The reads stop inside a mark, so nothing is decoded yet; without the Reset, 0x41 would
  // complete it and come out as {0x41, true}.
  marking.Decode(std::vector<std::uint8_t>{0xFF, 0x00}, out);
  marking.Reset();
  marking.Decode(std::vector<std::uint8_t>{0x41}, out);
  EXPECT_EQ(out, (std::vector<MarkedByte>{{0x41, false}}));
}

}  // namespace
}  // namespace tov
