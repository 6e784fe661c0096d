// Values end to end through the built-in loopback plug: typed in the send
// pane, sent as one byte, and shown on their way back in the receive pane.
#include <gtest/gtest.h>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kLoopStatus = " COM1:1200,N,8,1";

class LoopbackRun : public ::testing::Test {
 protected:
  void SetUp() override {
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, kWait)) << h.Dump();
    // Outside the error dialog the mouse stays the terminal's, for
    // selecting text.
    EXPECT_FALSE(h.MouseReporting());
  }
  TerminalHarness h;
};

TEST_F(LoopbackRun, SixtyFiveComesBackInTheReceivePane) {
  h.SendKeys("65");
  ASSERT_TRUE(h.WaitForText(3, 3, "65", kWait)) << h.Dump();
  h.SendKeys("\r");
  // "übertragen" at window column 10 of the first entry row ...
  EXPECT_TRUE(h.WaitForText(3, 11, "übertragen", kWait)) << h.Dump();
  // ... and " 65" in the receive pane's first row, digits from column 44.
  EXPECT_TRUE(h.WaitForText(3, 42, "  65 ", kWait)) << h.Dump();
  for (int col = 2; col <= 79; ++col) EXPECT_EQ(h.Cell(3, col).attr, 0x17) << "col " << col;
  EXPECT_EQ(h.Text(4, 2, 38), std::string(38, ' '));
  EXPECT_EQ(h.Text(4, 42, 38), std::string(38, ' '));
}

TEST_F(LoopbackRun, EachFinishedEntryTakesALineAndEverySentByteComesBack) {
  struct Entry {
    const char* keys;
    const char* digits;  // what the entry shows
    const char* word;    // the result word at window column 10
    const char* echo;    // the value that comes back, or null: nothing sent
  };
  const Entry entries[] = {
      {"0\r", "0", "übertragen", "0"},
      {"255\r", "255", "übertragen", "255"},
      {"256\r", "256", "Wert zu groß", nullptr},
      {"007\r", "007", "übertragen", "7"},
      {"12\x7f"
       "5\r",
       "15", "übertragen", "15"},
      {"1234\r", "123", "übertragen", "123"},
      // Empty Enter, Backspace on nothing, a letter and a cursor key change
      // nothing.
      {"\r\x7f"
       "x\x1b[A9\r",
       "9", "übertragen", "9"},
  };
  // Screen columns 2 to 22 of an entry's row, and 42 to 46 of a value's.
  const auto send_line = [](const Entry& e) {
    std::string line = std::string(" ") + e.digits;
    line.resize(9, ' ');
    line += e.word;
    const std::size_t cells = 9 + (std::string_view(e.word) == "übertragen" ? 10 : 12);
    return line + std::string(21 - cells, ' ');
  };
  const auto receive_line = [](const Entry& e) {
    std::string line = std::string("  ") + e.echo;
    line.resize(5, ' ');
    return line;
  };
  int receive_row = 3;
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    const Entry& e = entries[i];
    SCOPED_TRACE(e.keys);
    const int row = 3 + static_cast<int>(i);
    h.SendKeys(e.keys);
    EXPECT_TRUE(h.WaitForText(row, 2, send_line(e), kWait)) << h.Dump();
    if (e.echo) {
      EXPECT_TRUE(h.WaitForText(receive_row++, 42, receive_line(e), kWait)) << h.Dump();
    }
  }
  // The value refused as too large never reached the line: nothing more
  // than the six values came back.
  h.PumpFor(milliseconds(100));
  EXPECT_EQ(h.Text(receive_row, 42, 38), std::string(38, ' ')) << h.Dump();
}

}  // namespace
}  // namespace tov::test
