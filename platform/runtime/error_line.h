// One line on standard error, readable where it is shown.
//
// The program's own lines on standard error (the reason after the error
// dialog, a refused byte log, the missing terminal, a fault) are UTF-8
// text. On Linux they go to descriptor 2 as they are. A Windows console
// does not show UTF-8 bytes as text (code page 437 or 850 makes "Gerät"
// "Ger├ñt"): where standard error is a console the line is written as
// UTF-16 through the console; to a file or a pipe it stays UTF-8, so that
// what is redirected reads the same on both systems.
#pragma once

#include <string_view>

namespace tov {

// Writes utf8 and a line break to standard error, after whatever the C
// library's stderr still holds.
void WriteErrorLine(std::string_view utf8);

}  // namespace tov
