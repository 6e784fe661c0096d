// The send pane on the cell model, sending through a channel opened on a
// simulated UART: what each key shows in window 1 and which bytes go out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/pane_rig.h"
#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/keys.h"
#include "platform/runtime/run_time_error.h"
#include "serial/send_pane.h"

namespace tov {
namespace {

const Key kEnter = Key::Char(13);
const Key kBackspace = Key::Char(8);

// Keys go straight into HandleSendKey, with no keyboard loop in between, and the results are read
// from the cell model, the pane's public fields and the bytes recorded by the simulated line.
class SendPaneTest : public PaneRig {
 protected:
  // The pane takes no key argument: it looks at the CurrentKey it was built with, so both fields
  // must be set before the call. The cast keeps codes above 127 from turning negative.
  void Press(const Key& k) {
    key.KeyText = k.text;
    key.KeyCode = static_cast<unsigned char>(k.text[0]);
    pane.HandleSendKey();
  }
  // Digits and the letters of `keys` as keys; '\r' is Enter, '\b' Backspace.
  void Type(std::string_view keys) {
    for (char c : keys) Press(Key::Char(static_cast<std::uint8_t>(c)));
  }
  // The 38 interior cells of window row `row` of the send pane.
  std::string PaneRow(int row) const { return Cells(screen, row + 2, 2, 38); }

  CurrentKey key;
  // Must stay declared after key, since members are built in declaration order and the pane is
  // handed key.
  SendPane pane{windows, channel, key};
};

struct SendCase {
  std::string_view digits;
  // An int, so that -1 stays distinct from all 256 byte values.
  int byte;  // -1: nothing is sent
};

TEST_F(SendPaneTest, EnterSendsTheValueAsOneByteOrRefusesItAbove255) {
  const SendCase cases[] = {{"0", 0x00},   {"255", 0xFF}, {"9", 0x09}, {"199", 0xC7},
                            {"007", 0x07}, {"256", -1},   {"999", -1}, {"65", 0x41}};
  // Grows over the whole run and is compared in full, so a refused entry must add nothing: after
  // 999 the line still holds the five bytes from 0 to 007.
  std::vector<std::uint8_t> expected;
  int row = 1;
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.digits);
    Type(c.digits);
    EXPECT_EQ(PaneRow(row), Line(c.digits));
    Press(kEnter);
    if (c.byte >= 0) expected.push_back(static_cast<std::uint8_t>(c.byte));
    EXPECT_EQ(PaneRow(row),
              Line(c.digits, c.byte >= 0 ? "übertragen"_cp437 : "Wert zu groß"_cp437));
    EXPECT_EQ(line->Sent(), expected);
    // A refused entry uses up a row just like a sent one.
    EXPECT_EQ(pane.SendRow, row);
    EXPECT_TRUE(pane.EntryText.empty());
    ++row;
  }
  // Finishing an entry clears its text but leaves the last value standing.
  EXPECT_EQ(pane.SendValue, 65);
}

TEST_F(SendPaneTest, AFourthDigitIsNotTaken) {
  Type("1234");
  EXPECT_EQ(pane.EntryText, "123");
  EXPECT_EQ(PaneRow(1), Line("123"));
  Press(kEnter);
  EXPECT_EQ(line->Sent(), std::vector<std::uint8_t>{123});
}

TEST_F(SendPaneTest, BackspaceTakesBackTheLastDigitAndWipesIt) {
  Type("12");
  Press(kBackspace);
  EXPECT_EQ(pane.EntryText, "1");
  EXPECT_EQ(PaneRow(1), Line("1"));
  // The 5 joins the remaining 1, so Enter sends 15, still on row 1.
  Type("5\r");
  EXPECT_EQ(line->Sent(), std::vector<std::uint8_t>{15});
  EXPECT_EQ(PaneRow(1), Line("15", "übertragen"_cp437));
  // Backspace down to nothing leaves the line blank.
  Type("789\b\b\b");
  EXPECT_EQ(PaneRow(2), Line(""));
}

