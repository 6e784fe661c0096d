// The program in a real tmux pane, read back cell by cell through tmux's
// own capture: tmux takes TERM=xterm-256color (or xterm, or a type nobody
// describes) yet has no left and right margins, so a screen drawn from the
// description alone would scroll both panes at full width there. Alt keys
// as tmux sends them come first (ignored, the program goes on); then
// values typed on the loopback plug fill both panes and scroll them; after
// each, all 2000 cells must be what the panes hold.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <thread>
#include <string>

#include "fixtures/terminal_harness_screens.h"
#include "fixtures/terminal_harness_tmux.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kStatus = " COM1:1200,N,8,1";

// Both panes after values 1 to n: the 20 latest, oldest first.
ExpectedScreen Expected(int n) {
  ExpectedScreen s = MainScreen(kStatus);
  const int from = n > 20 ? n - 19 : 1;
  for (int v = from; v <= n; ++v) {
    const int row = 3 + v - from;
    s.Put(row, 3, std::to_string(v), 0x17);
    s.Put(row, 11, "übertragen", 0x17);
    s.Put(row, 44, std::to_string(v), 0x17);
  }
  return s;
}

// Polls the pane until it shows the screen; the differences (empty when it
// does).
std::string WaitForScreen(const TmuxPane& pane, const ExpectedScreen& want) {
  std::string diff;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  do {
    diff = want.Diff(*pane.Capture());
    if (diff.empty()) return diff;
    std::this_thread::sleep_for(milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return diff;
}

class TmuxTerm : public ::testing::TestWithParam<const char*> {};

TEST_P(TmuxTerm, TwentyFiveValuesOnTheLoopbackPlugLeaveEveryCellRight) {
  if (const auto missing = TmuxPane::Missing()) GTEST_SKIP() << *missing;
  TmuxPane pane(std::map<std::string, std::string>{{"TERM", GetParam()}, {"TOVIRELAN_COM1", "loop"}});
  ASSERT_EQ(WaitForScreen(pane, Expected(0)), "");
  // Alt keys as tmux sends them (Esc and the key) are keys without a
  // character: the send pane ignores them, none ends the program.
  for (const char* key : {"M-BSpace", "M-Enter", "M-Tab", "M-Escape", "M-a", "M-ä"}) {
    pane.Key(key);
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_EQ(WaitForScreen(pane, Expected(0)), "");
  ASSERT_FALSE(pane.Ended());
  for (int n = 1; n <= 25; ++n) {
    SCOPED_TRACE("value " + std::to_string(n));
    pane.Type(std::to_string(n));
    pane.Key("Enter");
    ASSERT_EQ(WaitForScreen(pane, Expected(n)), "");
  }
  pane.Key("Escape");
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!pane.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(pane.Ended());
}

INSTANTIATE_TEST_SUITE_P(Terms, TmuxTerm,
                         ::testing::Values("xterm-256color", "xterm", "tov-no-such-terminal"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tov::test
