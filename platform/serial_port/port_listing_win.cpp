// The system's serial ports on Windows: the values of the SERIALCOMM key,
// which every serial driver fills with its device name and the COM name it
// was given (\Device\Serial0 = COM1, \Device\VCP0 = COM7 ...), and beside
// each the name and manufacturer Device Manager shows for it, from SetupAPI
// ("USB Serial Port (COM7)", "FTDI"). Only the registry and SetupAPI are
// read; no port is opened.
//
// setupapi.dll is loaded here, for --list alone: it loads user32, after
// which Windows no longer tells a console program of log-off and
// shut-down, so the program must not import it.
#include <windows.h>
// After windows.h.
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/runtime/utf16_win.h"
#include "platform/serial_port/port_listing.h"

namespace tov {
namespace {

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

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

// The ports class of Device Manager ("Ports (COM & LPT)").
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The few SetupAPI calls --list makes, from the library loaded at run time.
struct SetupApi {
  HMODULE library = LoadLibraryExW(L"setupapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  template <class Function>
  Function* Get(const char* name) const {
    return library ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                   : nullptr;
  }
  decltype(&SetupDiGetClassDevsW) get_class_devs = Get<decltype(SetupDiGetClassDevsW)>("SetupDiGetClassDevsW");
  decltype(&SetupDiEnumDeviceInfo) enum_device = Get<decltype(SetupDiEnumDeviceInfo)>("SetupDiEnumDeviceInfo");
  decltype(&SetupDiOpenDevRegKey) open_key = Get<decltype(SetupDiOpenDevRegKey)>("SetupDiOpenDevRegKey");
  decltype(&SetupDiGetDeviceRegistryPropertyW) property =
      Get<decltype(SetupDiGetDeviceRegistryPropertyW)>("SetupDiGetDeviceRegistryPropertyW");
  decltype(&SetupDiDestroyDeviceInfoList) destroy =
      Get<decltype(SetupDiDestroyDeviceInfoList)>("SetupDiDestroyDeviceInfoList");
  bool Usable() const { return get_class_devs && enum_device && open_key && property && destroy; }
};

// A string value of a registry key; empty when it has none.
std::wstring StringValue(HKEY key, const wchar_t* name) {
  wchar_t data[256] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return std::wstring(data, wcsnlen(data, size / sizeof(wchar_t)));
}

std::string DeviceProperty(const SetupApi& api, HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD which) {
  wchar_t data[256] = {};
  DWORD type = 0;
  if (!api.property(devices, &device, which, &type, reinterpret_cast<BYTE*>(data),
                    sizeof data - sizeof(wchar_t), nullptr) ||
      type != REG_SZ)
    return {};
  return MultiByteOf(std::wstring_view(data, wcsnlen(data, 255)));
}

// Device Manager's name and manufacturer for each present port with a COM
// name, added to the port of that name.
void AddFriendlyNames(std::vector<ListedPort>& ports) {
  const SetupApi api;
  if (!api.Usable()) return;
  HDEVINFO devices = api.get_class_devs(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; api.enum_device(devices, index, &device); ++index) {
    HKEY key = api.open_key(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = ComName(MultiByteOf(StringValue(key, L"PortName")));
    RegCloseKey(key);
    for (ListedPort& listed : ports)
      if (!name.empty() && ComName(listed.device) == name) {
        listed.product = DeviceProperty(api, devices, device, SPDRP_FRIENDLYNAME);
        listed.manufacturer = DeviceProperty(api, devices, device, SPDRP_MFG);
      }
  }
  api.destroy(devices);
}

// A value that names a COM port by its number ("COM7", "\\.\COM12").
bool IsComName(const std::string& name) {
  return name.size() > 3 && name.starts_with("COM") &&
         name.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

PortList ListSerialPorts() {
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
      listed.device = MultiByteOf(com);
      listed.driver = MultiByteOf(std::wstring_view(name, name_length));
      ports.push_back(std::move(listed));
    }
    RegCloseKey(key);
  }
  std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
    return std::pair(ComNumber(a.device), a.device) < std::pair(ComNumber(b.device), b.device);
  });
  AddFriendlyNames(ports);
  const std::vector<PortMapping> mappings = CurrentPortMappings();
  const auto names = [](const std::string& value, const ListedPort& listed) {
    return ComName(value) == ComName(listed.device);
  };
  MarkMappedPorts(ports, mappings, names);
  PortList list{std::move(ports), {}};
  for (const PortMapping& mapping : mappings)
    if (mapping.by_variable && IsComName(ComName(mapping.device)) &&
        std::none_of(list.ports.begin(), list.ports.end(),
                     [&](const ListedPort& listed) { return names(mapping.device, listed); }))
      list.missing.push_back(mapping);
  return list;
}

}  // namespace tov
