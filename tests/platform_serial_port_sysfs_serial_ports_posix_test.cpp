// The serial devices as sysfs describes them, read from fake trees the
// tests build the way the kernel and udev lay them out: a USB adapter with
// its by-id link, a modem-class device, 8250 ports with and without a UART
// (behind the serial-base bus of Linux 6.5 on), virtual ttys, and none at
// all. Every device node in the trees is a regular file, and inotify
// watches that none of them is opened.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port/sysfs_serial_ports.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// A root directory with sys/ and dev/ as a machine has them.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/tovirelan-sysfs-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev");
  }
  ~FakeSysfs() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Root() const { return root_.string(); }

  // An attribute file under sys/.
  void Attribute(const std::string& path, const std::string& value) {
    fs::create_directories((root_ / "sys" / path).parent_path());
    std::ofstream(root_ / "sys" / path) << value << "\n";
  }
  // A relative link at sys/FROM to sys/TO, as sysfs makes them.
  void SysLink(const std::string& from, const std::string& to) {
    const fs::path link = root_ / "sys" / from;
    fs::create_directories(link.parent_path());
    fs::create_directories(root_ / "sys" / to);
    fs::create_directory_symlink(fs::relative(root_ / "sys" / to, link.parent_path()), link);
  }
  // The tty's class entry, its device directory DEVICE (under sys/devices/)
  // and the device node dev/NAME, a regular file.
  void Tty(const std::string& name, const std::string& device) {
    const std::string dir = "devices/" + device + "/tty/" + name;
    fs::create_directories(root_ / "sys" / dir);
    SysLink("class/tty/" + name, dir);
    if (!device.empty()) SysLink(dir + "/device", "devices/" + device);
    std::ofstream(root_ / "dev" / name) << "";
  }
  void Driver(const std::string& device, const std::string& driver_dir) {
    SysLink("devices/" + device + "/driver", driver_dir);
  }
  // udev's dev/serial/by-id/NAME -> ../../TTY.
  void ById(const std::string& name, const std::string& tty) {
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink("../../" + tty, root_ / "dev/serial/by-id" / name);
  }

  // An FTDI adapter on port 1-1: ttyUSB0 under its interface 1-1:1.0.
  void UsbAdapter() {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-1";
    Attribute("devices/" + usb + "/idVendor", "0403");
    Attribute("devices/" + usb + "/idProduct", "6001");
    Attribute("devices/" + usb + "/serial", "A5XK3RJT");
    Attribute("devices/" + usb + "/product", "FT232R USB UART");
    Attribute("devices/" + usb + "/manufacturer", "FTDI");
    const std::string port = usb + "/1-1:1.0/ttyUSB0";
    fs::create_directories(root_ / "sys/devices" / port);
    Tty("ttyUSB0", port);
    Driver(port, "bus/usb-serial/drivers/ftdi_sio");
    ById("usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0", "ttyUSB0");
  }
  // An Arduino-like modem-class device on port 1-2, without a serial number
  // or a manufacturer; its product string ends without a line break.
  void AcmDevice() {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
    Attribute("devices/" + usb + "/idVendor", "2341");
    Attribute("devices/" + usb + "/idProduct", "0043");
    std::ofstream(root_ / "sys/devices" / usb / "product") << "Arduino Uno";
    const std::string interface = usb + "/1-2:1.0";
    Tty("ttyACM0", interface);
    Driver(interface, "bus/usb/drivers/cdc_acm");
  }
  // An 8250 port of the PnP device 00:0N behind the serial-base bus; type
  // 0 when no UART answered.
  void Port8250(int n, int type) {
    const std::string pnp = "pnp0/00:0" + std::to_string(n);
    const std::string ctrl = pnp + "/00:0" + std::to_string(n) + ":0";
    const std::string port = ctrl + "/00:0" + std::to_string(n) + ":0.0";
    const std::string name = "ttyS" + std::to_string(n);
    Tty(name, port);
    Attribute("class/tty/" + name + "/type", std::to_string(type));
    Driver(pnp, "bus/pnp/drivers/serial");
    Driver(ctrl, "bus/serial-base/drivers/ctrl");
    Driver(port, "bus/serial-base/drivers/port");
    for (const std::string& d : {ctrl, port}) SysLink("devices/" + d + "/subsystem", "bus/serial-base");
    SysLink("devices/" + pnp + "/subsystem", "bus/pnp");
  }
  // A virtual console and the pty master: no device behind them.
  void VirtualTtys() {
    for (const char* name : {"tty0", "ptmx", "console"}) {
      fs::create_directories(root_ / "sys/devices/virtual/tty" / name);
      SysLink(std::string("class/tty/") + name, std::string("devices/virtual/tty/") + name);
      std::ofstream(root_ / "dev" / name) << "";
    }
  }

 private:
  fs::path root_;
};

