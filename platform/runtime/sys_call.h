// System calls, each wrapped once.
//
// Sys runs one call and keeps what the caller needs to judge it: the value
// the call returned, the errno when it failed, and the call's name for a
// message. A call interrupted by a signal (EINTR) is made again here, and
// nowhere else: the callers see only its final outcome. A call whose
// arguments depend on the time left (a poll's timeout) computes them inside
// the lambda, so that the repeated call waits only for what is left.
//
// FdGuard closes a descriptor on every path that does not hand it on.
// WriteAll writes a whole buffer across short writes.
//
// Failures here are errno values; the layer above maps them to its run-time
// error numbers, or to a std::system_error through SystemError.
#pragma once

#include <cerrno>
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
