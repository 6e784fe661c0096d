// A capability with numbers, formatted directly where it has the ANSI form
// (see control_sequence.h).
#include "platform/terminal/control_sequence.h"

#include <array>
#include <utility>

namespace tov {

namespace {

// Numbers tried against the capability: one and two digits and more, the
// same and different, so that a form that swaps, drops or pads them shows.
constexpr std::array<std::pair<int, int>, 4> kProbes = {{{0, 0}, {4, 37}, {23, 9}, {99, 199}}};

// The decimal digits of n (0 for a negative one) at `to`: how many.
std::size_t FormNumber(char* to, int n) {
  char digits[12];
  std::size_t count = 0;
  unsigned value = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
  return count;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  out.append(digits, FormNumber(digits, n));
}

}  // namespace

ControlSequence::ControlSequence(Param1 one) : one_(std::move(one)) { Probe(); }

ControlSequence::ControlSequence(Param2 two) : two_(std::move(two)), two_numbers_(true) { Probe(); }

void ControlSequence::Probe() {
  if (!one_ && !two_) return;
  const std::string sample = one_ ? one_(kProbes[1].first) : two_(kProbes[1].first, kProbes[1].second);
  if (sample.size() < 3 || sample.compare(0, 2, "\x1b[") != 0) return;
  const char final = sample.back();
  for (const int offset : {1, 0}) {
    bool all = true;
    for (const auto& [a, b] : kProbes) {
      std::string want = "\x1b[";
      AppendNumber(want, a + offset);
      if (two_) {
        want += ';';
        AppendNumber(want, b + offset);
      }
      want += final;
      if ((one_ ? one_(a) : two_(a, b)) != want) {
        all = false;
        break;
      }
    }
    if (all) {
      final_ = final;
      offset_ = offset;
      return;
    }
  }
}

void ControlSequence::Append(std::string& out, int a, int b) const {
  if (final_ == 0) {
    out += Asked(a, b);
    return;
  }
  // Formed in place and appended at once.
  char bytes[2 + 2 * 12 + 2] = {'\x1b', '['};
  std::size_t size = 2;
  size += FormNumber(bytes + size, a + offset_);
  if (two_numbers_) {
    bytes[size++] = ';';
    size += FormNumber(bytes + size, b + offset_);
  }
  bytes[size++] = final_;
  out.append(bytes, size);
}

}  // namespace tov
