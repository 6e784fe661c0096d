// Opening, sending through and closing the channel on a simulated UART:
// the port names, the open failures, the handshake and its time-out, and the
// modem lines the channel leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "fixtures/simulated_uart.h"
#include "fixtures/test_support.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ChannelOpenTest : public ::testing::Test {
 protected:
  void PeerReady(bool cts, bool dsr) {
    state->SetCts(cts);
    state->SetDsr(dsr);
  }

  std::shared_ptr<SimulatedUartState> state = std::make_shared<SimulatedUartState>();
  FakeTickClock clock;
  SerialChannel channel{SimulatedPorts(state), clock};
};

// Runs in a fresh empty directory, so a file the channel created would show.
class InEmptyDirectory {
 public:
  InEmptyDirectory() {
    for (std::random_device random;;) {
      dir_ = std::filesystem::temp_directory_path() / ("tov-channel-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir_)) break;
    }
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~InEmptyDirectory() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  bool Empty() const { return std::filesystem::is_empty(dir_); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

TEST_F(ChannelOpenTest, NamesOtherThanCom1ToCom4FailWith53AndCreateNoFile) {
  PeerReady(true, true);
  InEmptyDirectory dir;
  for (const char* name :
       {"", "COM", "COM5", "COMX", "COM0", "COM12", "COM1 ", "LPT1", "CON", "COM9:"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { channel.OpenChannel(name); }), 53);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(dir.Empty());
  }
  EXPECT_EQ(state->Opens(), 0);
  EXPECT_FALSE(state->Dtr());
}

TEST_F(ChannelOpenTest, Com1ToCom4AreFoundWithoutRegardToCase) {
  PeerReady(true, true);
  const struct {
    const char* name;
    int port;
  } cases[] = {{"COM1", 1}, {"com2", 2}, {"cOm3", 3}, {"COM4", 4}, {"COM1:9600,E,7,2", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { channel.OpenChannel(c.name); }), 0);
    EXPECT_TRUE(channel.IsOpen());
    EXPECT_EQ(state->LastPort(), c.port);
    channel.CloseChannel();
  }
}

TEST_F(ChannelOpenTest, ASecondOpenFailsWith55AndTheOpenChannelGoesOn) {
  PeerReady(true, true);
  channel.OpenChannel("COM1");
  EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM2"); }), 55);
  EXPECT_EQ(state->Opens(), 1);
  EXPECT_TRUE(channel.IsOpen());
  channel.WriteBytes("A");
  EXPECT_EQ(state->Sent(), Bytes{'A'});
}

TEST_F(ChannelOpenTest, AFailedOpenLeavesTheChannelClosedAndCanBeRunAgain) {
  PeerReady(true, true);
  for (int error : {68, 70, 55}) {
    SCOPED_TRACE(error);
    state->FailOpensWith(error);
    EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM1"); }), error);
    EXPECT_FALSE(channel.IsOpen());
    state->FailOpensWith(0);
    EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM1"); }), 0);
    channel.CloseChannel();
  }
  // No memory for the device is 7.
  SerialChannel starved{[](int) -> std::unique_ptr<UartDevice> { throw std::bad_alloc(); }, clock};
  EXPECT_EQ(ErrorOf([&] { starved.OpenChannel("COM1"); }), 7);
  EXPECT_FALSE(starved.IsOpen());
}

TEST_F(ChannelOpenTest, WithoutCtsAndDsrTheOpenFailsWith24After20To21Ticks) {
  const struct {
    bool cts;
    bool dsr;
    std::uint64_t start;  // quarter ticks: how much of the running tick is gone
    std::uint64_t waited;
  } cases[] = {{false, false, 0, 84},
               {false, false, 3, 81},
               {true, false, 1, 83},
               {false, true, 2, 82},
               {true, false, 4, 84}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cts " << c.cts << " dsr " << c.dsr << " start " << c.start);
    PeerReady(c.cts, c.dsr);
    clock.SetQuarterTicks(c.start);
    EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM1"); }), 24);
    EXPECT_EQ(clock.QuarterTicks() - c.start, c.waited);
    // Closed, but DTR and RTS stay on, as the failed open left them: its
    // device is held (one open more than closes) until the open runs again.
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(state->Opens() - state->Closes(), 1);
    EXPECT_TRUE(state->Dtr());
    EXPECT_TRUE(state->Rts());
    EXPECT_EQ(state->DtrDrops(), 0);
  }
  // Once the peer is there, running the open again succeeds.
  PeerReady(true, true);
  EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM1"); }), 0);
  EXPECT_TRUE(channel.IsOpen());
}

TEST_F(ChannelOpenTest, A24SaysWhichHandshakeLinesStayedOff) {
  const struct {
    bool cts, dsr;
    const char* reason;
  } cases[] = {{false, false, "no CTS and no DSR from the peer within 1.15 s"},
               {true, false, "no DSR from the peer within 1.15 s"},
               {false, true, "no CTS from the peer within 1.15 s"}};
  for (const auto& c : cases) {
    PeerReady(c.cts, c.dsr);
    try {
      channel.OpenChannel("COM1");
      ADD_FAILURE() << "the open did not fail";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number, 24);
      EXPECT_EQ(e.reason, c.reason);
    }
  }
}

TEST_F(ChannelOpenTest, TheHandshakeEndsAsSoonAsThePeerIsReady) {
  clock.OnPause = [this] {
    if (clock.QuarterTicks() == 30) PeerReady(true, true);
  };
  EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM1"); }), 0);
  EXPECT_EQ(clock.QuarterTicks(), 30u);
  EXPECT_TRUE(channel.IsOpen());
}

TEST_F(ChannelOpenTest, AHandshakeLostBetweenTwoBytesStopsTheSending) {
  PeerReady(true, true);
  channel.OpenChannel("COM1");
  state->OnTransmit([this](std::uint8_t) { state->SetCts(false); });
  const std::uint64_t start = clock.QuarterTicks();
  EXPECT_EQ(ErrorOf([&] { channel.WriteBytes("\x01\x02\x03"); }), 24);
  EXPECT_EQ(state->Sent(), Bytes{0x01});
  EXPECT_GE(clock.QuarterTicks() - start, 80u);
  EXPECT_LE(clock.QuarterTicks() - start, 84u);
  EXPECT_TRUE(channel.IsOpen());
  // Sending the failed byte again, once the peer is back, sends it once.
  state->OnTransmit({});
  state->SetCts(true);
  channel.WriteBytes("\x02");
  EXPECT_EQ(state->Sent(), (Bytes{0x01, 0x02}));
}

TEST_F(ChannelOpenTest, WriteBytesSendsExactlyTheBytesGiven) {
  PeerReady(true, true);
  channel.OpenChannel("COM1");
  using namespace std::string_view_literals;
  channel.WriteBytes("\x00\x0D\x1A\xFF\x11\x13"sv);
  EXPECT_EQ(state->Sent(), (Bytes{0x00, 0x0D, 0x1A, 0xFF, 0x11, 0x13}));
}

TEST_F(ChannelOpenTest, DtrAndRtsAreOnWhileOpenAndOffOnceClosed) {
  PeerReady(true, true);
  {
    SerialChannel scoped{SimulatedPorts(state), clock};
    scoped.OpenChannel("COM3");
    EXPECT_TRUE(state->Dtr());
    EXPECT_TRUE(state->Rts());
    scoped.CloseChannel();
    EXPECT_FALSE(state->Dtr());
    EXPECT_FALSE(state->Rts());
    scoped.CloseChannel();  // nothing on a closed channel
    EXPECT_EQ(state->Closes(), 1);
    scoped.OpenChannel("COM3");
  }
  // The channel's end closes an open port too.
  EXPECT_EQ(state->Closes(), 2);
  EXPECT_FALSE(state->Dtr());
  EXPECT_FALSE(state->Rts());
}

TEST_F(ChannelOpenTest, DtrAndRtsStayOnFromAFailedOpenToItsRetryAndGoOffAtTheEnd) {
  // Every way the program ends closes the channel, or destroys it.
  const struct {
    const char* name;
    bool destroy;  // the channel's end rather than CloseChannel
  } ends[] = {{"CloseChannel", false}, {"the channel's end", true}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    auto ended = std::make_shared<SimulatedUartState>();
    auto scoped = std::make_unique<SerialChannel>(SimulatedPorts(ended), clock);
    for (int attempt = 0; attempt < 3; ++attempt)
      EXPECT_EQ(ErrorOf([&] { scoped->OpenChannel("COM2"); }), 24);
    // Never off between the attempts, each a whole open of its own.
    EXPECT_EQ(ended->Opens(), 3);
    EXPECT_EQ(ended->DtrDrops(), 0);
    EXPECT_TRUE(ended->Dtr());
    if (end.destroy) {
      scoped.reset();
    } else {
      scoped->CloseChannel();
    }
    EXPECT_FALSE(ended->Dtr());
    EXPECT_FALSE(ended->Rts());
    EXPECT_EQ(ended->Closes(), 3);
  }
}

}  // namespace
}  // namespace tov
