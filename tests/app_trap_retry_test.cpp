// The error trap with the panes and a channel on a simulated UART: OK runs
// exactly the failed send, read or open again, so nothing is lost or sent
// twice, and 55 closes the channel while the dialog is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "fixtures/pane_rig.h"
#include "fixtures/test_support.h"
#include "fixtures/trap_rig.h"
#include "platform/text_mode/cp437.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"
#include "serial/receive_pane.h"
#include "serial/send_pane.h"

namespace tov {
namespace {

const Key kEnter = Key::Char(13);
const Key kEsc = Key::Char(27);

// A test's input.on_wait may change the line while the dialog is shown.
class TrapRetryTest : public TrapRig, protected SimulatedLineChannel {
 protected:
  void SetUp() override {
    TrapRig::SetUp();
    OpenPaneWindows(windows);
    trap.Install();
    channel.OpenChannel("COM1");
    ASSERT_NE(uart, nullptr);
  }
  void TearDown() override {
    TrapRig::TearDown();
    channel.CloseChannel();
  }

  void Type(std::string_view keys) {
    for (char c : keys) {
      key.KeyText.assign(1, c);
      key.KeyCode = static_cast<unsigned char>(c);
      send.HandleSendKey();
    }
  }
  void Receive(const std::vector<std::uint8_t>& bytes, bool line_error = false) {
    for (std::uint8_t b : bytes) uart->Inject(b, line_error);
    uart->WaitDelivered();
  }
  std::string SendRow(int row) const { return Cells(screen, row + 2, 2, 38); }
  std::string ReceiveRow(int row) const { return Cells(screen, row + 2, 42, 38); }

  int exits = 0;
  ErrorTrap trap{windows,
                 {[] {}, [this] { channel.CloseChannel(); },
                  [this] {
                    ++exits;
                    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, ""};
                  }}};
  CurrentKey key;
  SendPane send{windows, channel, key};
  ReceivePane receive{windows, channel};
};

TEST_F(TrapRetryTest, ASendThatTimedOutIsSentExactlyOnceAfterOk) {
  Receive({1});
  receive.DrainReceiveBuffer();
  line->SetDsr(false);
  input.on_wait = [&] { line->SetDsr(true); };
  input.script = {kEnter};
  Type("65\r");
  ASSERT_EQ(input.seen.size(), 1u);
  EXPECT_EQ(Cells(input.seen[0], 10, 25, 30), "Zeitüberschreitung am COM-Port"_cp437);
  EXPECT_EQ(Cells(input.seen[0], 3, 2, 38), Line("65"));  // not yet "übertragen"
  EXPECT_EQ(line->Sent(), std::vector<std::uint8_t>{0x41});
  EXPECT_EQ(SendRow(1), Line("65", "übertragen"_cp437));
  EXPECT_EQ(send.SendRow, 1);
  // The panes are the same windows after the dialog: values go on below.
  Receive({2});
  receive.DrainReceiveBuffer();
  EXPECT_EQ(ReceiveRow(1), Line(" 1"));
  EXPECT_EQ(ReceiveRow(2), Line(" 2"));
  Type("66\r");
  EXPECT_EQ(SendRow(2), Line("66", "übertragen"_cp437));
}

struct ReadFailureCase {
  const char* name;
  int number;
  std::string_view text;
  int text_col;
};

TEST_F(TrapRetryTest, AFailedReadShowsTheWaitingBytesInOrderAfterOk) {
  const ReadFailureCase cases[] = {
      {"line error", 57, "Gerätefehler bei Ein- Ausgabe"_cp437, 26},
      {"overflow", 69, "Komunikationspuffer-Überlauf"_cp437, 26},
  };
  for (const ReadFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    input.seen.clear();
    std::vector<std::uint8_t> expected;
    if (c.number == 57) {
      Receive({0x10});
      Receive({0x20}, true);
      Receive({0x30});
      expected = {0x10, 0x20, 0x30};
    } else {
      // 257 bytes: the last one finds the buffer full and is lost.
      std::vector<std::uint8_t> flood;
      for (int i = 0; i <= SerialChannel::kReceiveBufferSize; ++i)
        flood.push_back(static_cast<std::uint8_t>(i + 3));
      Receive(flood);
      expected.assign(flood.begin(), flood.end() - 1);
    }
    if (c.number == 57) {
      // Bytes that arrive while the dialog waits are shown after the restart.
      input.on_wait = [&] { Receive({0x77}); };
      expected.push_back(0x77);
    } else {
      input.on_wait = nullptr;
    }
    input.script = {kEnter};
    receive.DrainReceiveBuffer();
    ASSERT_EQ(input.seen.size(), 1u);
    EXPECT_EQ(Cells(input.seen[0], 10, c.text_col, static_cast<int>(c.text.size())), c.text);
    EXPECT_EQ(channel.ReceiveCount(), 0);
    EXPECT_EQ(receive.ReceivedChar, std::string(1, static_cast<char>(expected.back())));
    // The pane shows the last values in order, the newest last.
    const int shown = std::min<int>(static_cast<int>(expected.size()), 20);
    const int last_row = receive.ReceiveRow;
    for (int i = 0; i < shown; ++i) {
      const std::uint8_t value = expected[expected.size() - 1 - i];
      EXPECT_EQ(ReceiveRow(last_row - i), Line(" " + std::to_string(value)))
          << "row " << last_row - i;
    }
  }
}

TEST_F(TrapRetryTest, EscEndsWithoutShowingTheWaitingBytes) {
  Receive({0x10, 0x11}, true);
  input.script = {kEsc};
  EXPECT_THROW(receive.DrainReceiveBuffer(), ProcessEnd);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(trap.ErrorActive);
  EXPECT_EQ(ReceiveRow(1), Line(""));
}

TEST_F(TrapRetryTest, AlreadyOpenClosesTheChannelBeforeTheAnswerAndOkOpensItAgain) {
  bool open_at_wait = true;
  input.on_wait = [&] { open_at_wait = channel.IsOpen(); };
  input.script = {kEnter};
  int opens = 0;
  RunStep(step::kOpenChannel, [&] {
    ++opens;
    channel.OpenChannel("COM1");
  });
  ASSERT_EQ(input.seen.size(), 1u);
  EXPECT_EQ(Cells(input.seen[0], 10, 29, 22), "Datei bereits geöffnet"_cp437);
  EXPECT_FALSE(open_at_wait);
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(channel.IsOpen());
  Type("7\r");
  EXPECT_EQ(line->Sent(), std::vector<std::uint8_t>{7});
}

}  // namespace
}  // namespace tov
