// The 80 x 25 text screen model: plain text output with wrapping and
// scrolling, and the cursor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <string>

#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

// Reads through a const screen, so building the string records no change. The result is always 80
// CP437 bytes, one per column, so string index 0 is column 1.
std::string RowText(const TextScreen& s, int row) {
  std::string text;
  for (int col = 1; col <= TextScreen::kCols; ++col) text += static_cast<char>(s.At(row, col).ch);
  return text;
}

// Fills up with blanks to the 80 columns that RowText returns, and would cut a longer text there.
std::string Padded(std::string text) {
  text.resize(TextScreen::kCols, ' ');
  return text;
}

// Every row numbered, so a scroll shows by where the numbers went.
TextScreen NumberedScreen() {
  // The longest text, "row 25", ends at column 6, so no row wraps and the bottom row does not
  // scroll while the numbers are written.
  TextScreen s;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    s.MoveCursor(row, 1);
    s.WriteText("row " + std::to_string(row));
  }
  return s;
}

TEST(TextScreen, ANewScreenIsBlankLightGreyOnBlackWithTheCursorHome) {
  const TextScreen s;
  for (int row = 1; row <= TextScreen::kRows; ++row)
    for (int col = 1; col <= TextScreen::kCols; ++col) EXPECT_EQ(s.At(row, col), (Cell{' ', 0x07}));
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Attribute(), 0x07);
}

TEST(TextScreen, TextTakesTheCurrentColours) {
  TextScreen s;
  // Foreground first, then background, which goes into the high four bits: 7 * 16 + 0 = 0x70.
  s.SetColour(0, 7);
  s.MoveCursor(3, 5);
  s.WriteText("ab");
  EXPECT_EQ(s.At(3, 5), (Cell{'a', 0x70}));
  EXPECT_EQ(s.At(3, 6), (Cell{'b', 0x70}));
  // The cell after the text keeps its old colours, because SetColour affects later writes only.
  EXPECT_EQ(s.At(3, 7), (Cell{' ', 0x07}));
  EXPECT_EQ(s.CursorCol(), 7);
  // Bit 7 is a bright background, kept as given.
  s.SetColour(15, 12);
  EXPECT_EQ(s.Attribute(), 0xCF);
}

TEST(TextScreen, AFullTitleLineWrapsAtOnceAndTheLineEndMovesOnAgain) {
  TextScreen s;
  const std::string_view title =
      " Tovirelan                Seriell SENDEN und EMPFANGEN                    V 1.0 "_cp437;
  // The title must fill the row exactly, as one character less would not wrap. The literal is
  // CP437, so its size in bytes is its width in columns.
  ASSERT_EQ(title.size(), 80u);
  s.SetColour(0, 7);
  s.MoveCursor(1, 1);
  s.WriteText(title);
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 1);
  // The wrap has already put the cursor on row 2, so this line end leaves that row blank and goes
  // on to row 3.
  s.EndLine();
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(RowText(s, 1), title);
  EXPECT_EQ(s.At(1, 80).attr, 0x70);
  EXPECT_EQ(RowText(s, 2), Padded(""));
}

TEST(TextScreen, TextRunsOnIntoTheNextRow) {
  TextScreen s;
  s.MoveCursor(4, 78);
  s.WriteText("abcde");
  // Columns 78 to 80 take "abc", and string index 77 is column 78. The "de" left over puts the
  // cursor at column 3 of row 5.
  EXPECT_EQ(RowText(s, 4).substr(77), "abc");
  EXPECT_EQ(RowText(s, 5).substr(0, 3), "de ");
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorCol(), 3);
}

TEST(TextScreen, TheBottomRowScrollsUpInsteadOfMovingOn) {
  struct Case {
    const char* what;
    int start_col;
    std::string text;
    bool end_line;
    std::string bottom_row;   // row 25 afterwards
    // The old row 25 with the text written over it, since the scroll comes after the write. An "x"
    // at column 1 makes "row 25" into "xow 25"; "ab" from column 79 replaces string indexes 78 and
    // 79.
    std::string row_above;    // row 24 afterwards
    int cursor_col;
  } cases[] = {
      {"line end", 1, "x", true, Padded(""), Padded("xow 25"), 1},
      {"wrap", 79, "abc", false, Padded("c"), Padded("row 25").replace(78, 2, "ab"), 2},
      {"exactly to column 80", 79, "ab", false, Padded(""), Padded("row 25").replace(78, 2, "ab"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScreen s = NumberedScreen();
    // Set after the numbering, so that the row uncovered by the scroll (1 * 16 + 14 = 0x1E)
    // differs from the 0x07 of the rows already there.
    s.SetColour(14, 1);
    s.MoveCursor(25, c.start_col);
    s.WriteText(c.text);
    if (c.end_line) s.EndLine();
    EXPECT_EQ(RowText(s, 1), Padded("row 2"));
    EXPECT_EQ(RowText(s, 23), Padded("row 24"));
    EXPECT_EQ(RowText(s, 24), c.row_above);
    EXPECT_EQ(RowText(s, 25), c.bottom_row);
    EXPECT_EQ(s.CursorRow(), 25);
    EXPECT_EQ(s.CursorCol(), c.cursor_col);
    // The new bottom row is blank in the current colours.
    EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x1E}));
  }
}

