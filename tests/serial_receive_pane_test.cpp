// The receive pane on the cell model, reading from a channel opened on a
// simulated UART: every byte shown as its decimal value in window 2, in the
// order of arrival, and the pane's scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/pane_rig.h"
#include "fixtures/test_support.h"
#include "platform/runtime/run_time_error.h"
#include "serial/receive_pane.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

class ReceivePaneTest : public PaneRig {
 protected:
  void SetUp() override {
    PaneRig::SetUp();
    windows.SelectWindow(1);  // the drain must select its own window
  }

  // Delivers the bytes and waits until the channel has stored them all.
  void Receive(const std::vector<std::uint8_t>& bytes, bool line_error = false) {
    const int expected = std::min(channel.ReceiveCount() + static_cast<int>(bytes.size()),
                                  SerialChannel::kReceiveBufferSize);
    for (std::uint8_t b : bytes) uart->Inject(b, line_error);
    uart->WaitDelivered();
    ASSERT_EQ(channel.ReceiveCount(), expected);
  }
  // The 38 interior cells of window row `row` of the receive pane.
  std::string PaneRow(int row) const { return Cells(screen, row + 2, 42, 38); }

  ReceivePane pane{windows, channel};
};

TEST_F(ReceivePaneTest, EveryByteIsShownAsItsDecimalValueInOrder) {
  const std::vector<std::uint8_t> bytes = {0x41, 0x42, 0x0D, 0x0A, 0x00, 0xFF, 0x1A, 0x11, 0x13};
  const char* shown[] = {" 65", " 66", " 13", " 10", " 0", " 255", " 26", " 17", " 19"};
  Receive(bytes);
  pane.DrainReceiveBuffer();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(PaneRow(static_cast<int>(i) + 1), Line(shown[i]));
  EXPECT_EQ(PaneRow(10), Line(""));
  EXPECT_EQ(channel.ReceiveCount(), 0);
  EXPECT_EQ(pane.ReceiveRow, 9);
  EXPECT_EQ(pane.ReceivedChar, std::string(1, '\x13'));
  EXPECT_EQ(windows.CurrentWindow(), 2);
  // Characters only: the pane keeps its colour.
  EXPECT_EQ(screen.At(3, 44).attr, 0x17);
}

TEST_F(ReceivePaneTest, LaterDrainsContinueOnTheFollowingRows) {
  Receive({1});
  pane.DrainReceiveBuffer();
  windows.SelectWindow(1);
  Receive({2, 3});
  pane.DrainReceiveBuffer();
  EXPECT_EQ(PaneRow(1), Line(" 1"));
  EXPECT_EQ(PaneRow(2), Line(" 2"));
  EXPECT_EQ(PaneRow(3), Line(" 3"));
}

TEST_F(ReceivePaneTest, FromThe21stValueOnThePaneScrolls) {
  std::vector<std::uint8_t> bytes;
  for (int v = 1; v <= 21; ++v) bytes.push_back(static_cast<std::uint8_t>(v));
  Receive(bytes);
  pane.DrainReceiveBuffer();
  for (int row = 1; row <= 20; ++row) EXPECT_EQ(PaneRow(row), Line(" " + std::to_string(row + 1)));
  EXPECT_EQ(PaneRow(21), Line(""));
  EXPECT_EQ(pane.ReceiveRow, 20);
  Receive({200});
  pane.DrainReceiveBuffer();
  EXPECT_EQ(PaneRow(1), Line(" 3"));
  EXPECT_EQ(PaneRow(20), Line(" 200"));
  EXPECT_EQ(PaneRow(21), Line(""));
}

TEST_F(ReceivePaneTest, AFailedReadShowsNothingUntilItIsRunAgain) {
  Receive({0x10});
  Receive({0x20}, /*line_error=*/true);
  Receive({0x30});
  std::vector<int> failures;
  InstallTrapHandler([&](int number, int position) {
    failures.push_back(number);
    EXPECT_EQ(position, step::kReadByte);
    EXPECT_EQ(PaneRow(1), Line(""));  // reported before any value is shown
    EXPECT_EQ(channel.ReceiveCount(), 3);
  });
  pane.DrainReceiveBuffer();
  EXPECT_EQ(failures, std::vector<int>{57});
  EXPECT_EQ(PaneRow(1), Line(" 16"));
  EXPECT_EQ(PaneRow(2), Line(" 32"));
  EXPECT_EQ(PaneRow(3), Line(" 48"));
}

}  // namespace
}  // namespace tov
