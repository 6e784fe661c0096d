// The port table: which device stands behind COM1 to COM4, and what
// OpenPort makes of it. Every port used here is mapped to "loop", a
// pseudo-terminal or a missing path, never to a serial port of the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "fixtures/test_support.h"
#include "platform/serial_port/port_table.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {

// Sets (or unsets) TOVIRELAN_COMn for one scope.
class PortVariable : public ScopedEnv {
 public:
  PortVariable(int port, std::optional<std::string> value)
      : ScopedEnv("TOVIRELAN_COM" + std::to_string(port), std::move(value)) {}
};

// The machine's own port COMn, named only, never opened here.
std::string Usual(int n) { return UsualPortDevice(n + 1); }

TEST(PortTable, NamesTheDeviceFromTheEnvironmentOrTheUsualPort) {
  const struct {
    int port;
    std::optional<std::string> variable;
    std::string device;
  } cases[] = {
      {1, std::nullopt, Usual(0)},
      {2, std::nullopt, Usual(1)},
      {3, std::nullopt, Usual(2)},
      {4, std::nullopt, Usual(3)},
      {1, "/dev/serial/by-id/usb-adapter-port0", "/dev/serial/by-id/usb-adapter-port0"},
      {4, "loop", "loop"},
      {2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    PortVariable variable(c.port, c.variable);
    EXPECT_EQ(PortDevice(c.port), c.device);
  }
  EXPECT_EQ(PortDevice(0), "");
  EXPECT_EQ(PortDevice(5), "");
}

TEST(PortTable, OpenPortFindsTheLoopbackPlugAndRefusesPortsNotPresent) {
  {
    PortVariable loop(3, "loop");
    auto device = OpenPort(3);
    device->SetModemControl(true, false);
    EXPECT_TRUE(device->ReadModemStatus().dsr);
    EXPECT_FALSE(device->ReadModemStatus().cts);
    device->Close(true);
  }
  const struct {
    int port;
    std::string variable;
  } absent[] = {{1, ""},
                {2, "/nonexistent/tovirelan/ttyS9"},
                // Remote ports not well-formed: refused before anything is sent.
                {3, "rfc2217://"},
                {4, "rfc2217://127.0.0.1"},
                {1, "rfc2217://127.0.0.1:0"},
                {2, "rfc2217://127.0.0.1:65536"},
                {3, "rfc2217://127.0.0.1: 7000"}};
  for (const auto& c : absent) {
    SCOPED_TRACE(c.variable);
    PortVariable variable(c.port, c.variable);
    EXPECT_EQ(ErrorOf([&] { OpenPort(c.port); }), 68);
  }
}

TEST(PortTable, OpenPortOpensATerminalDeviceNamedInTheEnvironment) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  PortVariable variable(4, std::string(::ptsname(master)));
  auto device = OpenPort(4);
  ASSERT_NE(device, nullptr);
  device->Transmit(0x7E);
  std::uint8_t byte = 0;
  EXPECT_EQ(::read(master, &byte, 1), 1);
  EXPECT_EQ(byte, 0x7E);
  device->Close(true);
  ::close(master);
}

// The hint after "names no port": a lone device path is the one to map;
// anything else gets the example device.
TEST(PortTable, TheHintMapsTheDevicePathTheUserTyped) {
  const struct {
    const char* tail;
    std::string device;
  } cases[] = {
      {"/dev/test-adapter0", "/dev/test-adapter0"},
      {"/dev/serial/by-id/usb-Test-if00", "/dev/serial/by-id/usb-Test-if00"},
      {"/dev/test-adapter0 fast", std::string(ExampleDevice())},
      {"/com5", std::string(ExampleDevice())},
      {"", std::string(ExampleDevice())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(PortMappingHint(c.tail), "map a device to a port: TOVIRELAN_COM1=" + c.device + " tovirelan");
  }
  EXPECT_EQ(ExampleDevice(), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace tov