TEST(TextScreen, ScrollingKeepsTheColoursOfTheRowsMoved) {
  TextScreen s;
  s.SetAttribute(0x4F);
  s.MoveCursor(2, 1);
  s.WriteText("r");
  // Changed between the write and the scroll to tell three sources apart: the moved cell keeps
  // 0x4F, row 2 receives the untouched 0x07 of row 3, and the uncovered row takes 0x17.
  s.SetAttribute(0x17);
  s.ScrollUp();
  EXPECT_EQ(s.At(1, 1), (Cell{'r', 0x4F}));
  EXPECT_EQ(s.At(2, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(s.At(25, 1), (Cell{' ', 0x17}));
}

TEST(TextScreen, ACursorPositionOffTheScreenIsError5AndMovesNothing) {
  const std::pair<int, int> bad[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const auto& [row, col] : bad) {
    TextScreen s;
    // A place other than home, so a failed move that reset the cursor would show as well.
    s.MoveCursor(7, 9);
    // The init-captures are needed because a C++17 lambda cannot capture structured bindings by
    // name.
    EXPECT_EQ(ErrorOf([&s, row = row, col = col] { s.MoveCursor(row, col); }), 5)
        << row << "," << col;
    EXPECT_EQ(s.CursorRow(), 7);
    EXPECT_EQ(s.CursorCol(), 9);
  }
  TextScreen s;
  s.MoveCursor(25, 80);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 80);
}

TEST(TextScreen, FillSetsEveryCell) {
  TextScreen s;
  s.Fill(0xB0, 0x1F);
  EXPECT_EQ(s.At(1, 1), (Cell{0xB0, 0x1F}));
  EXPECT_EQ(s.At(25, 80), (Cell{0xB0, 0x1F}));
  EXPECT_EQ(&TextScreen::Get(), &TextScreen::Get());
}

// The record of changes holds what the screen did: the screen as it was,
// with each recorded move applied in turn, equals the screen as it is in
// every cell outside the recorded spans. For a table of write and move
// sequences, including writes before, between and after moves, moves
// that merge, and more moves than the record keeps apart.
TEST(TextScreen, TheRecordOfChangesAccountsForEveryCellThatChanged) {
  using Op = std::function<void(TextScreen&)>;
  const auto write = [](int row, int col, const char* text) {
    // Captures by value, because the returned operation runs long after the arguments of this call
    // are gone.
    return Op([=](TextScreen& s) {
      s.MoveCursor(row, col);
      s.WriteText(text);
    });
  };
  const auto move = [](int top, int bottom, int left, int right, int lines) {
    return Op([=](TextScreen& s) { s.MoveUp(top, bottom, left, right, lines, 0x17); });
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    // Zero does not always mean that nothing moved. In "moved out altogether", 5 + 16 lines equal
    // the pane's 21 rows, so no old content is left to move; with too many moves the count also
    // falls to 0, and the spans alone must account for the changes.
    int moves;  // as recorded
  } cases[] = {
      {"nothing", {}, 0},
      {"a write", {write(5, 10, "abc")}, 0},
      {"a pane's value, then its scroll", {write(23, 43, " 65"), move(3, 23, 42, 79, 1)}, 1},
      {"three scrolls of one pane merge", {move(3, 23, 42, 79, 1), write(23, 43, "x"),
                                           move(3, 23, 42, 79, 1), move(3, 23, 42, 79, 2)}, 1},
      {"both panes, and a write beside",
       {write(23, 3, "1"), move(3, 23, 2, 39, 1), write(10, 40, "|"), move(3, 23, 42, 79, 1)}, 2},
      {"a write across a pane's edge, then its scroll",
       {write(20, 35, "abcdefghijkl"), move(3, 23, 42, 79, 3)}, 1},
      {"moved out altogether", {write(5, 50, "q"), move(3, 23, 42, 79, 5), move(3, 23, 42, 79, 16)}, 0},
      {"more moves than the record keeps",
       {move(3, 10, 1, 20, 1), move(3, 10, 21, 40, 1), move(12, 20, 1, 20, 2),
        move(12, 20, 21, 40, 1), write(4, 4, "zz"), move(1, 25, 1, 80, 1)}, 0},
      {"the whole screen scrolls", {write(25, 1, "bottom"), Op([](TextScreen& s) { s.ScrollUp(); })}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    // The row number as attribute makes a cell that came from the wrong row show, even where the
    // letters happen to agree.
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int col = 1; col <= TextScreen::kCols; ++col)
        s.At(r, col) = Cell{static_cast<std::uint8_t>('A' + (r * 7 + col) % 26), static_cast<std::uint8_t>(r)};
    // Filling the cells through the non-const At was itself recorded, so the record has to start
    // afresh here.
    s.ClearChanges();
    EXPECT_FALSE(s.Changes().Any());
    const TextScreen before = s;
    for (const Op& op : c.ops) op(s);
    const ScreenChanges& changes = s.Changes();
    EXPECT_EQ(changes.move_count, c.moves);
    // The screen as it was, moved as recorded (what is uncovered is blank:
    // those rows are within the spans).
    std::vector<Cell> moved;
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int col = 1; col <= TextScreen::kCols; ++col) moved.push_back(before.At(r, col));
    // Row by row from index 0, so row 2, column 1 is element 80.
    const auto at = [&moved](int r, int col) -> Cell& { return moved[(r - 1) * 80 + (col - 1)]; };
    for (int m = 0; m < changes.move_count; ++m) {
      const ScreenChanges::Move& mv = changes.moves[m];
      // Goes from top to bottom because the move is done in place: each row must be read before it
      // is overwritten. For rows 3 to 23 moved by 1, row 3 takes row 4, and row 23 becomes blank.
      for (int r = mv.top; r <= mv.bottom; ++r)
        for (int col = mv.left; col <= mv.right; ++col)
          at(r, col) = r + mv.lines <= mv.bottom ? at(r + mv.lines, col) : Cell{' ', 0};
    }
    // The const reference matters: At on the non-const screen would widen the very spans that the
    // loop below checks.
    const TextScreen& now = s;
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int col = 1; col <= TextScreen::kCols; ++col) {
        // Spans are inclusive and count columns from 1, so a first column of 0 marks a row without
        // one.
        const bool in_span = changes.first[r - 1] != 0 && col >= changes.first[r - 1] &&
                             col <= changes.last[r - 1];
        if (!in_span) {
          ASSERT_EQ(now.At(r, col), at(r, col)) << "row " << r << " col " << col;
        }
      }
    s.ClearChanges();
    EXPECT_FALSE(s.Changes().Any());
  }
}

