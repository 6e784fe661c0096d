// A device typed beside the port: the line at the end that says it was not
// used and how to map it, and the tails that get no such line.
#include <gtest/gtest.h>

#include <string>

#include "app/unused_path.h"

namespace tov {
namespace {

TEST(UnusedPath, ADeviceBesideThePortIsNamedWithTheMappingThatUsesIt) {
  const struct {
    std::string tail;  // as given, CP437
    std::string port_name;
    std::string line;  // empty: none
  } cases[] = {
      {"/COM2 /dev/ttyTEST0", "COM2",
       "tovirelan: \"/dev/ttyTEST0\" on the command line was not used (it chooses only the port); "
       "map it: TOVIRELAN_COM2=/dev/ttyTEST0 tovirelan /COM2"},
      // COM1 needs no argument; the device may come first; the first wins.
      {"/dev/serial/by-id/usb-x-port0 /com1 /dev/ttyTEST1", "COM1",
       "tovirelan: \"/dev/serial/by-id/usb-x-port0\" on the command line was not used (it "
       "chooses only the port); map it: TOVIRELAN_COM1=/dev/serial/by-id/usb-x-port0 tovirelan"},
      {"/COM4 rfc2217://bench:7000", "COM4",
       "tovirelan: \"rfc2217://bench:7000\" on the command line was not used (it chooses only the "
       "port); map it: TOVIRELAN_COM4=rfc2217://bench:7000 tovirelan /COM4"},
      // A control character of the tail is shown as its CP437 glyph, never sent.
      {"/COM3 /dev/x\x1b[2J", "COM3",
       "tovirelan: \"/dev/x←[2J\" on the command line was not used (it chooses only the port); "
       "map it: TOVIRELAN_COM3=/dev/x←[2J tovirelan /COM3"},
      // No device: nothing to say.
      {"/COM2", "COM2", ""},
      {"/COM2 /X", "COM2", ""},
      {"/COM2 /dev/", "COM2", ""},
      {"", "COM1", ""},
      // No port: the line for 53 says it already.
      {"/dev/ttyTEST0", "", ""},
      {"/COM5 /dev/ttyTEST0", "COM5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(UnusedPathLine(c.tail, c.port_name), c.line);
  }
}

}  // namespace
}  // namespace tov