TEST_F(SendPaneTest, KeysThatDoNothingChangeNeitherScreenNorEntryNorLine) {
  const std::vector<Key> idle_keys = {kEnter,
                                      kBackspace,
                                      Key::Char('a'),
                                      Key::Char('Z'),
                                      Key::Char(9),
                                      Key::Char('-'),
                                      Key::Char(' '),
                                      Key::Extended(scan::kF1),
                                      Key::Extended(scan::kLeft),
                                      Key::Extended(scan::kDelete)};
  for (const std::string_view entry : {std::string_view{}, std::string_view{"4"}}) {
    SCOPED_TRACE(entry);
    Type(entry);
    for (const Key& k : idle_keys) {
      // With the 4 waiting, Enter would send it and Backspace would delete it; they are idle only
      // on an empty entry.
      if (!entry.empty() && (k == kEnter || k == kBackspace)) continue;
      const TextScreen before = screen;
      Press(k);
      EXPECT_TRUE(screen == before) << "key code " << k.code;
      EXPECT_EQ(pane.EntryText, entry);
      EXPECT_EQ(pane.SendRow, 0);
    }
  }
  EXPECT_TRUE(line->Sent().empty());
}

TEST_F(SendPaneTest, FromThe21stEntryOnThePaneScrolls) {
  for (int i = 1; i <= 20; ++i) Type(std::to_string(i) + "\r");
  EXPECT_EQ(pane.SendRow, 20);
  EXPECT_EQ(PaneRow(20), Line("20", "übertragen"_cp437));
  EXPECT_EQ(PaneRow(21), Line(""));
  Type("21");
  EXPECT_EQ(PaneRow(21), Line("21"));
  // Finishing on row 21 scrolls the pane: 21 moves up to row 20, 1 drops off the top, and row 21
  // is free for the next entry. The 300 scrolls once more, which leaves 3 on row 1.
  Press(kEnter);
  Type("300\r");
  EXPECT_EQ(pane.SendRow, 20);
  EXPECT_EQ(PaneRow(1), Line("3", "übertragen"_cp437));
  EXPECT_EQ(PaneRow(19), Line("21", "übertragen"_cp437));
  EXPECT_EQ(PaneRow(20), Line("300", "Wert zu groß"_cp437));
  EXPECT_EQ(PaneRow(21), Line(""));
  EXPECT_EQ(screen.At(23, 2).attr, 0x17);
  // 1 to 21 went out; 300 was refused.
  EXPECT_EQ(line->Sent().size(), 21u);
}

TEST_F(SendPaneTest, AFailedSendChangesNothingUntilItIsRunAgain) {
  // With CTS down the send fails with 24. The handler has to raise it again before returning, or
  // the repeated send would fail the same way.
  line->SetCts(false);
  int failures = 0;
  InstallTrapHandler([&](int number, int position) {
    ++failures;
    EXPECT_EQ(number, 24);
    EXPECT_EQ(position, step::kSendByte);
    // Nothing of the line has changed yet.
    EXPECT_EQ(pane.EntryText, "65");
    // The repeated step needs the entry and row intact to send the same value and mark the same
    // line.
    EXPECT_EQ(pane.SendRow, 0);
    EXPECT_EQ(PaneRow(1), Line("65"));
    EXPECT_TRUE(line->Sent().empty());
    line->SetCts(true);  // the peer comes back; returning runs the send again
  });
  Type("65\r");
  EXPECT_EQ(failures, 1);
  // Exactly one byte: the failed attempt put nothing on the line.
  EXPECT_EQ(line->Sent(), std::vector<std::uint8_t>{0x41});
  EXPECT_EQ(PaneRow(1), Line("65", "übertragen"_cp437));
  EXPECT_EQ(pane.SendRow, 1);
}

}  // namespace
}  // namespace tov
