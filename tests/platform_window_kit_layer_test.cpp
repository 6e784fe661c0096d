// The window layer's windows on the cell model: screen areas, the window
// table, the status line and text output inside a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/scripted_dialog_input.h"
#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"

namespace tov {
namespace {

class WindowLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows.InitWindows();
    windows.CheckStringSpace();
  }
  TextScreen screen;
  ScriptedDialogInput input;
  WindowLayer windows{screen, input};
};

TEST_F(WindowLayerTest, SavedAreaHoldsCountsThenCharacterAndAttributeRowByRow) {
  struct Case {
    int top, left, rows, cols;
  };
  const Case cases[] = {{1, 1, 25, 80}, {7, 23, 11, 37}, {25, 80, 1, 1}, {3, 5, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << " " << c.rows << "x" << c.cols);
    FillWithPattern(screen);
    const TextScreen original = screen;
    const std::string saved = windows.SaveScreenArea(c.top, c.left, c.rows, c.cols);
    ASSERT_EQ(saved.size(), 2u + 2u * c.rows * c.cols);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0]), c.rows);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[1]), c.cols);
    // The last cell of the area is the last pair of bytes.
    EXPECT_EQ(static_cast<std::uint8_t>(saved[saved.size() - 2]), original.At(c.top + c.rows - 1, c.left + c.cols - 1).ch);
    EXPECT_EQ(static_cast<std::uint8_t>(saved.back()), original.At(c.top + c.rows - 1, c.left + c.cols - 1).attr);

    // Written back onto a cleared screen, at its own place and at another.
    screen.Fill(' ', 0x07);
    windows.RestoreScreenArea(c.top, c.left, saved);
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int col = 1; col <= TextScreen::kCols; ++col) {
        const bool inside = r >= c.top && r < c.top + c.rows && col >= c.left && col < c.left + c.cols;
        ASSERT_EQ(screen.At(r, col), inside ? original.At(r, col) : Cell{}) << r << "," << col;
      }
    screen.Fill(' ', 0x07);
    windows.RestoreScreenArea(1, 1, saved);
    EXPECT_EQ(screen.At(c.rows, c.cols), original.At(c.top + c.rows - 1, c.left + c.cols - 1));
  }
  // An empty string writes nothing.
  const TextScreen before = screen;
  windows.RestoreScreenArea(1, 1, "");
  EXPECT_EQ(screen, before);
}

TEST_F(WindowLayerTest, WindowTableHoldsFiftyWindows) {
  for (int n = 1; n <= WindowLayer::kMaxWindows; ++n) {
    ASSERT_EQ(windows.OpenWindow(n % 20 + 1, n, 4, 10, 0x17, 2, 0), -1) << n;
    ASSERT_EQ(windows.CurrentWindow(), n);
  }
  const TextScreen before = screen;
  EXPECT_EQ(windows.OpenWindow(1, 1, 5, 20, 0x4F, 2, 2), 0);
  EXPECT_EQ(windows.CurrentWindow(), 50);
  EXPECT_EQ(screen, before);  // nothing was drawn
}

TEST_F(WindowLayerTest, OpeningAfterSelectingReplacesTheNextWindow) {
  windows.OpenWindow(2, 1, 23, 40, 0x17, 2, 0);
  windows.OpenWindow(2, 41, 23, 40, 0x17, 2, 0);
  windows.SelectWindow(1);
  EXPECT_EQ(windows.OpenWindow(5, 5, 5, 10, 0x4F, 2, 0), -1);
  EXPECT_EQ(windows.CurrentWindow(), 2);
  EXPECT_EQ(windows.WindowCount(), 2);
}

TEST_F(WindowLayerTest, AttributeZeroOpensAWindowWithoutDrawing) {
  FillWithPattern(screen);
  const TextScreen before = screen;
  EXPECT_EQ(windows.OpenWindow(3, 3, 6, 12, 0, 2, 2), -1);
  EXPECT_EQ(windows.CurrentWindow(), 1);
  EXPECT_EQ(screen, before);
}

TEST_F(WindowLayerTest, ShadowKeepsCharactersAndTurnsLightGreyOnBlack) {
  FillWithPattern(screen);
  const TextScreen before = screen;
  windows.OpenWindow(5, 10, 4, 6, 0x1F, 2, 2);  // rows 5-8, columns 10-15
  for (int r = 4; r <= 10; ++r) {
    for (int c = 9; c <= 18; ++c) {
      const bool window = r >= 5 && r <= 8 && c >= 10 && c <= 15;
      const bool shadow = (r >= 6 && r <= 8 && (c == 16 || c == 17)) || (r == 9 && c >= 12 && c <= 17);
      SCOPED_TRACE(testing::Message() << r << "," << c);
      if (window) {
        EXPECT_EQ(screen.At(r, c).attr, 0x1F);
      } else if (shadow) {
        EXPECT_EQ(screen.At(r, c), (Cell{before.At(r, c).ch, 0x07}));
      } else {
        EXPECT_EQ(screen.At(r, c), before.At(r, c));
      }
    }
  }
}

