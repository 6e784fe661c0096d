// The program's arguments as the user typed them.
//
// On Linux they are argv as the shell passed it (the terminal's UTF-8).
// On Windows argv is in the system's ANSI code page, which cannot hold
// every character ("/Übung" under a code page without Ü, any Cyrillic
// name under 1252): there the command line is taken as UTF-16 from the
// system (GetCommandLineW) and split as the C run-time splits it
// (CommandLineToArgvW), then turned into UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tov {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace tov
