// The rfc2217:// value of the port table: which values name a remote port
// and what host and port they name (the device: rfc2217_device.h). Apart
// from the device so that every system's port table reads the value the
// same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

inline constexpr std::string_view kRemotePortScheme = "rfc2217://";

struct RemotePortAddress {
  std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
  std::uint16_t port = 0;
  bool operator==(const RemotePortAddress&) const = default;
};

// True when the value starts with "rfc2217://" (in any case): it names a
// remote port, well-formed or not.
bool NamesRemotePort(std::string_view value);
// "rfc2217://HOST:PORT" with HOST a name, an IPv4 address or an IPv6 address
// in brackets (at most 253 characters), PORT 1 to 65535 (leading zeros
// allowed); nothing else (no blanks, no path, no
// options). nullopt when the value is not of that form; `fault` then says
// what is wrong with it ("... no port (:PORT after the host)").
std::optional<RemotePortAddress> ParseRemotePort(std::string_view value,
                                                 std::string* fault = nullptr);

}  // namespace tov
