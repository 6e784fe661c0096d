#include <windows.h>

#include <cctype>
#include <string>

#include "platform/runtime/utf16_win.h"
#include "platform/serial_port/com_device.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// The device name as UTF-16; a bare name such as "COM12" is the device
// namespace's \\.\COM12, which also reaches ports above COM9.
std::wstring DevicePath(const std::string& device) {
  std::wstring path = Utf16Of(device);
  if (path.find_first_of(L"\\/:") == std::wstring::npos) path = L"\\\\.\\" + path;
  return path;
}

// "COM" and its number (any case) at the start of word, after a "/" or
// the device namespace: "COM7" for "/com7", 0 when it is no port name.
int ComNumber(std::string_view word) {
  if (word.starts_with('/')) word.remove_prefix(1);
  if (word.starts_with(kDeviceNamespace)) word.remove_prefix(kDeviceNamespace.size());
  if (word.size() < 4 || word.size() > 6) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != "COM"[i]) return 0;
  int number = 0;
  for (const char c : word.substr(3)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

// How COM1 is mapped to device in both of the user's shells, and the
// program started on it (a port given on the command line would be COM1
// again, so none is).
std::string SetCommands(std::string_view device) {
  const std::string name(device);
  return "set TOVIRELAN_COM1=" + name + ", then tovirelan (cmd), or $env:TOVIRELAN_COM1=\"" + name +
         "\"; .\\tovirelan (PowerShell)";
}

}  // namespace

std::string UsualPortDevice(int port) { return "COM" + std::to_string(port); }

std::string_view ExampleDevice() { return "COM7"; }

std::string PortMappingHint(std::string_view tail) {
  const bool one_word = !tail.empty() && tail.find(' ') == std::string_view::npos;
  // The fixed command line reaches COM1 to COM4; a higher port the user
  // typed is the one to map.
  if (const int number = one_word ? ComNumber(tail) : 0; number > 4)
    return "COM5 and above are reached through TOVIRELAN_COM1..4: " +
           SetCommands("COM" + std::to_string(number));
  if (one_word && tail.starts_with(kDeviceNamespace))
    return "map a device to a port: " + SetCommands(tail);
  return "map a device to a port: " + SetCommands(ExampleDevice());
}

std::string ReachPortHint(int number) {
  const std::string port = "COM" + std::to_string(number);
  return "to reach " + port + ": " + SetCommands(port);
}

UserShells SystemShells() { return UserShells::kWindows; }

std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device) {
  return ComDevice::Open(DevicePath(device));
}

}  // namespace tov
