// What --list prints for the ports the system reports: one line each with
// what is known of it and the COM ports mapped to it, names made printable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/port_list.h"

namespace tov {
namespace {

TEST(PortList, OneLinePerDeviceWithWhatIsKnownAndTheMappedPorts) {
  const std::vector<ListedPort> ports = {
      {"/dev/test-usb-adapter", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0",
       "ftdi_sio", "0403:6001", "A5XK3RJT", {{1, "/dev/serial/by-id/usb-FTDI", true}}},
      {"/dev/test-acm-board", "", "cdc_acm", "2341:0043", "", {}},
      {"/dev/test-uart", "", "serial8250", "", "", {{1, "/dev/test-uart", false}, {3, "/dev/test-uart", true}}},
      {"/dev/test-uart-unknown", "", "", "", "", {}},
      {"COM7", "", "\\Device\\VCP0", "", "", {{4, "COM7", true}}},
  };
  EXPECT_EQ(PortListLines(ports),
            (std::vector<std::string>{
                "/dev/test-usb-adapter: ftdi_sio, USB 0403:6001, serial A5XK3RJT, "
                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0; "
                "COM1 (TOVIRELAN_COM1)",
                "/dev/test-acm-board: cdc_acm, USB 2341:0043",
                "/dev/test-uart: serial8250; COM1 (by default), COM3 (TOVIRELAN_COM3)",
                "/dev/test-uart-unknown",
                "COM7: \\Device\\VCP0; COM4 (TOVIRELAN_COM4)",
            }));
}

TEST(PortList, NoDevicesIsOneLineSayingSo) {
  EXPECT_EQ(PortListLines({}), std::vector<std::string>{"no serial devices found"});
}

// A USB device chooses its own serial number and names: none of it may
// reach the terminal as a control sequence.
TEST(PortList, NamesFromTheDeviceCannotSendControlSequences) {
  const std::vector<ListedPort> ports = {
      {"/dev/test-usb-adapter", "/dev/serial/by-id/usb-x\x1b]2;t\x07", "ftdi_sio", "0403:6001",
       "\x1b[2J\x9b" "1m", {}}};
  const std::vector<std::string> lines = PortListLines(ports);
  ASSERT_EQ(lines.size(), 1u);
  for (unsigned char c : lines[0]) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tov
