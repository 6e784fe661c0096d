// The main screen and the error dialog over it as golden grids of cells.
// The expected grids are written out from the layout tables (row, columns,
// content, attribute), independently of how the window layer draws them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/scripted_dialog_input.h"
#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"
#include "screen/main_screen.h"

namespace tov {
namespace {

// An expected screen, drawn span by span as a layout table lists them.
class Grid {
 public:
  Grid() : cells_(TextScreen::kRows * TextScreen::kCols) {}
  explicit Grid(const TextScreen& screen) : Grid() {
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int c = 1; c <= TextScreen::kCols; ++c) At(r, c) = screen.At(r, c);
  }
  Cell& At(int row, int col) { return cells_[(row - 1) * TextScreen::kCols + (col - 1)]; }
  const Cell& At(int row, int col) const { return cells_[(row - 1) * TextScreen::kCols + (col - 1)]; }

  // One character repeated over rows and columns.
  void Fill(int row_from, int row_to, int col_from, int col_to, std::string_view ch, int attr) {
    for (int r = row_from; r <= row_to; ++r)
      for (int c = col_from; c <= col_to; ++c) At(r, c) = Cell{Byte(ch), static_cast<std::uint8_t>(attr)};
  }
  void Text(int row, int col, std::string_view cp437, int attr) {
    for (std::size_t i = 0; i < cp437.size(); ++i)
      At(row, col + int(i)) = Cell{static_cast<std::uint8_t>(cp437[i]), static_cast<std::uint8_t>(attr)};
  }
  // Characters only: the cells keep their attributes.
  void Chars(int row, int col, std::string_view cp437) {
    for (std::size_t i = 0; i < cp437.size(); ++i) At(row, col + int(i)).ch = static_cast<std::uint8_t>(cp437[i]);
  }
  void Attrs(int row_from, int row_to, int col_from, int col_to, int attr) {
    for (int r = row_from; r <= row_to; ++r)
      for (int c = col_from; c <= col_to; ++c) At(r, c).attr = static_cast<std::uint8_t>(attr);
  }

 private:
  static std::uint8_t Byte(std::string_view ch) { return ch.empty() ? 0 : static_cast<std::uint8_t>(ch[0]); }
  std::vector<Cell> cells_;
};

// Every cell that differs, as "row,col: want 'ch'/attr got 'ch'/attr".
std::string Differences(const Grid& want, const TextScreen& got) {
  std::string out;
  int shown = 0;
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    for (int c = 1; c <= TextScreen::kCols; ++c) {
      const Cell& w = want.At(r, c);
      const Cell& g = got.At(r, c);
      if (w == g) continue;
      if (++shown > 20) return out + "...\n";
      char line[96];
      std::snprintf(line, sizeof line, "%d,%d: want %02X/%02X got %02X/%02X\n", r, c, w.ch, w.attr, g.ch, g.attr);
      out += line;
    }
  }
  return out;
}

constexpr std::string_view kTitle =
    " Tovirelan                Seriell SENDEN und EMPFANGEN                    V 1.0 "_cp437;
const std::string_view kDoubleH = "═"_cp437;
const std::string_view kDoubleV = "║"_cp437;

// The main screen's table, row by row.
Grid MainScreenGrid(std::string_view status_text) {
  Grid g;
  g.Text(1, 1, kTitle, 0x70);
  g.Fill(2, 2, 1, 1, "╔"_cp437, 0x17);
  g.Fill(2, 2, 2, 16, kDoubleH, 0x17);
  g.Fill(2, 2, 25, 39, kDoubleH, 0x17);
  g.Text(2, 17, " SENDEN "_cp437, 0x17);
  g.Fill(2, 2, 40, 40, "╗"_cp437, 0x17);
  g.Fill(2, 2, 41, 41, "╔"_cp437, 0x17);
  g.Fill(2, 2, 42, 54, kDoubleH, 0x17);
  g.Fill(2, 2, 66, 79, kDoubleH, 0x17);
  g.Text(2, 55, " EMPFANGEN "_cp437, 0x17);
  g.Fill(2, 2, 80, 80, "╗"_cp437, 0x17);
  for (int col : {1, 40, 41, 80}) g.Fill(3, 23, col, col, kDoubleV, 0x17);
  g.Fill(3, 23, 2, 39, " ", 0x17);
  g.Fill(3, 23, 42, 79, " ", 0x17);
  g.Fill(24, 24, 1, 1, "╚"_cp437, 0x17);
  g.Fill(24, 24, 41, 41, "╚"_cp437, 0x17);
  g.Fill(24, 24, 2, 39, kDoubleH, 0x17);
  g.Fill(24, 24, 42, 79, kDoubleH, 0x17);
  g.Fill(24, 24, 40, 40, "╝"_cp437, 0x17);
  g.Fill(24, 24, 80, 80, "╝"_cp437, 0x17);
  g.Text(25, 1, status_text, 0x70);
  g.Fill(25, 25, int(status_text.size()) + 1, 80, "", 0x70);
  return g;
}

