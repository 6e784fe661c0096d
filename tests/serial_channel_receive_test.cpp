// The channel's receive buffer on a simulated UART: what ReadByte returns
// and raises for the bytes that arrived, and how it behaves while the
// receive path keeps storing from its own thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/simulated_uart.h"
#include "fixtures/test_support.h"
#include "platform/runtime/run_time_error.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

struct Arrival {
  std::uint8_t byte;
  bool line_error = false;
};

// One expected ReadByte: the byte, or the run-time error it raises.
struct Read {
  int value;
  bool error = false;
};
Read Error(int number) { return {number, true}; }

std::vector<Arrival> Sequence(int first, int count) {
  std::vector<Arrival> arrivals;
  for (int i = 0; i < count; ++i)
    arrivals.push_back({static_cast<std::uint8_t>((first + i) % 256)});
  return arrivals;
}
std::vector<Read> Reads(int first, int count) {
  std::vector<Read> reads;
  for (int i = 0; i < count; ++i) reads.push_back({(first + i) % 256});
  return reads;
}
template <class T>
std::vector<T> Join(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ChannelReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->SetCts(true);
    state->SetDsr(true);
    state->OnTransmit({});
    channel.OpenChannel("COM1");
  }
  void Receive(const std::vector<Arrival>& arrivals) {
    for (const Arrival& a : arrivals) opened->Inject(a.byte, a.line_error);
    opened->WaitDelivered();
  }
  void ExpectReads(const std::vector<Read>& reads) {
    for (std::size_t i = 0; i < reads.size(); ++i) {
      SCOPED_TRACE(i);
      const int before = channel.ReceiveCount();
      try {
        const std::uint8_t byte = channel.ReadByte();
        EXPECT_FALSE(reads[i].error)
            << "got byte " << int{byte} << ", expected error " << reads[i].value;
        EXPECT_EQ(byte, reads[i].value);
        EXPECT_EQ(channel.ReceiveCount(), before - 1);
      } catch (const RunTimeError& e) {
        EXPECT_TRUE(reads[i].error)
            << "got error " << e.number << ", expected byte " << reads[i].value;
        EXPECT_EQ(e.number, reads[i].value);
        EXPECT_EQ(channel.ReceiveCount(), before) << "a failed read consumed a byte";
      }
    }
    EXPECT_EQ(channel.ReceiveCount(), 0);
  }

  std::shared_ptr<SimulatedUartState> state = std::make_shared<SimulatedUartState>();
  FakeTickClock clock;
  // The device the channel opened (SimulatedPorts made it on `state`).
  SimulatedUart* opened = nullptr;
  SerialChannel channel{[this](int port) -> std::unique_ptr<UartDevice> {
                          auto device = SimulatedPorts(state)(port);
                          opened = static_cast<SimulatedUart*>(device.get());
                          return device;
                        },
                        clock};
};

struct ReceiveCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<Read> reads;
};

TEST_F(ChannelReceiveTest, ReadByteFollowsTheBufferAndErrorRules) {
  std::vector<Arrival> full_with_error = Sequence(0, 256);
  full_with_error[5].line_error = true;
  const ReceiveCase cases[] = {
      {"every value passes unchanged",
       {{0x00}, {0x0D}, {0x1A}, {0xFF}, {0x11}, {0x13}, {0x0A}},
       {{0x00}, {0x0D}, {0x1A}, {0xFF}, {0x11}, {0x13}, {0x0A}}},
      {"a line error is reported before older waiting bytes, the byte is kept",
       {{1}, {2}, {0, true}, {4}},
       {Error(57), {1}, {2}, {0}, {4}}},
      {"the 257th byte is lost and 69 comes before the oldest byte",
       Join(Sequence(0, 256), {{0xAA}}), Join({Error(69)}, Reads(0, 256))},
      {"a later overflow overwrites an earlier line error", Join(full_with_error, {{0xAA}}),
       Join({Error(69)}, Reads(0, 256))},
      {"a line error after an overflow overwrites it, the byte is lost all the same",
       Join(Sequence(0, 256), {{0xAA}, {0xBB, true}}), Join({Error(69)}, Reads(0, 256))},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receive(c.arrivals);
    ExpectReads(c.reads);
  }
}

