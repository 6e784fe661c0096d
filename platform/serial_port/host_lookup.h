// The remote port's name look-up, connect and time-outs, the same on every
// system's sockets (tcp_socket_posix.cpp, tcp_socket_win.cpp).
//
// Resolve takes an address as it is written at once; a name is looked up
// on a thread of its own, left to finish by itself should the time-out or
// the stop come first, so a slow name server holds nobody.
//
// Connect (tcp_socket.h) tries the addresses a name has in turn, each
// with an equal share of the time still left (AttemptDeadline), so that one
// address that never answers leaves time for the next; every failure is
// kept in words for the user: "[::1]:4000: connection refused;
// 127.0.0.1:4000: timed out after 1.5 s".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_port/tcp_socket.h"

struct addrinfo;

namespace tov::tcp {

// The addresses of host (free them with freeaddrinfo), or nullptr when it
// is not found within timeout or the stop came first; `why` then says
// which ("the name look-up of box failed: Name or service not known").
addrinfo* Resolve(const std::string& host, std::uint16_t port, const StopSignal& stop,
                  Clock::duration timeout, std::string& why);

// Each system's: a non-blocking socket connected to `address` by
// `deadline`, or kNoSocket with `error` (0: no answer in time, or the stop).
Socket ConnectTo(const addrinfo& address, const StopSignal& stop, Clock::time_point deadline,
                 int& error);
// Each system's: single bytes sent at once, a vanished peer noticed.
void SetConnectionOptions(Socket socket);

// The deadline of the attempt at address `index` of `count`: an equal
// share of the time left until `deadline`.
Clock::time_point AttemptDeadline(Clock::time_point deadline, std::size_t index,
                                  std::size_t count);

// "127.0.0.1:4000", "[::1]:4000".
std::string AddressText(const addrinfo& address);

// One address's failure: "ADDRESS: connection refused", or with
// error 0 "ADDRESS: timed out after 1.5 s" (`took` the attempt's time).
std::string AttemptFailure(const addrinfo& address, int error, Clock::duration took);

// A socket error (errno, or Winsock's code) in a few words.
std::string SocketErrorWords(int error);

// Milliseconds until deadline, rounded up; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline);

}  // namespace tov::tcp