// Counts the files opened in a directory while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Works() const { return fd_ >= 0; }
  // The names of the files (not directories) opened so far.
  std::vector<std::string> OpenedFiles() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0)
          opened_.push_back(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    return opened_;
  }

 private:
  int fd_;
  std::vector<std::string> opened_;
};

// A listed port as one comparable line.
std::string Describe(const ListedPort& p) {
  std::string line = p.device + " driver=" + p.driver + " usb=" + p.usb_id + " serial=" + p.serial +
                     " by-id=" + p.by_id;
  if (!p.product.empty() || !p.manufacturer.empty())
    line += " product=" + p.product + " manufacturer=" + p.manufacturer;
  for (const PortMapping& m : p.mapped)
    line += " COM" + std::to_string(m.port) + (m.by_variable ? "(variable)" : "(default)");
  return line;
}

std::vector<std::string> Listed(const FakeSysfs& tree, const std::vector<PortMapping>& mappings) {
  std::vector<std::string> lines;
  for (const ListedPort& p : SysfsSerialPorts(tree.Root(), mappings)) lines.push_back(Describe(p));
  return lines;
}

const std::vector<PortMapping> kUsualMappings = {
    {1, "/dev/ttyS0", false}, {2, "/dev/ttyS1", false}, {3, "/dev/ttyS2", false},
    {4, "/dev/ttyS3", false}};

TEST(SysfsSerialPorts, ListsTheDevicesWithHardwareAndWhatNamesThem) {
  FakeSysfs tree;
  tree.VirtualTtys();
  tree.Port8250(1, 0);  // made by the driver, no UART behind it
  tree.Port8250(0, 4);  // a 16550A
  tree.AcmDevice();
  tree.UsbAdapter();
  OpenWatch watch(tree.Root() + "/dev");
  ASSERT_TRUE(watch.Works());

  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
  EXPECT_EQ(Listed(tree, kUsualMappings),
            (std::vector<std::string>{
                "/dev/ttyUSB0 driver=ftdi_sio usb=0403:6001 serial=A5XK3RJT by-id=" + by_id +
                    " product=FT232R USB UART manufacturer=FTDI",
                "/dev/ttyACM0 driver=cdc_acm usb=2341:0043 serial= by-id= product=Arduino Uno "
                "manufacturer=",
                "/dev/ttyS0 driver=serial usb= serial= by-id= COM1(default)",
            }));

  // The adapter by its by-id link, the ACM device by path, the same 8250
  // port twice; loop, a remote port, an empty value and a missing path
  // name none of them.
  const std::vector<PortMapping> mapped = {{1, by_id, true},
                                           {2, "/dev/ttyS0", true},
                                           {3, "/dev/ttyACM0", true},
                                           {4, "/dev/ttyS0", false}};
  EXPECT_EQ(Listed(tree, mapped),
            (std::vector<std::string>{
                "/dev/ttyUSB0 driver=ftdi_sio usb=0403:6001 serial=A5XK3RJT by-id=" + by_id +
                    " product=FT232R USB UART manufacturer=FTDI COM1(variable)",
                "/dev/ttyACM0 driver=cdc_acm usb=2341:0043 serial= by-id= product=Arduino Uno "
                "manufacturer= COM3(variable)",
                "/dev/ttyS0 driver=serial usb= serial= by-id= COM2(variable) COM4(default)",
            }));
  const std::vector<PortMapping> unmapped = {{1, "loop", true},
                                             {2, "rfc2217://127.0.0.1:7000", true},
                                             {3, "", true},
                                             {4, "/dev/ttyUSB7", true}};
  for (const ListedPort& p : SysfsSerialPorts(tree.Root(), unmapped))
    EXPECT_TRUE(p.mapped.empty()) << Describe(p);

  // Nothing under dev/ was opened: not the nodes, not the by-id link's target.
  EXPECT_EQ(watch.OpenedFiles(), std::vector<std::string>{});
}

