#include "platform/runtime/bounded_write.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ScopedNonBlocking::ScopedNonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
}

ScopedNonBlocking::~ScopedNonBlocking() {
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_);
}

std::size_t WriteWithin(int fd, const char* bytes, std::size_t length, int stall_ms) {
  const ScopedNonBlocking non_blocking(fd);
  std::size_t done = 0;
  long last_progress = NowMs();
  while (done < length) {
    const SysResult wrote = sys::Write(fd, bytes + done, length - done);
    if (wrote.value > 0) {
      done += static_cast<std::size_t>(wrote.value);
      last_progress = NowMs();
      continue;
    }
    if (wrote.ok() || (wrote.error != EAGAIN && wrote.error != EWOULDBLOCK)) break;
    if (last_progress + stall_ms <= NowMs()) break;
    // A poll of its own, not the main thread's wait (event_wait.h): the
    // crash handler calls this, where only async-signal-safe calls may be
    // made, and so does the terminal's give-back, whose reset bytes no
    // hook or handler may come between.
    pollfd room{fd, POLLOUT, 0};
    const SysResult ready = sys::Poll(&room, 1, [&] {
      const long left = last_progress + stall_ms - NowMs();
      return static_cast<int>(left > 0 ? left : 0);
    });
    if (!ready.ok()) break;
    if (ready.value > 0 && (room.revents & POLLOUT) == 0) break;  // hung up, or an error
  }
  return done;
}

bool PushToTerminal(int fd, const char* bytes, std::size_t length, int stall_ms) {
  const int saved_errno = errno;
  const bool taken = WriteWithin(fd, bytes, length, stall_ms) == length;
  if (!taken) {
    tcflush(fd, TCOFLUSH);
    const ScopedNonBlocking non_blocking(fd);
    if (write(fd, &kCancelSequence, 1) == 1) {
      std::size_t done = 0;
      while (done < length) {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
  }
  errno = saved_errno;
  return taken;
}

}  // namespace tov
