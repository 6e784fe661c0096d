// The channel on the machine's port table with COM1 on the loopback plug:
// the program's own self-test set-up, with the real timer.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_support.h"
#include "serial/serial_channel.h"

namespace tov {
namespace {

TEST(ChannelOnTheLoopbackPlug, EveryByteSentComesBackInOrder) {
  ScopedEnv com1("TOVIRELAN_COM1", "loop");
  SerialChannel channel;
  channel.OpenChannel("COM1");
  const std::string sent("\x41\x00\x0D\x1A\x11\x13\xFF", 7);
  for (char c : sent) channel.WriteBytes(std::string(1, c));
  std::string received;
  // ReadByte waits for each byte; the plug delivers them 8.33 ms apart.
  while (received.size() < sent.size()) received += static_cast<char>(channel.ReadByte());
  EXPECT_EQ(received, sent);
  EXPECT_EQ(channel.ReceiveCount(), 0);
  channel.CloseChannel();
}

}  // namespace
}  // namespace tov