// A screen as a user might leave it: every cell different.
class MainScreenTest : public ::testing::Test {
 protected:
  void Build(const std::string& port) {
    port_name = port;
    main.StartWindowLayer();
    main.BuildMainScreen();
  }

  TextScreen screen;
  ScriptedDialogInput input{screen};
  WindowLayer windows{screen, input};
  std::string port_name;
  MainScreen main{windows, screen, port_name};
};

TEST_F(MainScreenTest, DrawsEveryCellAsTheLayoutTableShows) {
  struct Case {
    std::string port;
    std::string_view status;  // what row 25 shows
  };
  const Case cases[] = {
      {"COM1", " COM1:1200,N,8,1"},
      {"COM3", " COM3:1200,N,8,1"},
      {"", " :1200,N,8,1"},
      // A "^" is not shown; as both attributes are 0x70 nothing changes colour.
      {"CO^M2", " COM2:1200,N,8,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port \"" + c.port + "\"");
    FillWithPattern(screen);
    Build(c.port);
    EXPECT_EQ(Differences(MainScreenGrid(c.status), screen), "");
    EXPECT_EQ(main.PortStatusText, " " + c.port + ":1200,N,8,1");
    // The title's line end leaves the cursor at row 3, column 1.
    EXPECT_EQ(screen.CursorRow(), 3);
    EXPECT_EQ(screen.CursorCol(), 1);
    // The receive pane was opened last: it is current.
    EXPECT_EQ(windows.CurrentWindow(), 2);
    EXPECT_EQ(windows.WindowCount(), 2);
  }
}

TEST_F(MainScreenTest, GivesBackTheScreenAndCursorRowFoundAtStart) {
  FillWithPattern(screen);
  screen.MoveCursor(17, 33);
  const TextScreen found = screen;
  Build("COM1");

  ASSERT_EQ(main.SavedScreen.size(), 4002u);
  EXPECT_EQ(main.SavedScreen[0], 25);
  EXPECT_EQ(main.SavedScreen[1], 80);
  EXPECT_EQ(static_cast<std::uint8_t>(main.SavedScreen[2]), found.At(1, 1).ch);
  EXPECT_EQ(static_cast<std::uint8_t>(main.SavedScreen[3]), found.At(1, 1).attr);
  EXPECT_EQ(static_cast<std::uint8_t>(main.SavedScreen[4]), found.At(1, 2).ch);
  EXPECT_EQ(static_cast<std::uint8_t>(main.SavedScreen[2 + 2 * 80]), found.At(2, 1).ch);
  EXPECT_EQ(main.StartCursorRow, 17);

  main.RestoreSavedScreen();
  main.PutCursorAtStartRow();
  EXPECT_EQ(Differences(Grid(found), screen), "");
  EXPECT_EQ(screen.CursorRow(), 17);
  EXPECT_EQ(screen.CursorCol(), 1);  // the old column is not kept
}

TEST_F(MainScreenTest, CursorRowZeroFailsWithError5) {
  ASSERT_EQ(main.StartCursorRow, 0);
  EXPECT_EQ(ErrorOf([&] { main.PutCursorAtStartRow(); }), 5);
}

TEST_F(MainScreenTest, AnEmptySavedScreenRestoresNothing) {
  Build("COM1");
  const TextScreen drawn = screen;
  main.SavedScreen.clear();
  main.RestoreSavedScreen();
  EXPECT_EQ(Differences(Grid(drawn), screen), "");
}

// The error dialog over the main screen, in the error trap's call order.
class DialogOverMainScreenTest : public MainScreenTest {
 protected:
  void SetUp() override {
    // The program's cursor hook: 0 hides the text cursor.
    windows.SetHooks([this](int n) { screen.SetCursorVisible(n != 0); }, {});
    Build("COM1");
  }

  void OpenErrorDialog(std::string_view text) {
    windows.OpenDialog(top, left, 10, 35, "Fehlermeldung"_cp437, true);
    windows.AddDialogButton(6, 13, "  OK  "_cp437);
    windows.CentreTextInWindow(3, text);
  }
  // One poll cycle answered with Enter; returns the screen while it waited.
  TextScreen FirstCycle() {
    input.Add({Key::Char(13)});
    windows.PollDialog();
    return input.seen.back();
  }

