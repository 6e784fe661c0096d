// The Linux console's screen memory, for giving the user's screen back on
// a console, which has no alternate screen.
//
// The console tty /dev/ttyN keeps its screen in /dev/vcsaN: four header
// bytes (rows, columns, cursor column, cursor row, 0-based) and then a
// character and an attribute byte for every cell. Read before the program
// draws, and written back at the end, it puts back exactly what the user
// had, with the cursor at column 1 of its row. Reading and writing it
// needs the rights of the console's owner (often only root has them):
// where either is refused the caller clears the screen instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov {

// The screen memory device of a console tty ("/dev/tty3" gives
// "/dev/vcsa3"); empty for any other terminal (pseudo-terminals, serial
// lines, "/dev/tty0", which is whichever console is in front).
std::optional<std::string> ConsoleMemoryPath(std::string_view tty_name);

// The whole screen memory; empty when it cannot be read or is malformed.
std::optional<std::string> ReadConsoleMemory(const std::string& path);

// Writes a memory image read earlier back, with the cursor at column 1 of
// its row. False (and nothing written) when the device cannot be opened for
// writing or the console no longer has the image's size.
bool WriteConsoleMemory(const std::string& path, std::string image);

}  // namespace tov
