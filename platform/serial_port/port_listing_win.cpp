// The system's serial ports on Windows: the values of the SERIALCOMM key,
// which every serial driver fills with its device name and the COM name it
// was given (\Device\Serial0 = COM1, \Device\VCP0 = COM7 ...). Only the
// registry is read; no port is opened.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/serial_port/port_listing.h"

namespace tov {
namespace {

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// A port's name as the port table may give it ("COM12", "\\.\COM12",
// "com12"), reduced to "COM12" for comparing.
std::string ComName(std::string_view device) {
  if (device.starts_with("\\\\.\\")) device.remove_prefix(4);
  std::string name(device);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// COM2 before COM10: by the number after "COM", then by name.
unsigned long ComNumber(const std::string& name) {
  const std::size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos || name.size() - digits > 9) return 0;
  return std::stoul(name.substr(digits));
}

}  // namespace

std::vector<ListedPort> ListSerialPorts() {
  std::vector<ListedPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD name_length = 256;
      wchar_t data[256] = {};
      DWORD data_size = sizeof data - sizeof(wchar_t);  // room for a terminating zero
      DWORD type = 0;
      const LONG result = RegEnumValueW(key, index, name, &name_length, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_size);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result != ERROR_SUCCESS || type != REG_SZ) continue;
      std::wstring_view com(data, data_size / sizeof(wchar_t));
      while (!com.empty() && com.back() == L'\0') com.remove_suffix(1);
      ListedPort listed;
      listed.device = Utf8(com);
      listed.driver = Utf8(std::wstring_view(name, name_length));
      ports.push_back(std::move(listed));
    }
    RegCloseKey(key);
  }
  std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
    return std::pair(ComNumber(a.device), a.device) < std::pair(ComNumber(b.device), b.device);
  });
  MarkMappedPorts(ports, CurrentPortMappings(), [](const std::string& value, const ListedPort& listed) {
    return ComName(value) == ComName(listed.device);
  });
  return ports;
}

}  // namespace tov
