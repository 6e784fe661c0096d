// The loopback plug "loop": TX to RX one character time later, RTS to CTS,
// DTR to DSR.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/loopback_plug.h"

namespace tov {
namespace {

using Clock = std::chrono::steady_clock;

// Collects the bytes delivered and when they came.
class Received {
 public:
  UartDevice::ReceiveHandler Handler() {
    return [this](std::uint8_t byte, bool line_error) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.push_back(byte);
      times_.push_back(Clock::now());
      errors_ += line_error ? 1 : 0;
      changed_.notify_all();
      return false;  // no main thread to wake here
    };
  }
  // Waits up to `limit` for count bytes; returns what came.
  std::vector<std::uint8_t> WaitFor(std::size_t count,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return bytes_.size() >= count; });
    return bytes_;
  }
  Clock::time_point Time(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.at(i);
  }
  int Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Clock::time_point> times_;
  int errors_ = 0;
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

TEST(LoopbackPlug, ModemLinesAreWiredRtsToCtsAndDtrToDsr) {
  LoopbackPlug plug;
  const struct {
    bool dtr;
    bool rts;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    plug.SetModemControl(c.dtr, c.rts);
    const ModemStatus status = plug.ReadModemStatus();
    EXPECT_EQ(status.cts, c.rts);
    EXPECT_EQ(status.dsr, c.dtr);
  }
  plug.Close(true);
  EXPECT_FALSE(plug.ReadModemStatus().cts);
  EXPECT_FALSE(plug.ReadModemStatus().dsr);

  LoopbackPlug kept;
  kept.SetModemControl(true, true);
  kept.Close(false);
  EXPECT_TRUE(kept.ReadModemStatus().cts);
  EXPECT_TRUE(kept.ReadModemStatus().dsr);
}

TEST(LoopbackPlug, EveryByteSentComesBackOneCharacterTimeLaterInOrder) {
  LoopbackPlug plug;
  Received received;
  plug.StartReceiver(received.Handler());
  const std::vector<std::uint8_t> sent = {0x41, 0x00, 0x0D, 0x11, 0x13, 0x1A, 0xFF};
  const Clock::time_point start = Clock::now();
  for (std::uint8_t b : sent) plug.Transmit(b);
  EXPECT_EQ(received.WaitFor(sent.size()), sent);
  EXPECT_EQ(received.Errors(), 0);
  // Back to back on the wire: each byte takes its own character time.
  const double character_ms = Milliseconds(LoopbackPlug::kCharacterTime);
  EXPECT_NEAR(character_ms, 8.333, 0.001);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_GE(Milliseconds(received.Time(i) - start),
              character_ms * static_cast<double>(i + 1) - 0.01)
        << i;
  }
  EXPECT_LT(Milliseconds(received.Time(sent.size() - 1) - start), 1000.0);
  plug.Close(true);
}

// A byte that waits for the holding register waits in the main thread's
// one wait, in the middle of a write: neither hook runs (no screen is shown
// half-way through a write), the pacing stays one character time a byte,
// and an end that comes meanwhile is kept for the first wait after it.
TEST(LoopbackPlug, AByteWaitingForTheHoldingRegisterRunsNoHookAndKeepsTheEnd) {
  int hooks = 0;
  SetBeforeSleep([&] { ++hooks; });
  SetAfterWake([&] { ++hooks; });
  LoopbackPlug plug;
  Received received;
  plug.StartReceiver(received.Handler());
  NoteHangUp();  // counts as an end signal
  const Clock::time_point start = Clock::now();
  // The third and the fourth byte find the holding register full.
  const std::optional<ProcessEnd> end_in_write = EndOf([&] {
    for (int i = 0; i < 4; ++i) plug.Transmit(0x20);
  });
  EXPECT_GE(Clock::now() - start, 2 * LoopbackPlug::kCharacterTime);
  EXPECT_FALSE(end_in_write) << "the end cut a write short";
  EXPECT_EQ(hooks, 0);
  EXPECT_TRUE(EndOf([] { CheckTermination(); })) << "the end was lost";
  EXPECT_EQ(received.WaitFor(4).size(), 4u);
  plug.Close(true);
  SetBeforeSleep({});
  SetAfterWake({});
}

TEST(LoopbackPlug, DiscardInputDropsWhatArrivedBeforeTheReceiverStarted) {
  const struct {
    bool discard;
    std::size_t expected;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.discard);
    LoopbackPlug plug;
    plug.Transmit(0x55);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // it has arrived
    if (c.discard) plug.DiscardInput();
    Received received;
    plug.StartReceiver(received.Handler());
    EXPECT_EQ(received.WaitFor(1, std::chrono::milliseconds(c.expected ? 5000 : 100)).size(),
              c.expected);
    plug.Close(true);
  }
}

TEST(LoopbackPlug, NoByteIsDeliveredOnceTheReceiverStopped) {
  LoopbackPlug plug;
  Received received;
  plug.StartReceiver(received.Handler());
  plug.Transmit(0x01);
  plug.StopReceiver();
  EXPECT_TRUE(received.WaitFor(1, std::chrono::milliseconds(50)).empty());
  plug.Close(true);
}

}  // namespace
}  // namespace tov
