// A device that goes away while the channel is open (an adapter pulled
// out), on a simulated UART: the next read or send fails with 57 at once,
// each retry opens the port again (68 at once while it is missing), and a
// re-plugged port carries on with nothing lost or sent twice.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/simulated_uart.h"
#include "fixtures/test_support.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

using Bytes = std::vector<std::uint8_t>;

class LostDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->SetCts(true);
    state->SetDsr(true);
    channel.OpenChannel("COM1");
  }
  // Pulls the adapter: the device hangs up and, with `missing`, the port
  // cannot be opened (68) until Replug.
  void Pull(bool missing = true) {
    opened->HangUp();
    opened->WaitDelivered();
    if (missing) state->FailOpensWith(68);
  }
  void Replug() { state->FailOpensWith(0); }
  // The run-time error of the call, and whether it took no timer ticks.
  struct Outcome {
    int error;
    bool at_once;
  };
  template <class Call>
  Outcome Run(Call&& call) {
    const std::uint64_t before = clock.QuarterTicks();
    const int error = ErrorOf(call);
    return {error, clock.QuarterTicks() == before};
  }

  std::shared_ptr<SimulatedUartState> state = std::make_shared<SimulatedUartState>();
  FakeTickClock clock;
  SimulatedUart* opened = nullptr;  // the device the channel opened last
  SerialChannel channel{[this](int port) -> std::unique_ptr<UartDevice> {
                          auto device = SimulatedPorts(state)(port);
                          opened = static_cast<SimulatedUart*>(device.get());
                          return device;
                        },
                        clock};
};

TEST_F(LostDeviceTest, SendsFailWith57ThenEachRetryOpensThePortAgain) {
  Pull();
  // The values typed ahead while the adapter is out: each fails at once.
  const struct {
    const char* when;
    int error;
  } retries[] = {{"the first send after the pull", 57},
                 {"its retry, the port missing", 68},
                 {"the next retry, still missing", 68}};
  for (const auto& retry : retries) {
    SCOPED_TRACE(retry.when);
    const Outcome outcome = Run([&] { channel.WriteBytes("A"); });
    EXPECT_EQ(outcome.error, retry.error);
    EXPECT_TRUE(outcome.at_once);
    EXPECT_TRUE(channel.IsOpen());
  }
  EXPECT_TRUE(state->Sent().empty());
  // Re-plugged: the retry is a whole open (a new device, DTR and RTS up,
  // the handshake), then the byte goes out once.
  Replug();
  const int opens = state->Opens();
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 0);
  EXPECT_EQ(state->Opens(), opens + 1);
  EXPECT_TRUE(state->Dtr());
  EXPECT_EQ(state->Sent(), Bytes{'A'});
  // The new device receives.
  opened->Inject(0x42);
  opened->WaitDelivered();
  EXPECT_EQ(channel.ReadByte(), 0x42);
}

TEST_F(LostDeviceTest, WaitingBytesAreKeptAndReadOnceThePortIsBack) {
  for (std::uint8_t b : {1, 2, 3}) opened->Inject(b);
  Pull();
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(); }), 57);
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(); }), 68);
  EXPECT_EQ(channel.ReceiveCount(), 3) << "a failed read consumed a byte";
  Replug();
  for (std::uint8_t b : {1, 2, 3}) EXPECT_EQ(channel.ReadByte(), b);
  opened->Inject(4);
  opened->WaitDelivered();
  EXPECT_EQ(channel.ReadByte(), 4);
  EXPECT_EQ(channel.ReceiveCount(), 0);
}

TEST_F(LostDeviceTest, AReadThatWaitsForAByteFailsWhenTheDeviceGoesAway) {
  std::jthread pull([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened->HangUp();
  });
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(); }), 57);
}

TEST_F(LostDeviceTest, AnAdapterBackWithoutItsPeerIs24AndThePortIsHeldWithItsLinesOn) {
  Pull();
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 57);
  Replug();
  state->SetCts(false);
  EXPECT_EQ(Run([&] { channel.WriteBytes("A"); }).error, 24);
  EXPECT_TRUE(state->Dtr());
  EXPECT_TRUE(state->Rts());
  state->SetCts(true);
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 0);
  EXPECT_EQ(state->Sent(), Bytes{'A'});
  // The held device was let go for the retry: only the open one is left.
  EXPECT_EQ(state->Opens() - state->Closes(), 1);
}

TEST_F(LostDeviceTest, AHangUpDuringTheHandshakeOfASendIs57AtOnce) {
  state->SetCts(false);
  clock.OnPause = [this] {
    if (clock.QuarterTicks() != 8) return;
    opened->HangUp();
    opened->WaitDelivered();
  };
  const Outcome outcome = Run([&] { channel.WriteBytes("A"); });
  EXPECT_EQ(outcome.error, 57);
  EXPECT_LT(clock.QuarterTicks(), 20u) << "waited for the handshake time-out";
  clock.OnPause = {};
  state->SetCts(true);
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 0);
  EXPECT_EQ(state->Sent(), Bytes{'A'});
}

TEST_F(LostDeviceTest, AHangUpIsAReceiveEventWithNothingWaitingAndCarriesItsReason) {
  opened->Inject(7);
  opened->WaitDelivered();
  EXPECT_EQ(channel.ReadWaitingByte(), std::optional<std::uint8_t>(7));
  EXPECT_FALSE(channel.ReceiveWaiting());
  // A byte, then the hang-up: the byte first, as the wire had them.
  opened->Inject(8);
  Pull();
  EXPECT_EQ(channel.ReadWaitingByte(), std::optional<std::uint8_t>(8));
  EXPECT_TRUE(channel.ReceiveWaiting()) << "the event loop would not look";
  std::string reason;
  try {
    channel.ReadWaitingByte();
  } catch (const RunTimeError& e) {
    reason = std::to_string(e.number) + " " + e.reason;
  }
  EXPECT_EQ(reason, "57 the simulated device hung up");
  // Reported once: from now on each read opens the port again.
  EXPECT_EQ(ErrorOf([&] { channel.ReadWaitingByte(); }), 68);
  Replug();
  EXPECT_EQ(channel.ReadWaitingByte(), std::nullopt) << "nothing was waiting";
  EXPECT_FALSE(channel.ReceiveWaiting());
}

TEST_F(LostDeviceTest, AHangUpBeforeTheOpenHasFinishedFailsTheOpenWith68) {
  channel.CloseChannel();
  state->SetCts(false);
  clock.OnPause = [this] {
    if (clock.QuarterTicks() != 8) return;
    opened->HangUp();
    opened->WaitDelivered();
  };
  std::string reason;
  try {
    channel.OpenChannel("COM1");
  } catch (const RunTimeError& e) {
    reason = std::to_string(e.number) + " " + e.reason;
  }
  EXPECT_EQ(reason, "68 the simulated device hung up while the port was being opened");
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(state->Opens(), state->Closes()) << "a device gone is not held";
}

TEST_F(LostDeviceTest, ClosingALostChannelDropsTheLinesOfEveryDevice) {
  Pull(/*missing=*/false);
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 57);
  channel.CloseChannel();
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(state->Dtr());
  EXPECT_EQ(state->Opens(), state->Closes());
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("A"); }), 52);
}

}  // namespace
}  // namespace tov
