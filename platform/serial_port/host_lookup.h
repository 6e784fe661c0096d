// The remote port's name look-up and time-outs, the same on every system's
// sockets (tcp_socket_posix.cpp, tcp_socket_win.cpp).
//
// Resolve takes an address as it is written at once; a name is looked up
// on a thread of its own, left to finish by itself should the time-out or
// the stop come first, so a slow name server holds nobody.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port/tcp_socket.h"

struct addrinfo;

namespace tov::tcp {

// The addresses of host (free them with freeaddrinfo), or nullptr when it
// is not found within timeout or the stop came first.
addrinfo* Resolve(const std::string& host, std::uint16_t port, const StopSignal& stop,
                  Clock::duration timeout);

// Milliseconds until deadline, rounded up; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline);

}  // namespace tov::tcp
