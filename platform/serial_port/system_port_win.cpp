#include <windows.h>

#include <string>

#include "platform/serial_port/com_device.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {

// The device name as UTF-16; a bare name such as "COM12" is the device
// namespace's \\.\COM12, which also reaches ports above COM9.
std::wstring DevicePath(const std::string& device) {
  std::wstring path(static_cast<std::size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, device.data(), static_cast<int>(device.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, device.data(), static_cast<int>(device.size()), path.data(),
                      static_cast<int>(path.size()));
  if (path.find_first_of(L"\\/:") == std::wstring::npos) path = L"\\\\.\\" + path;
  return path;
}

}  // namespace

std::string UsualPortDevice(int port) { return "\\\\.\\COM" + std::to_string(port); }

std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device) {
  return ComDevice::Open(DevicePath(device));
}

std::unique_ptr<UartDevice> OpenRemotePort(const RemotePortAddress& address) {
  return Rfc2217Device::Open(address);
}

}  // namespace tov
