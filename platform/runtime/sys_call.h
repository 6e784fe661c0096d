// System calls, each wrapped once.
//
// Sys runs one call and keeps what the caller needs to judge it: the value
// the call returned, the errno when it failed, and the call's name for a
// message. A call interrupted by a signal (EINTR) is made again here, and
// nowhere else: the callers see only its final outcome. A call whose
// arguments depend on the time left (a poll's timeout) computes them inside
// the lambda, so that the repeated call waits only for what is left. A call
// made without Sys is one that never waits, so that no signal interrupts it
// (a write to the wake-up eventfd, fcntl, tcsetattr with TCSANOW).
//
// The calls the platform makes more than once have a wrapper of their own
// here (namespace sys, Linux only): the tty device's, the sockets', the
// console memory's. FdGuard closes a descriptor on every path that does not
// hand it on. WriteAll writes a whole buffer across short writes; it is
// async-signal-safe (the crash path writes with it).
//
// Failures here are errno values; the layer above maps them to its run-time
// error numbers, or to a std::system_error through SystemError.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

namespace tov {

struct SysResult {
  long value = 0;         // what the call returned; -1 when it failed
  int error = 0;          // errno when it failed; 0 on success
  const char* call = "";  // the call's name, e.g. "ioctl"
  bool ok() const { return error == 0; }
};

// Runs call() until it does not fail with EINTR. call returns a negative
// value and sets errno on failure, as system calls do.
template <class Call>
SysResult Sys(const char* name, Call&& call) {
  for (;;) {
    const long value = static_cast<long>(call());
    if (value >= 0) return {value, 0, name};
    if (errno != EINTR) return {value, errno, name};
  }
}

// A failed call as an exception: errno and the call's name.
inline std::system_error SystemError(const SysResult& failed) {
  return std::system_error(failed.error, std::generic_category(), failed.call);
}

// Writes all of bytes to fd. value is the number of bytes written; error is
// set by the write that failed. A write that writes nothing ends it too
// (value then short of the size, error 0).
SysResult WriteAll(int fd, std::string_view bytes);

#if !defined(_WIN32)
}  // namespace tov

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tov::sys {

inline SysResult Open(const char* path, int flags) {
  return Sys("open", [&] { return ::open(path, flags); });
}
inline SysResult Stat(const char* path, struct stat& info) {
  return Sys("stat", [&] { return ::stat(path, &info); });
}
template <class Arg>
SysResult Ioctl(int fd, unsigned long request, Arg arg) {
  return Sys("ioctl", [&] { return ::ioctl(fd, request, arg); });
}
inline SysResult Flock(int fd, int operation) {
  return Sys("flock", [&] { return ::flock(fd, operation); });
}
inline SysResult GetAttributes(int fd, termios& settings) {
  return Sys("tcgetattr", [&] { return ::tcgetattr(fd, &settings); });
}
inline SysResult SetAttributes(int fd, const termios& settings) {
  return Sys("tcsetattr", [&] { return ::tcsetattr(fd, TCSANOW, &settings); });
}
inline SysResult Read(int fd, void* buffer, std::size_t size) {
  return Sys("read", [&] { return ::read(fd, buffer, size); });
}
inline SysResult Write(int fd, const void* buffer, std::size_t size) {
  return Sys("write", [&] { return ::write(fd, buffer, size); });
}
inline SysResult ReadAt(int fd, void* buffer, std::size_t size, off_t at) {
  return Sys("pread", [&] { return ::pread(fd, buffer, size, at); });
}
inline SysResult WriteAt(int fd, const void* buffer, std::size_t size, off_t at) {
  return Sys("pwrite", [&] { return ::pwrite(fd, buffer, size, at); });
}
// timeout_ms() is asked again when an interrupted poll is repeated.
template <class Timeout>
SysResult Poll(pollfd* fds, nfds_t count, Timeout timeout_ms) {
  return Sys("poll", [&] { return ::poll(fds, count, timeout_ms()); });
}
inline SysResult Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  return Sys("poll", [&] { return ::poll(fds, count, timeout_ms); });
}
inline SysResult Send(int socket, const void* data, std::size_t size, int flags) {
  return Sys("send", [&] { return ::send(socket, data, size, flags); });
}
inline SysResult Receive(int socket, void* buffer, std::size_t size, int flags) {
  return Sys("recv", [&] { return ::recv(socket, buffer, size, flags); });
}

}  // namespace tov::sys

namespace tov {
#endif

// Closes a descriptor unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard();
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace tov
