// TCP for the remote serial port on Windows (see tcp_socket.h), through
// Winsock. A socket is kept in tcp_socket.h's int: Winsock's handles are
// small kernel handle values, and the few this program holds fit it. The
// stop signal is a pair of connected loopback sockets, since WSAPoll
// watches sockets only.
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>

#include "platform/serial_port/tcp_socket.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/host_lookup.h"

namespace tov::tcp {
namespace {

// Winsock is started once, for the life of the process.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET Handle(int socket) { return static_cast<SOCKET>(socket); }
int Kept(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<int>(socket); }

void CloseHandleOf(int socket) {
  if (socket >= 0) ::closesocket(Handle(socket));
}

bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

// Waits for the events on socket, or for the stop socket (-1: none); true
// when socket is ready, false on time-out or stop.
bool WaitReady(int socket, short events, int stop_socket, Clock::time_point deadline) {
  const int left = MillisecondsLeft(deadline);
  if (left == 0) return false;
  WSAPOLLFD fds[2] = {{Handle(socket), events, 0}, {Handle(stop_socket), POLLRDNORM, 0}};
  const int n = ::WSAPoll(fds, stop_socket >= 0 ? 2 : 1, left);
  if (n <= 0) return false;
  if (stop_socket >= 0 && fds[1].revents != 0) return false;
  return fds[0].revents != 0;
}

void SetOption(SOCKET socket, int level, int name, DWORD value) {
  ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Two connected sockets on 127.0.0.1: what is sent on one makes the other
// readable.
bool LoopbackPair(SOCKET& read_end, SOCKET& write_end) {
  read_end = write_end = INVALID_SOCKET;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (ok) {
    write_end = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ok = write_end != INVALID_SOCKET &&
         ::connect(write_end, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  if (ok) {
    read_end = ::accept(listener, nullptr, nullptr);
    ok = read_end != INVALID_SOCKET && MakeNonBlocking(read_end);
  }
  ::closesocket(listener);
  if (!ok) {
    if (read_end != INVALID_SOCKET) ::closesocket(read_end);
    if (write_end != INVALID_SOCKET) ::closesocket(write_end);
    read_end = write_end = INVALID_SOCKET;
  }
  return ok;
}

}  // namespace

StopSignal::StopSignal() {
  SOCKET read_end, write_end;
  if (WinsockReady() && LoopbackPair(read_end, write_end)) {
    read_ = Kept(read_end);
    write_ = Kept(write_end);
  }
}

StopSignal::~StopSignal() {
  CloseHandleOf(read_);
  CloseHandleOf(write_);
}

void StopSignal::Raise() {
  raised_ = true;
  const char stop = 1;
  if (write_ >= 0) ::send(Handle(write_), &stop, 1, 0);
}

Socket ConnectTo(const addrinfo& address, const StopSignal& stop, Clock::time_point deadline,
                 int& error) {
  const SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return kNoSocket;
  }
  if (!MakeNonBlocking(s)) {
    error = ::WSAGetLastError();
  } else if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    return Kept(s);
  } else {
    error = ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : ::WSAGetLastError();
    if (error == 0 && WaitReady(Kept(s), POLLWRNORM, stop.WaitHandle(), deadline)) {
      int size = sizeof error;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = ::WSAGetLastError();
      if (error == 0) return Kept(s);
    }
  }
  ::closesocket(s);
  return kNoSocket;
}

void SetConnectionOptions(Socket socket) {
  SetOption(Handle(socket), IPPROTO_TCP, TCP_NODELAY, 1);
  // A peer that vanished: keep-alive probes after 5 s of silence.
  SetOption(Handle(socket), SOL_SOCKET, SO_KEEPALIVE, 1);
  tcp_keepalive keepalive{1, 5000, 2000};
  DWORD returned = 0;
  ::WSAIoctl(Handle(socket), SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0,
             &returned, nullptr, nullptr);
}

IoResult SendSome(Socket socket, std::span<const std::uint8_t> data, std::size_t& sent) {
  const int n = ::send(Handle(socket), reinterpret_cast<const char*>(data.data()),
                       static_cast<int>(data.size()), 0);
  if (n >= 0) {
    sent = static_cast<std::size_t>(n);
    return IoResult::kDone;
  }
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? IoResult::kWouldBlock : IoResult::kFailed;
}

IoResult ReceiveSome(Socket socket, std::span<std::uint8_t> buffer, std::size_t& got) {
  const int n = ::recv(Handle(socket), reinterpret_cast<char*>(buffer.data()),
                       static_cast<int>(buffer.size()), 0);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return IoResult::kDone;
  }
  if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return IoResult::kWouldBlock;
  return n == 0 ? IoResult::kClosed : IoResult::kFailed;
}

std::string LastFailure() { return SocketErrorWords(::WSAGetLastError()); }

void WaitWritable(Socket socket, Clock::time_point deadline) {
  WaitReady(socket, POLLWRNORM, -1, deadline);
}

// The main thread waits in its one wait, on an event that WSAEventSelect
// sets on FD_WRITE (and FD_CLOSE: a send then fails at once). FD_WRITE is
// an edge: it is recorded once there is room after a send failed with
// WSAEWOULDBLOCK, as the caller's last did; room that came before the event
// was attached is found by the look with WSAPoll after it. The selection
// makes the socket non-blocking, which it is already (Connect), and
// cancels another selection on it, of which there is none: the network
// thread waits with WSAPoll, which no selection disturbs. It is detached
// again (no events) before the wait is left.
// Without an event (none to be had, the selection refused) it looks again
// after a short wait.
void WaitWritableOnMainThread(Socket socket, Clock::time_point deadline) {
  const auto look_again = [deadline] {
    WaitForEvent(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
  };
  const WSAEVENT room_event = ::WSACreateEvent();
  if (room_event == WSA_INVALID_EVENT) return look_again();
  struct Selection {
    SOCKET socket;
    WSAEVENT event;
    ~Selection() {
      ::WSAEventSelect(socket, nullptr, 0);
      ::WSACloseEvent(event);
    }
  } const selection{Handle(socket), room_event};
  if (::WSAEventSelect(selection.socket, room_event, FD_WRITE | FD_CLOSE) != 0) return look_again();
  WSAPOLLFD look = {selection.socket, POLLWRNORM, 0};
  if (::WSAPoll(&look, 1, 0) != 0) return;  // room already, or an error the send will say
  bool room = false;
  const EventWatch writable(room_event, [&room] { room = true; });
  while (!room && Clock::now() < deadline) WaitForEvent(deadline);
}

Readiness WaitReadable(Socket socket, const StopSignal& stop, int timeout_ms) {
  for (;;) {
    WSAPOLLFD fds[2] = {{Handle(socket), POLLRDNORM, 0}, {Handle(stop.WaitHandle()), POLLRDNORM, 0}};
    const int ready = ::WSAPoll(fds, 2, timeout_ms);
    if (ready < 0) return Readiness::kBroken;
    if (ready == 0) return Readiness::kTimedOut;
    if (fds[1].revents != 0) return Readiness::kStopped;
    if (fds[0].revents != 0) return Readiness::kReadable;
  }
}

void EndSending(Socket socket) { ::shutdown(Handle(socket), SD_SEND); }
void EndBoth(Socket socket) { ::shutdown(Handle(socket), SD_BOTH); }
void Close(Socket socket) { CloseHandleOf(socket); }

}  // namespace tov::tcp
