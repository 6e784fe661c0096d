/*
 * Carries a byte stream over non-blocking TCP sockets on Linux. ConnectTo tries one resolved
 * address and hands over an open descriptor, which its receiver must end with Close. SendSome and
 * ReceiveSome return at once; on kWouldBlock the caller sleeps in one of the waits and tries
 * again. A StopSignal is a pipe polled beside the socket, so another thread can end a connect or a
 * read wait. LastFailure reads the calling thread's errno, so it must come before another call
 * changes it.
 */
#include "platform/serial_port/tcp_socket.h"
#include "platform/serial_port/host_lookup.h"

#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tov::tcp {
namespace {

// Waits for the events on fd, or for the stop descriptor (-1: none); true
// when fd is ready, false on time-out or stop.
bool WaitReady(int fd, short events, int stop_fd, Clock::time_point deadline) {
  if (MillisecondsLeft(deadline) == 0) return false;
  pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  const SysResult n = sys::Poll(fds, stop_fd >= 0 ? 2 : 1, [&] { return MillisecondsLeft(deadline); });
  if (n.value <= 0) return false;
  // The stop wins even when fd is ready too.
  if (stop_fd >= 0 && fds[1].revents != 0) return false;
  // Also true for POLLERR or POLLHUP, so ready does not mean succeeded; ConnectTo asks SO_ERROR
  // for that reason.
  return fds[0].revents != 0;
}

void SetOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

// If the pipe cannot be made, both ends stay -1 and Usable() is false.
StopSignal::StopSignal() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

StopSignal::~StopSignal() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void StopSignal::Raise() {
  raised_ = true;
  const std::uint8_t stop = 1;
  // Nothing here reads the byte back, so the pipe stays readable and later waits on this signal
  // end at once too.
  if (write_ >= 0) sys::Write(write_, &stop, 1);
}

Socket ConnectTo(const addrinfo& address, const StopSignal& stop, Clock::time_point deadline,
                 int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return kNoSocket;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  // EINPROGRESS is the normal start of a non-blocking connect. An error still 0 beside kNoSocket
  // means the time ran out or the stop came.
  error = errno == EINPROGRESS ? 0 : errno;
  if (error == 0 && WaitReady(fd, POLLOUT, stop.WaitHandle(), deadline)) {
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) return fd;
  }
  ::close(fd);
  return kNoSocket;
}

void SetConnectionOptions(Socket socket) {
  SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
  // This one counts milliseconds, the keep-alive times below seconds: 5000 and 5 are both five
  // seconds.
  SetOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, 5000);
  SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, 5);
  SetOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, 2);
  SetOption(socket, IPPROTO_TCP, TCP_KEEPCNT, 3);
}

IoResult SendSome(Socket socket, std::span<const std::uint8_t> data, std::size_t& sent) {
  // Without MSG_NOSIGNAL, a send to a peer that has gone would raise SIGPIPE, which by default
  // ends the process. Fewer bytes than offered may be taken; sent says how many.
  const SysResult n = sys::Send(socket, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n.ok()) {
    sent = static_cast<std::size_t>(n.value);
    return IoResult::kDone;
  }
  return n.error == EAGAIN || n.error == EWOULDBLOCK ? IoResult::kWouldBlock : IoResult::kFailed;
}

IoResult ReceiveSome(Socket socket, std::span<std::uint8_t> buffer, std::size_t& got) {
  const SysResult n = sys::Receive(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n.value > 0) {
    got = static_cast<std::size_t>(n.value);
    return IoResult::kDone;
  }
  if (n.error == EAGAIN || n.error == EWOULDBLOCK) return IoResult::kWouldBlock;
  // Zero bytes without an error is the peer's orderly end, so buffer must not be empty: a
  // zero-length read would look the same.
  return n.ok() ? IoResult::kClosed : IoResult::kFailed;
}

std::string LastFailure() { return SocketErrorWords(errno); }

void WaitWritable(Socket socket, Clock::time_point deadline) {
  WaitReady(socket, POLLOUT, -1, deadline);
}

void WaitWritableOnMainThread(Socket socket, Clock::time_point deadline) {
  bool room = false;
  const EventWatch writable(socket, EventWatch::Ready::kOutput, [&room] { room = true; });
  while (!room && Clock::now() < deadline) WaitForEvent(deadline);
}

Readiness WaitReadable(Socket socket, const StopSignal& stop, int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {stop.WaitHandle(), POLLIN, 0}};
    const SysResult r = sys::Poll(fds, 2, timeout_ms);
    if (!r.ok()) return Readiness::kBroken;
    if (r.value == 0) return Readiness::kTimedOut;
    // Checked before the socket, so a steady flow of data cannot hold off the stop.
    if (fds[1].revents != 0) return Readiness::kStopped;
    if (fds[0].revents != 0) return Readiness::kReadable;
  }
}

void EndSending(Socket socket) { ::shutdown(socket, SHUT_WR); }
// The descriptor stays open until Close, while a poll sleeping on it wakes.
void EndBoth(Socket socket) { ::shutdown(socket, SHUT_RDWR); }
void Close(Socket socket) {
  if (socket >= 0) ::close(socket);
}

}  // namespace tov::tcp
