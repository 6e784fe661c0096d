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
       "ftdi_sio", "0403:6001", "A5XK3RJT", {{1, "/dev/serial/by-id/usb-FTDI", true}},
       "FT232R USB UART", "FTDI"},
      {"/dev/test-acm-board", "", "cdc_acm", "2341:0043", "", {}, "Arduino Uno", ""},
      {"/dev/test-maker-only", "", "cp210x", "", "", {}, "", "Silicon Labs"},
      {"/dev/test-uart", "", "serial8250", "", "", {{1, "/dev/test-uart", false}, {3, "/dev/test-uart", true}}, "", ""},
      {"/dev/test-uart-unknown", "", "", "", "", {}, "", ""},
      {"COM7", "", "\\Device\\VCP0", "", "", {{4, "COM7", true}}, "USB Serial Port (COM7)", "FTDI"},
  };
  EXPECT_EQ(PortListLines(ports),
            (std::vector<std::string>{
                "/dev/test-usb-adapter: FT232R USB UART (FTDI), ftdi_sio, USB 0403:6001, "
                "serial A5XK3RJT, /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0; "
                "COM1 (TOVIRELAN_COM1)",
                "/dev/test-acm-board: Arduino Uno, cdc_acm, USB 2341:0043",
                "/dev/test-maker-only: Silicon Labs, cp210x",
                "/dev/test-uart: serial8250; COM1 (by default), COM3 (TOVIRELAN_COM3)",
                "/dev/test-uart-unknown",
                "COM7: USB Serial Port (COM7) (FTDI), \\Device\\VCP0; COM4 (TOVIRELAN_COM4)",
            }));
}

// A mapped device that is not there gets a line after the devices, with or
// without any device listed.
TEST(PortList, NoDevicesIsOneLineSayingSoAndAMissingDeviceOneLineEach) {
  EXPECT_EQ(PortListLines({}), std::vector<std::string>{"no serial devices found"});
  const std::vector<PortMapping> missing = {{1, "/dev/ttyTEST5", true}, {3, "COM12", true}};
  EXPECT_EQ(PortListLines({}, missing),
            (std::vector<std::string>{"no serial devices found",
                                      "COM1 (TOVIRELAN_COM1) = /dev/ttyTEST5: not present",
                                      "COM3 (TOVIRELAN_COM3) = COM12: not present"}));
  const std::vector<ListedPort> one = {{"/dev/test-uart", "", "serial8250", "", "", {}, "", ""}};
  EXPECT_EQ(PortListLines(one, {{2, "/dev/serial/by-id/usb-gone[2J", true}}),
            (std::vector<std::string>{"/dev/test-uart: serial8250",
                                      "COM2 (TOVIRELAN_COM2) = /dev/serial/by-id/usb-gone?[2J: not present"}));
}

// A USB device chooses its own serial number and names: none of it may
// reach the terminal as a control sequence.
TEST(PortList, NamesFromTheDeviceCannotSendControlSequences) {
  const std::vector<ListedPort> ports = {
      {"/dev/test-usb-adapter", "/dev/serial/by-id/usb-x\x1b]2;t\x07", "ftdi_sio", "0403:6001",
       "\x1b[2J\x9b" "1m", {}, "\x1b]0;x\x07", "\x1b[5m"}};
  const std::vector<std::string> lines = PortListLines(ports);
  ASSERT_EQ(lines.size(), 1u);
  for (unsigned char c : lines[0]) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tov
