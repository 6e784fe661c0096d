// The rfc2217:// value of the port table: which values name a remote port
// and what host and port they name (see rfc2217_device.h). Apart from the
// device so that every system's port table reads the value the same way.
#include <algorithm>
#include <string>

#include "platform/serial_port/rfc2217_device.h"

namespace tov {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHostChar(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '.' || c == '-' || c == '_';
}
bool IsAddress6Char(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.';
}

}  // namespace

bool NamesRemotePort(std::string_view value) {
  if (value.size() < kRemotePortScheme.size()) return false;
  for (std::size_t i = 0; i < kRemotePortScheme.size(); ++i)
    if (Lower(value[i]) != kRemotePortScheme[i]) return false;
  return true;
}

std::optional<RemotePortAddress> ParseRemotePort(std::string_view value) {
  if (!NamesRemotePort(value)) return std::nullopt;
  std::string_view rest = value.substr(kRemotePortScheme.size());
  RemotePortAddress address;
  std::size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    address.host = std::string(rest.substr(1, close - 1));
    if (!std::all_of(address.host.begin(), address.host.end(), IsAddress6Char)) return std::nullopt;
    colon = close + 1;
    if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;
  } else {
    colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    address.host = std::string(rest.substr(0, colon));
    if (!std::all_of(address.host.begin(), address.host.end(), IsHostChar)) return std::nullopt;
  }
  const std::string_view digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), IsDigit))
    return std::nullopt;
  unsigned port = 0;
  for (const char c : digits) port = port * 10 + static_cast<unsigned>(c - '0');
  if (port < 1 || port > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

}  // namespace tov
