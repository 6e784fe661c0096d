// The end of the process after a failure that cannot be trapped.
//
// The report is one CP437 line, "Error", a blank and the number, followed
// by " at pgm-ctr: " and the failed step's position when it is known (not
// 0). The process ends with exit code 0 and the program's screen left as it
// is (no restore of the user's screen); main writes the line in light grey
// on black at the start of the next line.
#pragma once

#include <string>

namespace tov {

inline constexpr int kFirstUntrappable = 241;
inline constexpr int kLastUntrappable = 255;

// "Error 5 at pgm-ctr: 12", or "Error 5" for position 0.
std::string UntrappedErrorLine(int number, int position);

// Throws ProcessEnd{0, ScreenAtEnd::kProgramScreen, UntrappedErrorLine(...)}.
[[noreturn]] void EndWithUntrappedError(int number, int position);

}  // namespace tov
