// The same through Winsock (see socket_api_posix.h): its errors are WSAE...,
// and getaddrinfo's words come in two widths.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#define TOV_SOCKET_ERROR(name) WSA##name

namespace tov::tcp {
inline std::string LookUpFailure(int status) { return ::gai_strerrorA(status); }
inline std::string OtherSocketError(int error) { return "socket error " + std::to_string(error); }
}  // namespace tov::tcp
