// Finding a USB serial adapter again by what it is and where it sits in the
// device tree, on a made-up sysfs laid out as Linux lays it out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port/usb_place.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBus = "pci0000:00/0000:00:02.0/usb1";

class FakeSysfs {
 public:
  FakeSysfs() {
    char dir_template[] = "/tmp/tov-sysfs-XXXXXX";
    if (::mkdtemp(dir_template) != nullptr) root_ = dir_template;
    fs::create_directories(root_ + "/class/tty");
  }
  ~FakeSysfs() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  // A tty whose device link leads to `device` (below devices/), as the
  // kernel makes it.
  void AddTty(const std::string& name, const std::string& device) {
    fs::create_directories(root_ + "/devices/" + device);
    fs::create_directories(root_ + "/class/tty/" + name);
    fs::create_symlink("../../../devices/" + device, root_ + "/class/tty/" + name + "/device");
  }
  // A USB serial adapter's port `name` on interface `interface` ("1.0") of
  // the USB device in `socket` ("1-1"); no serial number when `serial` is
  // empty. A new adapter in a socket replaces what the socket held.
  void AddAdapter(const std::string& name, const std::string& socket, const std::string& interface,
                  const std::string& product, const std::string& serial) {
    const std::string usb_device = std::string(kBus) + "/" + socket;
    AddTty(name, usb_device + "/" + socket + ":" + interface + "/" + name);
    const std::string dir = root_ + "/devices/" + usb_device;
    std::ofstream(dir + "/idVendor") << "0403\n";
    std::ofstream(dir + "/idProduct") << product << "\n";
    fs::remove(dir + "/serial");
    if (!serial.empty()) std::ofstream(dir + "/serial") << serial << "\n";
  }
  // Pulled out: its tty and its device go.
  void Unplug(const std::string& name, const std::string& socket) {
    Remove(name);
    fs::remove_all(root_ + "/devices/" + kBus + "/" + socket);
  }
  void AddTtyWithoutDevice(const std::string& name) {
    fs::create_directories(root_ + "/class/tty/" + name);
  }
  void Remove(const std::string& name) { fs::remove_all(root_ + "/class/tty/" + name); }
  const std::string& Root() const { return root_; }
  std::string Real(const std::string& device) const {
    return fs::canonical(root_ + "/devices/" + device);
  }

 private:
  std::string root_;
};

constexpr const char* kUsbInterface = "pci0000:00/0000:00:02.0/usb1/1-1/1-1:1.0";
constexpr const char* kOtherSocket = "pci0000:00/0000:00:02.0/usb1/1-2/1-2:1.0";

TEST(UsbPlace, AUsbTtysPlaceIsTheInterfaceItHangsOff) {
  FakeSysfs sysfs;
  sysfs.AddTty("ttyUSB0", std::string(kUsbInterface) + "/ttyUSB0");
  sysfs.AddTty("ttyACM0", kOtherSocket);
  sysfs.AddTty("ttyS0", "platform/serial8250/tty/ttyS0");
  sysfs.AddTtyWithoutDevice("tty1");
  const struct {
    const char* name;
    std::string place;
  } cases[] = {
      {"ttyUSB0", sysfs.Real(kUsbInterface)},  // a USB serial driver's port
      {"ttyACM0", sysfs.Real(kOtherSocket)},   // CDC-ACM: the interface itself
      {"ttyS0", ""},                           // a standard port: no USB place
      {"tty1", ""},                            // a virtual console: no device
      {"ttyUSB9", ""},                         // no such tty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UsbPlaceOfTty(sysfs.Root(), c.name), c.place);
  }
}

