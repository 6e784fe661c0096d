// The 80 x 25 text screen model: plain text output with wrapping and
// scrolling, and the cursor.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

std::string RowText(const TextScreen& s, int row) {
  std::string text;
  for (int col = 1; col <= TextScreen::kCols; ++col) text += static_cast<char>(s.At(row, col).ch);
  return text;
}

std::string Padded(std::string text) {
  text.resize(TextScreen::kCols, ' ');
  return text;
}

// Every row numbered, so a scroll shows by where the numbers went.
TextScreen NumberedScreen() {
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
  s.SetColour(0, 7);
  s.MoveCursor(3, 5);
  s.WriteText("ab");
  EXPECT_EQ(s.At(3, 5), (Cell{'a', 0x70}));
  EXPECT_EQ(s.At(3, 6), (Cell{'b', 0x70}));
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
  ASSERT_EQ(title.size(), 80u);
  s.SetColour(0, 7);
  s.MoveCursor(1, 1);
  s.WriteText(title);
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 1);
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
    s.MoveCursor(7, 9);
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

}  // namespace
}  // namespace tov