TEST(SysfsSerialPorts, AMappingThroughAnyLinkNamesTheDeviceItLeadsTo) {
  FakeSysfs tree;
  tree.UsbAdapter();
  // udev's by-path link, and a link of the user's own.
  std::filesystem::create_directories(tree.Root() + "/dev/serial/by-path");
  std::filesystem::create_symlink("../../ttyUSB0",
                                  tree.Root() + "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0");
  std::filesystem::create_symlink("ttyUSB0", tree.Root() + "/dev/bench-adapter");
  const std::vector<PortMapping> mappings = {
      {1, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true},
      {2, "/dev/bench-adapter", true},
      {3, "/dev/./ttyUSB0", true}};
  const std::vector<ListedPort> ports = SysfsSerialPorts(tree.Root(), mappings);
  ASSERT_EQ(ports.size(), 1u);
  ASSERT_EQ(ports[0].mapped.size(), 3u);
}

// A variable naming a path that leads to no file is reported missing,
// whether the path is a node, a by-id link left behind or a link of the
// user's; a present device, a default mapping and values that are no
// paths are not.
TEST(SysfsSerialPorts, AMappedPathThatLeadsNowhereIsMissing) {
  FakeSysfs tree;
  tree.UsbAdapter();
  tree.ById("usb-Prolific_gone-if00-port0", "ttyUSB3");
  std::filesystem::create_symlink("ttyUSB0", tree.Root() + "/dev/bench-adapter");
  const std::vector<PortMapping> mappings = {
      {1, "/dev/ttyUSB5", true},  {2, "/dev/serial/by-id/usb-Prolific_gone-if00-port0", true},
      {3, "/dev/bench-adapter", true}, {4, "/dev/ttyS3", false}, {1, "loop", true},
      {2, "rfc2217://127.0.0.1:7000", true}, {3, "", true}};
  std::vector<std::string> missing;
  for (const PortMapping& m : SysfsMissingDevices(tree.Root(), mappings))
    missing.push_back("COM" + std::to_string(m.port) + " " + m.device);
  EXPECT_EQ(missing, (std::vector<std::string>{
                         "COM1 /dev/ttyUSB5", "COM2 /dev/serial/by-id/usb-Prolific_gone-if00-port0"}));
}

TEST(SysfsSerialPorts, OrdersByKindThenByNumber) {
  FakeSysfs tree;
  for (int n : {10, 2, 1}) {
    const std::string name = "ttyUSB" + std::to_string(n);
    tree.Tty(name, "usb-serial/" + name);
  }
  for (const char* name : {"ttyS10", "ttyS2", "ttyAMA0"}) {
    tree.Tty(name, std::string("platform/") + name);
    tree.Attribute(std::string("class/tty/") + name + "/type", "1");
  }
  tree.Tty("ttyACM1", "usb-acm/ttyACM1");
  std::vector<std::string> devices;
  for (const ListedPort& p : SysfsSerialPorts(tree.Root(), {})) devices.push_back(p.device);
  EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                               "/dev/ttyACM1", "/dev/ttyAMA0", "/dev/ttyS2",
                                               "/dev/ttyS10"}));
}

TEST(SysfsSerialPorts, NoneWhereThereIsNoSerialHardware) {
  FakeSysfs only_virtual;
  only_virtual.VirtualTtys();
  only_virtual.Port8250(0, 0);
  EXPECT_TRUE(SysfsSerialPorts(only_virtual.Root(), kUsualMappings).empty());
  // A root without sysfs at all (a container): nothing, and no failure.
  FakeSysfs empty;
  std::filesystem::remove_all(empty.Root() + "/sys");
  EXPECT_TRUE(SysfsSerialPorts(empty.Root(), kUsualMappings).empty());
}

}  // namespace
}  // namespace tov
