/*
 * Puts back the saved screen, then the cursor, each through RunStep, and ends the run by throwing
 * ProcessEnd.
 */
#include "app/exit_program.h"

#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"
#include "screen/main_screen.h"

namespace tov {

void ExitProgram(MainScreen& main_screen) {
  RunStep(step::kRestoreScreen, [&] { main_screen.RestoreSavedScreen(); });
  RunStep(step::kRestoreCursor, [&] { main_screen.PutCursorAtStartRow(); });
  throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}};
}

}  // namespace tov
