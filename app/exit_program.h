// ExitProgram: the shutdown that gives the user's screen back.
//
// The saved screen is written back into the model and the cursor goes to
// column 1 of the row it stood on at start; then the process ends with exit
// code 0 (ProcessEnd with the user's screen). Both steps run under the
// error trap; when they run after the error dialog's Esc, a failure in them
// is not trapped again and ends the process with the "Error" line.
#pragma once

namespace tov {

class MainScreen;

[[noreturn]] void ExitProgram(MainScreen& main_screen);

}  // namespace tov