TEST_F(WindowLayerTest, TitleIsCentredInTheTopFrameLine) {
  struct Case {
    std::string_view text;
    int attr;
    int first_col;
    int shown_attr;
  };
  const Case cases[] = {{"x", 0, 20, 0x17},  // attribute 0: the window's
                        {" SENDEN "_cp437, 0x17, 17, 0x17},
                        {" EMPFANGEN "_cp437, 0x1E, 15, 0x1E}};
  windows.OpenWindow(2, 1, 23, 40, 0x17, 2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    windows.TitleWindow(2, c.text, c.attr);
    EXPECT_EQ(Cells(screen, 2, c.first_col, int(c.text.size())), c.text);
    EXPECT_EQ(screen.At(2, c.first_col).attr, c.shown_attr);
    EXPECT_EQ(screen.At(2, c.first_col - 1).ch, 0xCD);
  }
}

TEST_F(WindowLayerTest, TitleWithoutAWindowDrawsNothing) {
  const TextScreen before = screen;
  windows.TitleWindow(2, "title", 0x70);
  EXPECT_EQ(screen, before);
}

TEST_F(WindowLayerTest, StatusLineSwapsAttributesAtEachCaretAndFillsWithCodeZero) {
  struct Span {
    int row, col;
    std::string_view chars;  // "\0" for the fill
    int attr;
  };
  struct Case {
    int row;
    std::string_view text;
    int attr, highlight;
    std::vector<Span> want;
  };
  const std::string text85(85, 'x');
  const std::string_view nul("\0", 1);
  const Case cases[] = {
      {0, " COM1:1200,N,8,1", 0x70, 0x70, {{25, 1, " COM1:1200,N,8,1", 0x70}, {25, 17, nul, 0x70}}},
      {0, "ab^cd^ef", 0x70, 0x1E, {{25, 1, "ab", 0x70}, {25, 3, "cd", 0x1E}, {25, 5, "ef", 0x70}, {25, 7, nul, 0x1E}}},
      // The fill takes the highlight attribute passed in, not the swapped one.
      {3, "^F1^ Hilfe", 0x70, 0x74, {{3, 1, "F1", 0x74}, {3, 3, " Hilfe", 0x70}, {3, 9, nul, 0x74}}},
      {0, "", 0x1F, 0x2E, {{25, 1, nul, 0x2E}}},
      // Over 80 characters: runs on into the next row, nothing is filled.
      {23, text85, 0x4F, 0x70, {{23, 1, std::string_view(text85).substr(0, 80), 0x4F}, {24, 1, "xxxxx", 0x4F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    FillWithPattern(screen);
    TextScreen want = screen;
    for (const Span& s : c.want) {
      const bool fill = s.chars == nul;
      const int last = fill ? 80 : s.col + int(s.chars.size()) - 1;
      for (int col = s.col; col <= last; ++col)
        want.At(s.row, col) = Cell{static_cast<std::uint8_t>(fill ? 0 : s.chars[col - s.col]), static_cast<std::uint8_t>(s.attr)};
    }
    windows.ShowStatusLine(c.row, c.text, c.attr, c.highlight);
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int col = 1; col <= TextScreen::kCols; ++col)
        ASSERT_EQ(screen.At(r, col), want.At(r, col)) << r << "," << col;
  }
}

// Text output in a 40 x 23 pane at row 2, column 1: interior rows 3 to 23,
// columns 2 to 39 (window rows 1 to 21, columns 1 to 38).
class WindowPrintTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    WindowLayerTest::SetUp();
    windows.OpenWindow(2, 41, 23, 40, 0x17, 2, 0);  // a neighbour that must stay
    windows.OpenWindow(2, 1, 23, 40, 0x17, 2, 0);
    // Each interior row r starts with a letter, so moves show.
    for (int r = 1; r <= 21; ++r) {
      windows.SetWindowCursor(r, 1);
      windows.WindowPrint(std::string(1, static_cast<char>('a' + r - 1)) + ";");
    }
  }
  std::string Row(int window_row) const { return Cells(screen, window_row + 2, 2, 38); }
  static std::string Line(char first, int col = 0, std::string_view text = {}) {
    std::string line(38, ' ');
    line[0] = first;
    line.replace(col > 0 ? col - 1 : 0, text.size(), text);
    return line;
  }
};

