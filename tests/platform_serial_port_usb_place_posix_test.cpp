// Finding a USB serial adapter again by its place in the device tree, on a
// made-up sysfs laid out as Linux lays it out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/serial_port/usb_place.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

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

TEST(UsbPlace, TheAdapterIsFoundAtItsPlaceUnderItsNewName) {
  FakeSysfs sysfs;
  sysfs.AddTty("ttyUSB0", std::string(kUsbInterface) + "/ttyUSB0");
  sysfs.AddTty("ttyACM0", kOtherSocket);
  const std::string place = UsbPlaceOfTty(sysfs.Root(), "ttyUSB0");
  ASSERT_FALSE(place.empty());
  // Pulled out and plugged in again while ttyUSB0 was held: ttyUSB1.
  sysfs.Remove("ttyUSB0");
  EXPECT_EQ(TtyAtUsbPlace(sysfs.Root(), place), "");
  sysfs.AddTty("ttyUSB1", std::string(kUsbInterface) + "/ttyUSB1");
  EXPECT_EQ(TtyAtUsbPlace(sysfs.Root(), place), "ttyUSB1");
  EXPECT_EQ(TtyAtUsbPlace(sysfs.Root(), ""), "");
  // Two ttys at one place (an adapter with two ports) name no one port.
  sysfs.AddTty("ttyUSB2", std::string(kUsbInterface) + "/ttyUSB2");
  EXPECT_EQ(TtyAtUsbPlace(sysfs.Root(), place), "");
}

}  // namespace
}  // namespace tov