TEST_F(ChannelReceiveTest, FailuresSayWhyAndTheWatcherSeesEveryByteSentStoredAndLost) {
  std::vector<std::pair<int, bool>> seen;  // a byte, and whether it had a line error
  std::vector<int> sent;
  int lost = 0;
  channel.Watch({[&](std::uint8_t byte) { sent.push_back(byte); },
                 [&](std::uint8_t byte, bool line_error) { seen.emplace_back(byte, line_error); },
                 [&] { ++lost; }});
  const auto reason_of_read = [&]() -> std::string {
    try {
      channel.ReadByte();
    } catch (const RunTimeError& e) {
      return std::to_string(e.number) + " " + e.reason;
    }
    return "no error";
  };
  Receive({{1}, {2, true}});
  EXPECT_EQ(reason_of_read(), "57 a byte came with a framing error, a break or an overrun");
  EXPECT_EQ(channel.ReadByte(), 1);
  EXPECT_EQ(channel.ReadByte(), 2);
  // A full buffer and three more: 69 counts them, and only them.
  Receive(Join(Sequence(0, 256), Sequence(7, 3)));
  EXPECT_EQ(reason_of_read(), "69 3 bytes lost to a full receive buffer");
  ExpectReads(Reads(0, 256));
  Receive(Join(Sequence(0, 256), Sequence(7, 1)));
  EXPECT_EQ(reason_of_read(), "69 1 byte lost to a full receive buffer");
  ExpectReads(Reads(0, 256));
  // Seen as the receive path stored them, and each byte thrown away.
  ASSERT_EQ(seen.size(), 2u + 512u);
  EXPECT_EQ(seen[0], std::make_pair(1, false));
  EXPECT_EQ(seen[1], std::make_pair(2, true));
  EXPECT_EQ(seen[2], std::make_pair(0, false));
  EXPECT_EQ(lost, 4);
  channel.WriteBytes("\x41\xff");
  EXPECT_EQ(sent, (std::vector<int>{0x41, 0xFF}));
}

TEST_F(ChannelReceiveTest, TheMainThreadIsWokenOnlyForNews) {
  // Each step: what arrives, what the main thread reads after it, and how
  // many wake-ups the arrivals cost.
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Read> reads;
    int wakes;
  } steps[] = {
      {"the first byte in an empty buffer wakes, those behind it do not", Sequence(0, 100), {}, 1},
      {"more bytes while some wait", Sequence(100, 100), {}, 0},
      {"the buffer fills and overflows: one wake for 69", Sequence(200, 300), {Error(69)}, 1},
      {"the flood goes on while the dialog is up: 69 is pending once more",
       Sequence(0, 1000), {}, 1},
      {"a line error while 69 is pending is no news (and is lost with its byte)", {{7, true}},
       Join({Error(69)}, Reads(0, 256)), 0},
      {"a line error with the first byte", {{9, true}, {10}}, {Error(57), {9}, {10}}, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = state->Wakes();
    Receive(step.arrivals);
    EXPECT_EQ(state->Wakes() - before, step.wakes);
    for (const Read& read : step.reads) {
      const int error = ErrorOf([&] { EXPECT_EQ(channel.ReadByte(), read.value); });
      EXPECT_EQ(error, read.error ? read.value : 0);
    }
  }
}

TEST_F(ChannelReceiveTest, BytesComeOutInOrderAcrossTheWrapOfTheStartIndex) {
  // Taken and stored in turn until the start index is near the end...
  for (int i = 0; i < 250; ++i) {
    Receive({{static_cast<std::uint8_t>(i)}});
    ASSERT_EQ(channel.ReadByte(), i);
  }
  // ...then a full buffer that runs over the end of the storage.
  Receive(Sequence(100, 256));
  EXPECT_EQ(channel.ReceiveCount(), 256);
  ExpectReads(Reads(100, 256));
}

TEST_F(ChannelReceiveTest, ReadByteWaitsForAByteThatIsStillToCome) {
  std::jthread peer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened->Inject(0x5A);
  });
  EXPECT_EQ(channel.ReadByte(), 0x5A);
  peer.join();
}

TEST_F(ChannelReceiveTest, ReceptionRunsWhileTheMainThreadReadsAndSends) {
  // A peer thread keeps the buffer busy while the main thread reads every
  // byte and sends; every byte comes out once, in order.
  constexpr int kBytes = 3000;
  std::jthread peer([this](std::stop_token stop) {
    for (int i = 0; i < kBytes && !stop.stop_requested(); ++i) {
      while (channel.ReceiveCount() > 200 && !stop.stop_requested()) std::this_thread::yield();
      opened->Inject(static_cast<std::uint8_t>(i));
      opened->WaitDelivered();
    }
  });
  for (int i = 0; i < kBytes; ++i) {
    ASSERT_EQ(channel.ReadByte(), i % 256) << "byte " << i;
    if (i % 100 == 0) channel.WriteBytes(std::string(1, static_cast<char>(i % 256)));
  }
  peer.join();
  EXPECT_EQ(state->Sent().size(), static_cast<std::size_t>(kBytes / 100));
}

TEST_F(ChannelReceiveTest, ClosingThrowsAwayWaitingBytesAndReadsOnAClosedChannelFail) {
  Receive(Sequence(0, 10));
  channel.CloseChannel();
  EXPECT_EQ(channel.ReceiveCount(), 0);
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(); }), 52);
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 52);
  EXPECT_TRUE(state->Sent().empty());
}

TEST_F(ChannelReceiveTest, ClosingWhileBytesArriveLeavesNothingForTheNextOpen) {
  // Bytes keep arriving, one with a line error, while the channel closes:
  // the close waits for the receive path, and nothing of it (no byte, no
  // PendingError) is left over when the port opens again.
  opened->Inject(0x01, /*line_error=*/true);
  for (int i = 0; i < 500; ++i) opened->Inject(static_cast<std::uint8_t>(i));
  channel.CloseChannel();
  EXPECT_EQ(channel.ReceiveCount(), 0);
  channel.OpenChannel("COM1");
  Receive({{0x42}});
  ExpectReads({{0x42}});
}

}  // namespace
}  // namespace tov
