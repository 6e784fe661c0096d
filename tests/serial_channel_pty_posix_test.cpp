// The channel on the machine's port table with a pseudo-terminal as COM2:
// a pseudo-terminal has no modem lines, so the handshake times out after
// the real 21 ticks of the system timer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "fixtures/test_support.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

TEST(ChannelOnAPseudoTerminal, OpenFailsWith24AfterAbout115Seconds) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ScopedEnv com2("TOVIRELAN_COM2", ::ptsname(master));

  SerialChannel channel;
  const auto start = std::chrono::steady_clock::now();
  const int error = ErrorOf([&] { channel.OpenChannel("COM2"); });
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error, 24);
  EXPECT_FALSE(channel.IsOpen());
  // 20 to 21 ticks are 1.10 to 1.15 s; the bounds leave room for a busy machine.
  EXPECT_GT(waited.count(), 0.9);
  EXPECT_LT(waited.count(), 3.0);

  // The failed open gave the port back: it can be opened again at once.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { channel.OpenChannel("COM2"); }), 24)
      << "the port should be free again, not 55";
  EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 0.9);
  ::close(master);
}

}  // namespace
}  // namespace tov
