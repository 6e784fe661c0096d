// The program's arguments as the user typed them.
//
// On Linux they are argv as the shell passed it (the terminal's UTF-8).
// On Windows argv is in the system's ANSI code page, which cannot hold
// every character ("/Übung" under a code page without Ü, any Cyrillic
// name under 1252): there the command line is taken as UTF-16 from the
// system (GetCommandLineW) and split here as the C run-time splits it,
// then turned into UTF-8. The split is done here rather than by
// CommandLineToArgvW, whose shell32 would load user32, after which
// Windows no longer tells a console program of log-off and shut-down.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A Windows command line (UTF-16) split into its arguments after the
// program's name, in UTF-8, by the C run-time's rules: blanks and tabs
// separate arguments except inside double quotes; 2n backslashes before a
// quote are n backslashes and the quote opens or closes, 2n+1 are n and a
// literal quote; "" inside quotes is a literal quote; other backslashes
// are themselves. The program's name ends at the first blank, or is
// quoted, without escapes. A lone surrogate becomes U+FFFD.
std::vector<std::string> SplitCommandLine(std::u16string_view command_line);

}  // namespace tov
