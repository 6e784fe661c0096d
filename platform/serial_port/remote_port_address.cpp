// The rfc2217:// value of the port table (see remote_port_address.h).
#include "platform/serial_port/remote_port_address.h"

#include <algorithm>
#include <string>

namespace tov {
namespace {

// The longest name the name service takes (RFC 1035); a longer value is
// not a host, and it is not echoed whole.
constexpr std::size_t kMaxHostName = 253;

// Only the ASCII letters A to Z change, whatever the locale; any other byte comes back as it is,
// so the bytes of an "ü" fail both host character checks below.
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
  // Only the value is lowered, so kRemotePortScheme itself has to stay in lower case.
  for (std::size_t i = 0; i < kRemotePortScheme.size(); ++i)
    if (Lower(value[i]) != kRemotePortScheme[i]) return false;
  return true;
}

std::optional<RemotePortAddress> ParseRemotePort(std::string_view value, std::string* fault) {
  const auto refuse = [&](std::string why) -> std::optional<RemotePortAddress> {
    if (fault) *fault = "the value is not rfc2217://HOST:PORT: " + why;
    return std::nullopt;
  };
  // What a character that does not belong there makes of the value.
  const auto stray = [&](char c, const char* where) {
    if (c == ' ' || c == '\t') return refuse(std::string("a blank ") + where);
    if (c == '/' || c == '?' || c == '#') return refuse(std::string("a path or options ") + where);
    return refuse(std::string("the character '") + c + "' " + where);
  };
  if (!NamesRemotePort(value)) return refuse("no rfc2217:// at its start");
  std::string_view rest = value.substr(kRemotePortScheme.size());
  RemotePortAddress address;
  std::size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refuse("no ] after the IPv6 address");
    if (close == 1) return refuse("no address between [ and ]");
    address.host = std::string(rest.substr(1, close - 1));
    for (const char c : address.host)
      if (!IsAddress6Char(c)) return stray(c, "in the IPv6 address");
    // Both branches leave colon at the ':' before the port, which the cut for the digits relies
    // on.
    colon = close + 1;
    if (colon >= rest.size()) return refuse("no port (:PORT after the host)");
    if (rest[colon] != ':') return stray(rest[colon], "after the IPv6 address");
  } else {
    colon = rest.find(':');
    // Without a colon this is the whole rest, so "box/x" is refused for its path before the
    // missing port is noticed.
    const std::string_view host = rest.substr(0, colon);
    for (const char c : host)
      if (!IsHostChar(c)) return stray(c, "in the host");
    // "::1" has an empty host and a second colon and ends here; "fe80::1" has the host "fe80" and
    // is refused later, for the ':' in its port. With nothing after the scheme, colon + 1 wraps to
    // 0, the search finds nothing, and "no host" follows.
    if (host.empty() && rest.find(':', colon + 1) != std::string_view::npos)
      return refuse("an IPv6 address without its brackets ([ADDRESS]:PORT)");
    if (host.empty()) return refuse("no host");
    if (colon == std::string_view::npos) return refuse("no port (:PORT after the host)");
    address.host = std::string(host);
  }
  if (address.host.size() > kMaxHostName) return refuse("a host longer than 253 characters");
  const std::string_view digits = rest.substr(colon + 1);
  if (digits.empty()) return refuse("no port after the colon");
  for (const char c : digits)
    if (!IsDigit(c)) return stray(c, "in the port");
  // Leading zeros are part of a valid port ("07000" is 7000).
  const std::string_view number = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  unsigned long port = 0;
  // Six digits are enough to exceed 65535 and cannot overflow, however long the input. For "000"
  // number is empty, so port stays 0 and is refused below.
  for (const char c : number.substr(0, 6)) port = port * 10 + static_cast<unsigned>(c - '0');
  if (port < 1 || port > 65535 || number.size() > 5) {
    // A port of any length is echoed as a few digits.
    const std::string echo = digits.size() > 12 ? std::string(digits.substr(0, 11)) + "\u2026"
                                                : std::string(digits);
    return refuse("port " + echo + " (1 to 65535)");
  }
  // The range check above makes this narrowing lossless.
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

}  // namespace tov
