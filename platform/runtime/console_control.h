// The console control handler of the Windows build (event_wait_win.cpp),
// named here so that a test can raise an event through it as the console
// does: Ctrl+C and Ctrl+Break are noted as Ctrl+C; the close box, log-off
// and shut-down end the program as SIGHUP does on Linux, and the handler
// returns only when the main thread has said the end is complete
// (NoteEndComplete, event_wait.h) or after kEndGraceMs, as Windows ends the
// process the moment it returns. Windows only.
#pragma once

#include <windows.h>

namespace tov {

// How long the handler holds off the end after a close, log-off or
// shut-down; Windows itself waits some five seconds before it ends the
// process anyway.
inline constexpr DWORD kEndGraceMs = 4000;

// Installed by InstallSignalHandlers; TRUE for the events it handles.
BOOL WINAPI HandleConsoleControl(DWORD event);

}  // namespace tov
