// A program alone in its console: on Windows, started from Explorer (a
// double-click, a shortcut) or a Run box, the console window was made for
// the program and closes the moment it ends, taking the line that said
// why with it. So when no other process shares the console, the program
// keeps it open after its last line, with one more line asking for a key,
// and ends once a key is pressed (or the window is closed). A program
// started from cmd, PowerShell or any other console program shares the
// console with its shell and ends as it always does. On Linux a terminal
// belongs to the shell that started the program, and nothing is held.
#pragma once

namespace tov {

// At the very end of the process: where only the program is attached to
// its console (GetConsoleProcessList counts 1) and a key can be read from
// it, writes "Press a key to close this window.", waits for a key and
// takes the line away again. Nothing on Linux.
void HoldConsoleIfAlone();

}  // namespace tov
