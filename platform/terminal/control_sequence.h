// ControlSequence: a terminal capability with one or two numbers (a cursor
// address, a column, a count), appended to the renderer's output without
// interpreting terminfo's parameter language on every use.
//
// Nearly every terminal's capabilities have the plain ANSI form: CSI, the
// numbers (1-based where the capability counts positions) with ';' between
// them, and one final character ("\x1b[12;44H"). Where a capability gives
// exactly that for a set of probes, the numbers are formatted here
// directly; any other form (padding, another order, a different syntax)
// is asked of the capability itself each time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tov {

class ControlSequence {
 public:
  using Param1 = std::function<std::string(int)>;
  using Param2 = std::function<std::string(int, int)>;

  ControlSequence() = default;
  explicit ControlSequence(Param1 one);
  explicit ControlSequence(Param2 two);

  // Whether the terminal has it at all.
  explicit operator bool() const { return one_ || two_; }

  // The sequence for the numbers (b is ignored for a one-number one).
  void Append(std::string& out, int a, int b = 0) const;
  std::size_t Length(int a, int b = 0) const {
    if (final_ == 0) return Asked(a, b).size();
    return 3 + Digits(a + offset_) + (two_numbers_ ? 1 + Digits(b + offset_) : 0);
  }
  // Whether it is formatted directly (for the tests of the probe).
  bool Direct() const { return final_ != 0; }

 private:
  void Probe();
  std::string Asked(int a, int b) const { return one_ ? one_(a) : two_(a, b); }
  // Positions and counts on a screen are small.
  static std::size_t Digits(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 10;
  }

  Param1 one_;
  Param2 two_;
  // The ANSI form: the final character and what is added to each number
  // (1 for a position counted from 1); final 0: not of that form.
  char final_ = 0;
  int offset_ = 0;
  bool two_numbers_ = false;
};

}  // namespace tov