  int top = 0;
  int left = 0;
};

// The dialog's layout table for top row T and left column L.
Grid DialogGrid(Grid g, int T, int L, std::string_view text) {
  g.Fill(T, T, L, L, "╔"_cp437, 0x7F);
  g.Fill(T, T, L + 1, L + 33, kDoubleH, 0x7F);
  g.Fill(T, T, L + 34, L + 34, "╗"_cp437, 0x7F);
  g.Text(T, L + 1, "["_cp437, 0x7F);
  g.Text(T, L + 2, "■"_cp437, 0x7A);
  g.Text(T, L + 3, "]"_cp437, 0x7F);
  g.Text(T, L + 11, "Fehlermeldung"_cp437, 0x7E);
  g.Fill(T + 1, T + 8, L, L, kDoubleV, 0x7F);
  g.Fill(T + 1, T + 8, L + 34, L + 34, kDoubleV, 0x7F);
  g.Fill(T + 1, T + 8, L + 1, L + 33, " ", 0x7F);
  g.Chars(T + 3, L + (35 - int(text.size())) / 2, text);
  g.Text(T + 6, L + 13, "   OK   "_cp437, 0x20);
  g.Attrs(T + 6, T + 6, L + 14, L + 19, 0x2F);  // focused
  g.Text(T + 6, L + 21, "▄"_cp437, 0x70);
  g.Fill(T + 7, T + 7, L + 14, L + 21, "▀"_cp437, 0x70);
  g.Fill(T + 9, T + 9, L, L, "╚"_cp437, 0x7F);
  g.Fill(T + 9, T + 9, L + 1, L + 33, kDoubleH, 0x7F);
  g.Fill(T + 9, T + 9, L + 34, L + 34, "╝"_cp437, 0x7F);
  g.Attrs(T + 1, T + 9, L + 35, L + 36, 0x07);
  g.Attrs(T + 10, T + 10, L + 2, L + 36, 0x07);
  return g;
}

TEST_F(DialogOverMainScreenTest, ShowsTheLayoutTableCentredOverBothPanes) {
  const std::string_view texts[] = {
      "Fehler Nr: 54"_cp437,                       // 13: from column 34, as the title
      "Zeitüberschreitung am COM-Port"_cp437,      // 30: from column 25
      "INDEX außerhalb des zul. Bereiches"_cp437,  // 34: from column 23, over the frame
  };
  const Grid main_screen = MainScreenGrid(" COM1:1200,N,8,1");
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text.size(), '-') + " " + std::to_string(text.size()));
    OpenErrorDialog(text);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(left, 23);
    EXPECT_EQ(windows.CurrentWindow(), 3);
    EXPECT_EQ(Differences(DialogGrid(main_screen, 7, 23, text), FirstCycle()), "");
    EXPECT_FALSE(screen.CursorVisible());
    windows.CloseDialog();
  }
}

TEST_F(DialogOverMainScreenTest, ClosingGivesBackTheScreenAndTheCurrentWindow) {
  struct Case {
    int current_before;
    std::string_view text;
  };
  const Case cases[] = {
      {1, "Fehler Nr: 54"_cp437},
      {2, "Zeitüberschreitung am COM-Port"_cp437},
      {1, "INDEX außerhalb des zul. Bereiches"_cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current_before);
    windows.SelectWindow(c.current_before);
    const TextScreen before = screen;
    OpenErrorDialog(c.text);
    FirstCycle();
    windows.CloseDialog();
    EXPECT_EQ(Differences(Grid(before), screen), "");
    EXPECT_EQ(windows.CurrentWindow(), c.current_before);
    EXPECT_EQ(windows.WindowCount(), 2);
  }
}

// A 36-character text starts one column left of the frame; that one cell
// lies outside the window and stays after the dialog has closed.
TEST_F(DialogOverMainScreenTest, A36CharacterTextLeavesOnlyItsFirstCharacterBehind) {
  const std::string_view text = "zu wenig Zeichenketten-Speicherplatz"_cp437;
  ASSERT_EQ(text.size(), 36u);
  Grid expected(screen);
  OpenErrorDialog(text);
  const TextScreen open = FirstCycle();
  EXPECT_EQ(open.At(10, 22).ch, 'z');
  EXPECT_EQ(open.At(10, 57).ch, 'z');  // the right frame column
  windows.CloseDialog();
  expected.Chars(10, 22, "z");
  EXPECT_EQ(Differences(expected, screen), "");
}

}  // namespace
}  // namespace tov
