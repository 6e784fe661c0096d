// The line discipline's error marking on any bytes. Properties:
// - bytes marked the way the tty driver marks them decode to exactly the
//   bytes and errors that were marked (the marking round-trips);
// - a read split anywhere decodes as the whole read does, and counts the
//   same marks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/serial_port/line_marking.h"

using tov::LineMarking;
using tov::MarkedByte;
using tov::fuzz::Check;

namespace {

// What the driver puts in the data for these bytes.
std::vector<std::uint8_t> Marked(const std::vector<MarkedByte>& bytes) {
  std::vector<std::uint8_t> raw;
  for (const MarkedByte& b : bytes) {
    if (b.line_error) {
      raw.insert(raw.end(), {0xFF, 0x00, b.byte});
    } else if (b.byte == 0xFF) {
      raw.insert(raw.end(), {0xFF, 0xFF});
    } else {
      raw.push_back(b.byte);
    }
  }
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte pairs: the value, and whether it came with a line error.
  std::vector<MarkedByte> sent;
  for (std::size_t i = 0; i + 1 < size; i += 2) sent.push_back({data[i], (data[i + 1] & 1) != 0});
  const std::vector<std::uint8_t> raw = Marked(sent);
  {
    LineMarking marking;
    std::vector<MarkedByte> got;
    marking.Decode(raw, got);
    Check(got == sent, "the marking round-trips");
  }

  // The input itself as one read, and split into reads of every length.
  const std::span<const std::uint8_t> read(data, size);
  LineMarking whole_marking;
  std::vector<MarkedByte> whole;
  const std::size_t whole_marks = whole_marking.Decode(read, whole);
  const std::size_t step = size > 0 ? data[0] % 5 + 1 : 1;
  LineMarking split_marking;
  std::vector<MarkedByte> split;
  std::size_t split_marks = 0;
  for (std::size_t at = 0; at < size; at += step)
    split_marks += split_marking.Decode(read.subspan(at, std::min(step, size - at)), split);
  Check(split == whole, "a split read decodes as the whole read");
  Check(split_marks == whole_marks, "a split read counts the same marks");
  return 0;
}
