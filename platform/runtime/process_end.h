// How the process ends.
//
// Every end of the program (Esc, the error dialog's Esc, Ctrl+C, an untrapped
// error, the help box, SIGTERM and SIGHUP) throws ProcessEnd on the main
// thread. main() catches it, closes the serial channel, gives the terminal
// back its modes and returns the exit code. Unwinding through the whole call
// chain means every scope guard runs, wherever the end was reached.
#pragma once

#include <string>

namespace tov {

enum class ScreenAtEnd {
  // The terminal screen was never taken over (help box, no terminal).
  kNotTaken,
  // The user's screen comes back as it was found (ExitProgram, signals).
  kUserScreen,
  // The program's last screen stays visible (Ctrl+C, an untrapped error):
  // the terminal's normal screen then shows the model's 25 rows.
  kProgramScreen,
};

struct ProcessEnd {
  int exit_code = 0;
  ScreenAtEnd screen = ScreenAtEnd::kUserScreen;
  // A CP437 line shown in light grey on black below the screen at the end
  // (the report of an untrapped error); empty for none.
  std::string last_line;
  // What ended the run, in a few words for the byte log ("Ctrl+C"); empty
  // where the thrower does not say.
  std::string how = {};
};

}  // namespace tov
