#include "platform/runtime/event_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <utility>
#include <system_error>

#include "platform/runtime/process_end.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

std::atomic<bool> g_terminate{false};  // SIGTERM, SIGHUP or a hang-up
std::atomic<bool> g_interrupt{false};  // SIGINT
std::atomic<bool> g_resize{false};     // SIGWINCH
// The write end of the signal pipe, for the handler; -1 until installed.
std::atomic<int> g_signal_write{-1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// What each signal notes.
struct SignalNote {
  int signal;
  std::atomic<bool>* flag;
};
const std::array<SignalNote, 4> kSignalNotes = {{
    {SIGTERM, &g_terminate},
    {SIGHUP, &g_terminate},
    {SIGINT, &g_interrupt},
    {SIGWINCH, &g_resize},
}};

extern "C" void NoteSignal(int signal) {
  const int saved_errno = errno;
  for (const SignalNote& note : kSignalNotes)
    if (note.signal == signal) note.flag->store(true);
  const int fd = g_signal_write.load();
  const char byte = static_cast<char>(signal);
  if (fd >= 0 && write(fd, &byte, 1) < 0) {
    // A full pipe already wakes the wait; nothing else to do.
  }
  errno = saved_errno;
}

// The wake-up eventfd and the signal pipe, made on first use (at the
// latest by InstallSignalHandlers, before any handler can run).
struct WakeFds {
  int wake = -1;
  int signal_read = -1;
  int signal_write = -1;

  WakeFds() {
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) < 0)
      throw std::system_error(errno, std::generic_category(), "pipe2");
    signal_read = pipe_fds[0];
    signal_write = pipe_fds[1];
  }
};

WakeFds& Fds() {
  static WakeFds fds;
  return fds;
}

void Drain(int fd) {
  std::array<char, 64> bytes;
  while (read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

// The main thread's own receive path (SetReceiveSource).
struct ReceiveSource {
  int fd = -1;
  std::function<void()> take;
};

ReceiveSource& Source() {
  static ReceiveSource source;
  return source;
}

}  // namespace

void InstallSignalHandlers() {
  g_signal_write.store(Fds().signal_write);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // Blocking calls elsewhere (writes to the terminal, the serial device)
  // go on after a signal; the wait itself is never restarted by the system.
  action.sa_flags = SA_RESTART;
  for (const SignalNote& note : kSignalNotes) sigaction(note.signal, &action, nullptr);
}

void WakeMainThread() {
  const std::uint64_t one = 1;
  if (write(Fds().wake, &one, sizeof one) < 0) {
    // EAGAIN: the counter is full, so the main thread is woken anyway.
  }
}

void SetReceiveSource(int fd, std::function<void()> take) {
  Source() = {fd, std::move(take)};
}

bool WaitForEvent(int input_fd, std::optional<SteadyTime> deadline) {
  CheckTermination();
  WakeFds& fds = Fds();
  ReceiveSource& source = Source();
  // A negative descriptor is skipped by poll.
  std::array<pollfd, 4> watched{{{fds.wake, POLLIN, 0},
                                 {fds.signal_read, POLLIN, 0},
                                 {input_fd, POLLIN, 0},
                                 {source.fd, POLLIN, 0}}};

  // The time left is worked out again should the wait be repeated.
  const SysResult waited = Sys("ppoll", [&] {
    timespec timeout{};
    if (deadline) {
      const auto left = std::max(*deadline - std::chrono::steady_clock::now(),
                                 std::chrono::steady_clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return ppoll(watched.data(), watched.size(), deadline ? &timeout : nullptr, nullptr);
  });
  if (!waited.ok()) throw SystemError(waited);

  // An eventfd gives its whole count in one read.
  if (watched[0].revents != 0) {
    std::uint64_t count;
    if (read(fds.wake, &count, sizeof count) < 0) {
      // Already taken: nothing is lost, the wait has returned.
    }
  }
  if (watched[1].revents != 0) Drain(fds.signal_read);
  // What arrived at the receive source is taken here, on the main thread.
  if (watched[3].revents != 0 && source.take) source.take();
  // A hang-up with nothing left to read: the terminal is gone.
  const short input_events = watched[2].revents;
  if ((input_events & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (input_events & POLLIN) == 0)
    NoteHangUp();
  CheckTermination();
  return input_events != 0;
}

void CheckTermination() {
  // Thrown once: the end that it starts must not be cut short by a second.
  if (g_terminate.exchange(false)) throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}};
}

bool TakeInterruptSignal() { return g_interrupt.exchange(false); }

bool TakeResizeSignal() { return g_resize.exchange(false); }

void NoteHangUp() { g_terminate.store(true); }

}  // namespace tov