TEST_F(WindowPrintTest, WritesCharactersCutsAtTheLastColumnAndMovesTheCursor) {
  struct Case {
    int row, col;
    std::string_view text;
    std::string row_after;  // the window row written
    int cursor_row, cursor_col;  // screen position of the text cursor after
  };
  const Case cases[] = {
      {1, 2, "123;", Line('a', 2, "123"), 3, 6},                    // ";": no new line
      {2, 10, "übertragen"_cp437, Line('b', 10, "übertragen"_cp437), 5, 2},  // new line
      {3, 30, "0123456789AB", Line('c', 30, "012345678"), 6, 2},    // cut after column 38
      {4, 38, "XY;", Line('d', 38, "X"), -1, -1},
      {5, 1, ";", Line('e'), 7, 2},                                 // nothing written, no new line
      {6, 1, "", Line('f'), 9, 2},                                  // only a new line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    windows.SetWindowCursor(c.row, c.col);
    windows.WindowPrint(c.text);
    EXPECT_EQ(Row(c.row), c.row_after);
    if (c.cursor_row > 0) {
      EXPECT_EQ(screen.CursorRow(), c.cursor_row);
      EXPECT_EQ(screen.CursorCol(), c.cursor_col);
    }
    EXPECT_EQ(screen.At(c.row + 2, c.col + 1).attr, 0x17);
    EXPECT_EQ(screen.At(c.row + 2, 40).ch, 0xBA);  // the frame stays
  }
}

TEST_F(WindowPrintTest, KeepsEachCellsAttribute) {
  screen.At(5, 3).attr = 0x4E;
  windows.SetWindowCursor(3, 1);
  windows.WindowPrint("xyz;");
  EXPECT_EQ(screen.At(5, 3), (Cell{'y', 0x4E}));
  EXPECT_EQ(screen.At(5, 2), (Cell{'x', 0x17}));
}

TEST_F(WindowPrintTest, NewLineOnTheLastRowScrollsTheInteriorUp) {
  screen.At(23, 2).attr = 0x4E;  // the first cell of the last interior row
  const TextScreen before = screen;
  windows.SetWindowCursor(21, 10);
  windows.WindowPrint("Wert zu groß"_cp437);
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(Row(r), Line(char('a' + r))) << r;
  EXPECT_EQ(Row(20), Line('u', 10, "Wert zu groß"_cp437));
  EXPECT_EQ(Row(21), std::string(38, ' '));
  for (int col = 2; col <= 39; ++col) EXPECT_EQ(screen.At(23, col).attr, 0x4E) << col;
  EXPECT_EQ(screen.At(22, 2).attr, 0x4E);  // moved up with its row
  EXPECT_EQ(screen.At(22, 3).attr, 0x17);
  // Frame, title row and the other pane stay.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(screen.At(r, 1), before.At(r, 1)) << r;
    EXPECT_EQ(screen.At(r, 40), before.At(r, 40)) << r;
    for (int col = 41; col <= 80; ++col) ASSERT_EQ(screen.At(r, col), before.At(r, col)) << r << "," << col;
  }
  EXPECT_EQ(Cells(screen, 2, 1, 40), Cells(before, 2, 1, 40));
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorCol(), 2);

  // The cursor stays on the last row: the next line scrolls again.
  windows.WindowPrint("zz");
  EXPECT_EQ(Row(19), Line('u', 10, "Wert zu groß"_cp437));
  EXPECT_EQ(Row(20), Line('z', 2, "z"));
}

// The scroll is recorded as a move of the interior, so that a terminal
// can scroll it too: the text written and the uncovered row are the only
// cells recorded as written, nothing beside the interior is.
TEST_F(WindowPrintTest, TheInteriorsScrollIsRecordedAsAMove) {
  screen.ClearChanges();
  windows.SetWindowCursor(21, 2);
  windows.WindowPrint("65");
  const ScreenChanges& changes = screen.Changes();
  ASSERT_EQ(changes.move_count, 1);
  const ScreenChanges::Move& move = changes.moves[0];
  EXPECT_EQ((std::vector<int>{move.top, move.bottom, move.left, move.right, move.lines}),
            (std::vector<int>{3, 23, 2, 39, 1}));
  // Row 22 holds the text, moved up from row 23; row 23 is uncovered.
  EXPECT_EQ(changes.Rows(), 2);
  EXPECT_LE(changes.first[21], 3);
  EXPECT_GE(changes.last[21], 4);
  EXPECT_EQ(changes.first[22], 2);
  EXPECT_EQ(changes.last[22], 39);
}

TEST_F(WindowPrintTest, WritesIntoTheSelectedWindow) {
  windows.SelectWindow(1);  // the neighbour at column 41
  windows.SetWindowCursor(1, 1);
  windows.WindowPrint("65");
  EXPECT_EQ(Cells(screen, 3, 42, 2), "65");
  EXPECT_EQ(Row(1), Line('a'));
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.CursorCol(), 42);
}

}  // namespace
}  // namespace tov
