#include "screen/main_screen.h"

#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr int kColourScheme = 1;
constexpr int kTitleCentred = 2;
constexpr int kDialogShadow = 2;

// Exactly 80 characters: it fills row 1.
constexpr std::string_view kTitleBar =
    " Tovirelan                Seriell SENDEN und EMPFANGEN                    V 1.0 "_cp437;
static_assert(kTitleBar.size() == TextScreen::kCols);

constexpr int kBarForeground = 0;  // black on light grey
constexpr int kBarBackground = 7;
constexpr int kBarAttr = 0x70;
constexpr int kPaneAttr = 0x17;  // light grey on blue
constexpr int kDoubleFrame = 2;
constexpr int kNoShadow = 0;
constexpr int kStatusRowLast = 0;

struct Pane {
  int left;
  std::string_view title;
};
// Send pane (window 1), then receive pane (window 2): rows 2 to 24, each
// 40 columns wide.
constexpr Pane kPanes[] = {{1, " SENDEN "_cp437}, {41, " EMPFANGEN "_cp437}};
constexpr int kPaneTop = 2;
constexpr int kPaneHeight = 23;
constexpr int kPaneWidth = 40;

constexpr std::string_view kLineSettings = ":1200,N,8,1";

}  // namespace

MainScreen::MainScreen(WindowLayer& windows, TextScreen& screen, const std::string& port_name)
    : windows_(windows), screen_(screen), port_name_(port_name) {}

void MainScreen::StartWindowLayer() {
  windows_.InitWindows();
  windows_.CheckStringSpace();
  windows_.SelectColourScheme(kColourScheme);
  windows_.DialogTitlePos = kTitleCentred;
  windows_.DialogShadow = kDialogShadow;
}

void MainScreen::BuildMainScreen() {
  // Saved before anything is drawn; every cell is drawn afterwards, so the
  // screen is never cleared.
  SavedScreen = windows_.SaveScreenArea(1, 1, TextScreen::kRows, TextScreen::kCols);
  StartCursorRow = windows_.GetCursorRow();

  screen_.SetColour(kBarForeground, kBarBackground);
  screen_.MoveCursor(1, 1);
  // The 80 characters wrap the cursor to row 2; the line end takes it on
  // to row 3, column 1, where it stays.
  screen_.WriteText(kTitleBar);
  screen_.EndLine();

  for (const Pane& pane : kPanes) {
    windows_.OpenWindow(kPaneTop, pane.left, kPaneHeight, kPaneWidth, kPaneAttr, kDoubleFrame, kNoShadow);
    windows_.TitleWindow(kTitleCentred, pane.title, kPaneAttr);
  }

  PortStatusText = " " + port_name_ + std::string(kLineSettings);
  windows_.ShowStatusLine(kStatusRowLast, PortStatusText, kBarAttr, kBarAttr);
}

void MainScreen::RestoreSavedScreen() { windows_.RestoreScreenArea(1, 1, SavedScreen); }

void MainScreen::PutCursorAtStartRow() { screen_.MoveCursor(StartCursorRow, 1); }

}  // namespace tov