// A move rotates row numbers instead of copying cells: for a run of moves
// of rectangles of every kind (the panes, the whole width, one column,
// rectangles that cut the columns into more bands than the grid keeps,
// moves by more rows than the rectangle has), interleaved with writes,
// every cell is what copying the cells would have made.
TEST(TextScreen, MovedRectanglesHoldWhatCopyingTheCellsWouldHave) {
  TextScreen s;
  std::array<std::array<Cell, 80>, 25> copied;
  std::uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) copied[r - 1][c - 1] = s.At(r, c) = Cell{std::uint8_t(r), std::uint8_t(c)};
  const struct { int top, bottom, left, right; } fixed[] = {
      {3, 23, 2, 39}, {3, 23, 42, 79}, {1, 25, 1, 80}, {5, 9, 17, 17}};
  for (int step = 0; step < 3000; ++step) {
    int top, bottom, left, right;
    if (step % 3 != 2) {
      const auto& f = fixed[next(4)];
      top = f.top, bottom = f.bottom, left = f.left, right = f.right;
    } else {
      top = 1 + next(25), bottom = top + next(26 - top);
      left = 1 + next(80), right = left + next(81 - left);
    }
    const int lines = 1 + next(bottom - top + 2);
    const auto attr = static_cast<std::uint8_t>(next(256));
    s.MoveUp(top, bottom, left, right, lines, attr);
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c)
        copied[r - 1][c - 1] = r + lines <= bottom ? copied[r + lines - 1][c - 1] : Cell{' ', attr};
    const int wr = 1 + next(25), wc = 1 + next(80);
    copied[wr - 1][wc - 1] = s.At(wr, wc) = Cell{std::uint8_t(step), std::uint8_t(step >> 8)};
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        ASSERT_EQ(s.At(r, c), copied[r - 1][c - 1]) << "step " << step << ", " << r << "," << c;
  }
}

// Reading a cell through a const screen records nothing.
TEST(TextScreen, ReadingACellRecordsNoChange) {
  TextScreen s;
  s.ClearChanges();
  const TextScreen& read = s;
  EXPECT_EQ(read.At(3, 4), Cell{});
  EXPECT_FALSE(s.Changes().Any());
  // Asking for a cell through the non-const At marks it as changed, here column 4 of row 3, which
  // is index 2 in the record.
  s.At(3, 4).ch = 'x';
  EXPECT_EQ(s.Changes().first[2], 4);
  EXPECT_EQ(s.Changes().last[2], 4);
  EXPECT_EQ(s.Changes().Rows(), 1);
}

}  // namespace
}  // namespace tov
