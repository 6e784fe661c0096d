#include "platform/serial_port/sysfs_serial_ports.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// The kinds in the order they are listed: what a user plugs in first.
constexpr std::array<std::string_view, 2> kUsbKinds = {"ttyUSB", "ttyACM"};

// How far up from a tty's device the USB device may stand (ttyUSB: port,
// interface, device; ttyACM: interface, device), and the hardware above
// the serial core's own port and controller devices.
constexpr int kLevelsUp = 4;

// The first line of an attribute file, without its line break; empty when
// it cannot be read.
// An attribute is one short line (a USB string is at most 126 characters
// of UTF-8), so one read of a page takes it whole.
std::string Attribute(const fs::path& file) {
  const SysResult opened = sys::Open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (!opened.ok()) return {};
  const FdGuard fd(static_cast<int>(opened.value));
  char buffer[4096];
  const SysResult got = sys::Read(fd.get(), buffer, sizeof buffer);
  if (!got.ok()) return {};
  std::string line(buffer, static_cast<std::size_t>(got.value));
  line.resize(std::min(line.size(), line.find('\n')));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool IsUsbKind(std::string_view name) {
  return std::any_of(kUsbKinds.begin(), kUsbKinds.end(), [&](std::string_view kind) {
    return name.starts_with(kind);
  });
}

// The serial core's UART type: 0 (or no such file) means no UART is there.
bool HasUart(const fs::path& tty) {
  const std::string type = Attribute(tty / "type");
  return !type.empty() && type.find_first_not_of('0') != std::string::npos;
}

// Where the name sorts: its group (ttyUSB, ttyACM, the rest), its letters,
// its number.
std::tuple<int, std::string, unsigned long> SortKey(const std::string& name) {
  int group = static_cast<int>(kUsbKinds.size());
  for (std::size_t i = 0; i < kUsbKinds.size(); ++i)
    if (name.starts_with(kUsbKinds[i])) group = static_cast<int>(i);
  const std::size_t digits = name.find_last_not_of("0123456789") + 1;
  unsigned long number = 0;
  if (digits < name.size() && name.size() - digits < 10) number = std::stoul(name.substr(digits));
  return {group, name.substr(0, digits), number};
}

// The USB device above a tty's device: the first directory up that has an
// idVendor, staying inside the root's sysfs.
void ReadUsbDevice(const fs::path& sys, const fs::path& device, ListedPort& listed) {
  std::error_code error;
  fs::path dir = fs::canonical(device, error);
  if (error) return;
  for (int up = 0; up < kLevelsUp && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
    const auto [end, unused] = std::mismatch(sys.begin(), sys.end(), dir.begin(), dir.end());
    if (end != sys.end()) return;  // left the root's sysfs
    const std::string vendor = Attribute(dir / "idVendor");
    if (vendor.empty()) continue;
    listed.usb_id = vendor + ":" + Attribute(dir / "idProduct");
    listed.serial = Attribute(dir / "serial");
    listed.product = Attribute(dir / "product");
    listed.manufacturer = Attribute(dir / "manufacturer");
    return;
  }
}

// The name of the link's target ("" when it is no link).
std::string LinkName(const fs::path& link) {
  std::error_code error;
  return fs::read_symlink(link, error).filename().string();
}

// The driver behind a tty's device. Since Linux 6.5 a serial core port's
// device sits on the serial-base bus (its drivers "port" and "ctrl"); the
// driver that tells the user something is the hardware's above them
// (serial8250, serial for a PnP port, ...).
std::string DriverName(const fs::path& device) {
  std::error_code error;
  fs::path dir = fs::canonical(device, error);
  if (error) return LinkName(device / "driver");
  for (int up = 0; up < kLevelsUp && dir.has_relative_path(); ++up, dir = dir.parent_path())
    if (LinkName(dir / "subsystem") != "serial-base") return LinkName(dir / "driver");
  return {};
}

// udev's /dev/serial/by-id/ link to the tty, by the name the link points at.
std::string ByIdName(const fs::path& by_id_dir, const std::string& name) {
  std::error_code error;
  std::vector<std::string> links;
  for (fs::directory_iterator it(by_id_dir, error), end; !error && it != end; it.increment(error)) {
    if (LinkName(it->path()) == name) links.push_back(it->path().filename().string());
  }
  if (links.empty()) return {};
  return "/dev/serial/by-id/" + *std::min_element(links.begin(), links.end());
}

// The file a path names under the root, its links followed as far as they
// lead (a mapping may name a by-id or by-path link, or a missing file).
fs::path Resolved(const std::string& root, const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(root + path), error);
  return error ? fs::path(root + path) : resolved;
}

}  // namespace

std::vector<ListedPort> SysfsSerialPorts(const std::string& root,
                                         const std::vector<PortMapping>& mappings) {
  const fs::path sys = Resolved(root, "/sys");
  const fs::path class_dir = root + "/sys/class/tty";
  std::vector<ListedPort> ports;
  std::error_code error;
  for (fs::directory_iterator it(class_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const fs::path device = it->path() / "device";
    std::error_code exists_error;
    if (!fs::exists(device, exists_error)) continue;  // virtual: no hardware
    if (!IsUsbKind(name) && !HasUart(it->path())) continue;
    ListedPort listed;
    listed.device = "/dev/" + name;
    listed.driver = DriverName(device);
    ReadUsbDevice(sys, device, listed);
    listed.by_id = ByIdName(root + "/dev/serial/by-id", name);
    ports.push_back(std::move(listed));
  }
  std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
    return SortKey(a.device.substr(5)) < SortKey(b.device.substr(5));
  });
  MarkMappedPorts(ports, mappings, [&](const std::string& value, const ListedPort& listed) {
    if (value == listed.device || (!listed.by_id.empty() && value == listed.by_id)) return true;
    return value.starts_with('/') && Resolved(root, value) == Resolved(root, listed.device);
  });
  return ports;
}

std::vector<PortMapping> SysfsMissingDevices(const std::string& root,
                                             const std::vector<PortMapping>& mappings) {
  std::vector<PortMapping> missing;
  for (const PortMapping& mapping : mappings) {
    if (!mapping.by_variable || !mapping.device.starts_with('/')) continue;
    std::error_code error;
    // Follows links: a by-id link of an adapter pulled out leads nowhere.
    if (!fs::exists(fs::path(root + mapping.device), error)) missing.push_back(mapping);
  }
  return missing;
}

}  // namespace tov
