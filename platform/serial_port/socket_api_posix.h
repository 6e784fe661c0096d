// What host_lookup.cpp, shared by both systems, needs of Linux's sockets:
// their headers, the name of a socket error, getaddrinfo's failure in words
// and the words for an error it does not know. socket_api_win.h is its twin;
// the build names the one it takes (TOV_SOCKET_API).
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <string>
#include <system_error>

#define TOV_SOCKET_ERROR(name) name

namespace tov::tcp {
inline std::string LookUpFailure(int status) { return ::gai_strerror(status); }
inline std::string OtherSocketError(int error) { return std::generic_category().message(error); }
}  // namespace tov::tcp
