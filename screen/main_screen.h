// The main screen: the title bar, the send pane (window 1) and the receive
// pane (window 2) side by side, and the status line that names the port.
//
// It owns the start-up settings of the window layer (colour scheme 1, the
// dialog title position and shadow), the screen found at start, saved
// before anything is drawn so the end of the program can put it back, and
// the cursor row found then. After BuildMainScreen window 2 is current.
#pragma once

#include <string>

#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"

namespace tov {

class MainScreen {
 public:
  // port_name is read when the screen is built (the command line sets it
  // after the window layer starts), so it must outlive the MainScreen.
  MainScreen(WindowLayer& windows, TextScreen& screen, const std::string& port_name);

  // InitWindows, CheckStringSpace, colour scheme 1, dialog title position
  // 2 (centred) and dialog shadow 2.
  void StartWindowLayer();
  // Saves the screen and the cursor row, then draws the main screen.
  void BuildMainScreen();
  // Writes the saved screen back.
  void RestoreSavedScreen();
  // Puts the cursor at column 1 of the row it had at start; fails with
  // run-time error 5 when that row is not known (0).
  void PutCursorAtStartRow();

  std::string SavedScreen;  // in the layout of SaveScreenArea
  int StartCursorRow = 0;
  std::string PortStatusText;

 private:
  WindowLayer& windows_;
  TextScreen& screen_;
  const std::string& port_name_;
};

}  // namespace tov
