// The program's writes to its terminal (see terminal_output.h).
#include "platform/terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "platform/runtime/bounded_write.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

// The same terminal opened once more, non-blocking; -1 where it cannot be.
int OpenOwnDescription(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat ours {};
  struct stat theirs {};
  // The new descriptor is kept only if it is a character device with the same device number as fd;
  // otherwise it is closed and the constructor stays with fd itself.
  if (::fstat(own, &ours) == 0 && ::fstat(fd, &theirs) == 0 && S_ISCHR(ours.st_mode) &&
      ours.st_rdev == theirs.st_rdev)
    return own;
  ::close(own);
  return -1;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  if (const int own = OpenOwnDescription(fd); own >= 0) {
    fd_ = own;
    own_ = true;
  }
}

TerminalOutput::~TerminalOutput() {
  // A descriptor handed in by the caller stays open.
  if (own_) ::close(fd_);
}

bool TerminalOutput::Ready() const {
  pollfd room{fd_, POLLOUT, 0};
  // A timeout of 0 only looks, without waiting; a hang-up reported without POLLOUT counts as not
  // ready.
  return ::poll(&room, 1, 0) > 0 && (room.revents & POLLOUT) != 0;
}

bool TerminalOutput::Write(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (cut_short_ && !Ready()) return false;
  std::optional<ScopedNonBlocking> non_blocking;
  // Held outside the if, so the flag lasts for the whole loop.
  if (!own_) non_blocking.emplace(fd_);
  std::string with_cancel;
  if (cut_short_) {
    // Declared before the loop because bytes now views this string.
    with_cancel = std::string(1, kCancelSequence) + std::string(bytes);
    bytes = with_cancel;
  }
  using Clock = std::chrono::steady_clock;
  const auto stall = std::chrono::milliseconds(ending_ ? kEndStallMs : kStallMs);
  // The deadline runs from the last progress, not from the start: with a stall of 1000 ms, a
  // terminal taking one byte every 900 ms never reaches it.
  auto last_progress = Clock::now();
  while (!bytes.empty()) {
    const SysResult n = Sys("write", [&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n.value > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n.value));
      last_progress = Clock::now();
      // Even a partial write clears this; if the rest then stalls, it is set again below.
      cut_short_ = false;
      continue;
    }
    if (n.error == EAGAIN || n.error == EWOULDBLOCK) {
      if (WaitForOutput(fd_, last_progress + stall)) continue;
    } else if (n.error == EIO || n.error == EPIPE) {
      NoteHangUp();
    }
    cut_short_ = true;
    return false;
  }
  return true;
}

void TerminalOutput::Push(std::string_view bytes) {
  // A terminal that took nothing of the last write gets no second wait.
  const int stall = cut_short_ && !Ready() ? 0 : kEndStallMs;
  // Bypasses Write, so cut_short_ keeps its value and no CAN is added here.
  PushToTerminal(fd_, bytes.data(), bytes.size(), stall);
}

}  // namespace tov
