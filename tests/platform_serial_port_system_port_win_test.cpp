// The Windows side of the port table: the system's ports by the names a
// Windows user writes, and the hint that tells them how to reach a port
// above COM4 or a device of their own, in cmd and in PowerShell.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_support.h"
#include "platform/serial_port/port_table.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {

TEST(SystemPort, TheUsualPortIsNamedAsTheUserWritesIt) {
  EXPECT_EQ(UsualPortDevice(1), "COM1");
  EXPECT_EQ(UsualPortDevice(4), "COM4");
  ScopedEnv unset("TOVIRELAN_COM3", std::nullopt);
  EXPECT_EQ(PortDevice(3), "COM3");
}

TEST(SystemPort, TheHintMapsThePortTheUserTypedInBothShells) {
  const std::string kCom7 =
      "set TOVIRELAN_COM1=COM7, then tovirelan (cmd), or $env:TOVIRELAN_COM1=\"COM7\"; "
      ".\\tovirelan (PowerShell)";
  const struct {
    const char* tail;
    std::string hint;
  } cases[] = {
      {"/COM7", "COM5 and above are reached through TOVIRELAN_COM1..4: " + kCom7},
      {"com5", "COM5 and above are reached through TOVIRELAN_COM1..4: set TOVIRELAN_COM1=COM5, "
               "then tovirelan (cmd), or $env:TOVIRELAN_COM1=\"COM5\"; .\\tovirelan (PowerShell)"},
      {"\\\\.\\COM12", "COM5 and above are reached through TOVIRELAN_COM1..4: set "
                       "TOVIRELAN_COM1=COM12, then tovirelan (cmd), or $env:TOVIRELAN_COM1=\"COM12\"; "
                       ".\\tovirelan (PowerShell)"},
      {"\\\\.\\CNCA0", "map a device to a port: set TOVIRELAN_COM1=\\\\.\\CNCA0, then tovirelan "
                       "(cmd), or $env:TOVIRELAN_COM1=\"\\\\.\\CNCA0\"; .\\tovirelan (PowerShell)"},
      // Anything else: the example device.
      {"/X", "map a device to a port: " + kCom7},
      {"/COMX", "map a device to a port: " + kCom7},
      {"/COM7 fast", "map a device to a port: " + kCom7},
      {"/dev/ttyUSB0", "map a device to a port: " + kCom7},
      {"", "map a device to a port: " + kCom7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(PortMappingHint(c.tail), c.hint);
  }
  EXPECT_EQ(ExampleDevice(), "COM7");
  EXPECT_EQ(ReachPortHint(12), "to reach COM12: set TOVIRELAN_COM1=COM12, then tovirelan (cmd), or "
                               "$env:TOVIRELAN_COM1=\"COM12\"; .\\tovirelan (PowerShell)");
}

}  // namespace
}  // namespace tov