TEST(UsbPlace, AnAdapterIsWhatItsUsbDeviceSaysItIs) {
  FakeSysfs sysfs;
  sysfs.AddAdapter("ttyUSB0", "1-1", "1.0", "6001", "A600ABCD");
  sysfs.AddAdapter("ttyUSB1", "1-2", "1.1", "6010", "");
  const UsbAdapter with_serial = UsbAdapterOfTty(sysfs.Root(), "ttyUSB0");
  EXPECT_EQ(DescribeAdapter(with_serial), "0403:6001 serial A600ABCD");
  EXPECT_EQ(with_serial.interface, "1.0");
  EXPECT_EQ(with_serial.place, sysfs.Real(std::string(kBus) + "/1-1/1-1:1.0"));
  EXPECT_EQ(DescribeAdapter(UsbAdapterOfTty(sysfs.Root(), "ttyUSB1")), "0403:6010 at 1-2:1.1");
  sysfs.AddTty("ttyS0", "platform/serial8250/tty/ttyS0");
  EXPECT_EQ(UsbAdapterOfTty(sysfs.Root(), "ttyS0").place, "");
}

// The port's adapter, first opened as ttyUSB0 in socket 1-1, pulled out;
// then the machine as the case makes it.
TEST(UsbPlace, TheAdapterIsFoundByWhatItIsAndAnotherOneWithItsNameIsRefused) {
  struct Plugged {
    const char* name;
    const char* socket;
    const char* interface;
    const char* serial;
  };
  const struct {
    const char* what;
    const char* serial;  // the port's adapter's
    std::vector<Plugged> now;
    const char* tty;      // to open
    const char* refused;  // the reason's start, or empty
  } cases[] = {
      {"back in its socket under its old name", "A1", {{"ttyUSB0", "1-1", "1.0", "A1"}}, "ttyUSB0", ""},
      {"back in another socket under a new name (the old one still held)", "A1",
       {{"ttyUSB1", "1-2", "1.0", "A1"}}, "ttyUSB1", ""},
      {"another adapter of its kind took the name, the port's is out", "A1",
       {{"ttyUSB0", "1-2", "1.0", "B2"}}, "",
       "/dev/ttyUSB0 is now another device (0403:6001 serial B2); the port's adapter "
       "(0403:6001 serial A1) is not plugged in"},
      {"another adapter took the name, the port's is back elsewhere", "A1",
       {{"ttyUSB0", "1-2", "1.0", "B2"}, {"ttyUSB1", "1-3", "1.0", "A1"}}, "ttyUSB1", ""},
      {"a two-port adapter back: the port on the same interface", "A1",
       {{"ttyUSB2", "1-3", "1.0", "A1"}, {"ttyUSB3", "1-3", "1.1", "A1"}}, "ttyUSB2", ""},
      {"still out, nothing has its name", "A1", {{"ttyUSB1", "1-2", "1.0", "B2"}}, "", ""},
      {"without a serial number: back in its socket under a new name", "",
       {{"ttyUSB1", "1-1", "1.0", ""}}, "ttyUSB1", ""},
      {"without a serial number: one of its kind in another socket is another", "",
       {{"ttyUSB0", "1-2", "1.0", ""}}, "", "/dev/ttyUSB0 is now another device (0403:6001 at 1-2:1.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSysfs sysfs;
    sysfs.AddAdapter("ttyUSB0", "1-1", "1.0", "6001", c.serial);
    const UsbAdapter port = UsbAdapterOfTty(sysfs.Root(), "ttyUSB0");
    sysfs.Unplug("ttyUSB0", "1-1");
    std::string tty_now;  // what /dev/ttyUSB0 leads to
    for (const Plugged& p : c.now) {
      sysfs.AddAdapter(p.name, p.socket, p.interface, "6001", p.serial);
      if (std::string(p.name) == "ttyUSB0") tty_now = p.name;
    }
    const AdapterSearch found = FindAdapter(sysfs.Root(), port, tty_now, "/dev/ttyUSB0");
    EXPECT_EQ(found.tty, c.tty);
    EXPECT_TRUE(found.refused.starts_with(c.refused)) << found.refused;
    EXPECT_EQ(found.refused.empty(), std::string(c.refused).empty()) << found.refused;
  }
}

}  // namespace
}  // namespace tov
