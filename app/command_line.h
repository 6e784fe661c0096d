// The command line: which port to open, or the help box instead.
//
// The program is given its arguments as a list; they are joined with single
// blanks into one command tail, turned from the terminal's UTF-8 into CP437
// (a character CP437 lacks becomes kNoCp437Form, which is neither "?" nor a
// letter of "COM") and cut to 127 bytes, as the tail a PC shell hands over.
//
// ChoosePort is start-up's command-line step: a tail that is empty after
// its leading blanks gives "COM1"; any other tail goes to ParseCommandLine,
// which takes the four characters from the first "COM" of the capitalised
// tail and asks for the help box when a "?" occurs anywhere. Both are pure:
// printing the help box and ending is the caller's (help_box.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov {

inline constexpr std::size_t kMaxCommandTail = 127;

// The arguments after the program's name as one CP437 command tail.
std::string CommandTail(const std::vector<std::string>& utf8_args);

// What the command line chose.
struct CommandLineChoice {
  std::string CommandLine;  // the tail as ParseCommandLine saw it; empty when not called
  std::string PortName;     // "COM1" for an empty tail; may stay empty
  bool ShowHelp = false;    // a "?" was found: print the help box and end
};

// CP437 capitals: a to z and the accented letters ä ö ü é ñ å ç; every
// other byte stays as it is.
std::string ToCapitals(std::string_view cp437);

// The options a Linux user types by habit, looked for among the arguments
// before the tail is formed: an argument that is exactly "--help" or "-h"
// asks for the help box (as a "?" does) and a few lines on using the
// program, "--version" for the version lines, "--list" or "-l" for the
// serial devices the system has; the first such argument decides. Any
// other argument list is read as the command tail alone.
enum class ConventionalOption { kNone, kHelp, kVersion, kList };
ConventionalOption FindConventionalOption(const std::vector<std::string>& args);

// What --version prints: the version, then the copyright and the licence.
inline constexpr std::string_view kVersionLine = "Tovirelan V 1.0";
inline constexpr std::string_view kCopyrightLine =
    "Copyright (c) 2026 the Tovirelan developers; MIT License";

// ParseCommandLine on a tail that is not empty after its leading blanks.
CommandLineChoice ParseCommandLine(std::string_view tail);

// The command-line step of start-up for any tail.
CommandLineChoice ChoosePort(std::string_view tail);

// The line at the end for a tail whose first "COM" is followed by more
// digits than the port name takes, so that the port chosen is another
// than the one typed ("/COM12" is COM1); the tail still chooses what it
// chose:
//
//   tovirelan: "/COM12" was read as COM1; to reach COM12: set
//   TOVIRELAN_COM1=COM12, then tovirelan (cmd), or ... (on one line)
//
// (the end from ReachPortHint, system_port.h). Empty for any other tail.
std::string CutPortLine(std::string_view tail);

}  // namespace tov
