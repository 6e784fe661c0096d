// Waiting without spinning, on Linux (see event_wait.h): ppoll on the
// wake-up eventfd and the watches; the signal handlers, which write to the
// same eventfd (one descriptor less in every wait than a pipe of their own).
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
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/runtime/event_watches.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

std::atomic<bool> g_terminate{false};  // an end signal, or a hang-up
// What asked for the end first: the signal's number, or kTerminalHungUp.
constexpr int kTerminalHungUp = -1;
std::atomic<int> g_end_cause{0};
std::atomic<bool> g_interrupt{false};  // SIGINT
std::atomic<bool> g_resize{false};     // SIGWINCH
std::atomic<bool> g_suspend{false};    // SIGTSTP
std::atomic<bool> g_continue{false};   // SIGCONT
// The wake-up eventfd, for the handler; -1 until installed.
std::atomic<int> g_signal_write{-1};
// The real-time signals, which end the process by default too; read by
// the handler, so set before it is installed.
std::atomic<int> g_first_realtime{0};
std::atomic<int> g_last_realtime{-1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// What each signal notes. Every signal whose default action ends the
// process and after which a clean end is still possible takes the path of
// SIGTERM: the terminal and the port are given back in main. (The crash
// signals have their own path: emergency_end.h.) A signal from the second
// group that the process inherited ignored, or that a tool such as a
// profiler took before main, is left as it is.
struct SignalNote {
  int signal;
  std::atomic<bool>* flag;
  bool only_if_default;
};
const std::array<SignalNote, 16> kSignalNotes = {{
    {SIGTERM, &g_terminate, false},
    {SIGHUP, &g_terminate, false},
    {SIGINT, &g_interrupt, false},
    {SIGWINCH, &g_resize, false},
    {SIGQUIT, &g_terminate, true},
    {SIGUSR1, &g_terminate, true},
    {SIGUSR2, &g_terminate, true},
    {SIGALRM, &g_terminate, true},
    {SIGXCPU, &g_terminate, true},
    {SIGVTALRM, &g_terminate, true},
    {SIGPROF, &g_terminate, true},
    {SIGIO, &g_terminate, true},
    {SIGPWR, &g_terminate, true},
    {SIGSTKFLT, &g_terminate, true},
    {SIGTSTP, &g_suspend, true},
    {SIGCONT, &g_continue, false},
}};

void NoteEndCause(int cause) {
  int none = 0;
  g_end_cause.compare_exchange_strong(none, cause);
}

extern "C" void NoteSignal(int signal) {
  const int saved_errno = errno;
  bool ends = signal >= g_first_realtime.load() && signal <= g_last_realtime.load();
  for (const SignalNote& note : kSignalNotes)
    if (note.signal == signal) {
      note.flag->store(true);
      ends = ends || note.flag == &g_terminate;
    }
  if (ends) {
    NoteEndCause(signal);
    g_terminate.store(true);
  }
  const int fd = g_signal_write.load();
  const std::uint64_t one = 1;
  if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
    // A full counter already wakes the wait; nothing else to do.
  }
  errno = saved_errno;
}

bool IsDefault(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

// The wake-up eventfd, made on first use (at the latest by
// InstallSignalHandlers, before any handler can run): WakeMainThread and
// the signal handlers write to it.
struct WakeFds {
  int wake = -1;

  WakeFds() {
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
};

WakeFds& Fds() {
  static WakeFds fds;
  return fds;
}

// An eventfd gives its whole count in one read.
void Drain(int fd) {
  std::uint64_t count;
  if (read(fd, &count, sizeof count) < 0) {
    // Already taken: nothing is lost, the wait has returned.
  }
}

// WatchOutputOnce's descriptor; main thread only.
int g_output_watch = -1;

// What one wait works with: the watches, the descriptors polled, those
// found ready. Kept from one wait to the next, so that a wait allocates
// nothing once they have grown; a wait inside a handler or a hook takes
// the next set (and a deeper one lists of its own). Main thread only.
struct WaitLists {
  std::vector<EventWatch*> watches;
  std::vector<pollfd> watched;
  std::vector<EventWatch*> ready;
};
constexpr int kKeptLists = 3;
std::array<WaitLists, kKeptLists> g_kept_lists;
int g_wait_depth = 0;

class ListsOfThisWait {
 public:
  ListsOfThisWait() : depth_(g_wait_depth++) {}
  ~ListsOfThisWait() { --g_wait_depth; }
  ListsOfThisWait(const ListsOfThisWait&) = delete;
  ListsOfThisWait& operator=(const ListsOfThisWait&) = delete;
  WaitLists& Get() {
    return depth_ < kKeptLists ? g_kept_lists[static_cast<std::size_t>(depth_)] : own_;
  }

 private:
  int depth_;
  WaitLists own_;
};

}  // namespace

void InstallSignalHandlers() {
  g_signal_write.store(Fds().wake);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // Blocking calls elsewhere (writes to the terminal, the serial device)
  // go on after a signal; the wait itself is never restarted by the system.
  action.sa_flags = SA_RESTART;
  for (const SignalNote& note : kSignalNotes)
    if (!note.only_if_default || IsDefault(note.signal)) sigaction(note.signal, &action, nullptr);
  // The real-time signals the C library leaves to programs.
  g_first_realtime.store(SIGRTMIN);
  g_last_realtime.store(SIGRTMAX);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    if (IsDefault(signal)) sigaction(signal, &action, nullptr);
  // A write to a terminal that has gone fails with EPIPE or EIO instead,
  // which the terminal counts as a hang-up.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void WakeMainThread() {
  const std::uint64_t one = 1;
  if (write(Fds().wake, &one, sizeof one) < 0) {
    // EAGAIN: the counter is full, so the main thread is woken anyway.
  }
}

void WaitForEvent(std::optional<SteadyTime> deadline) {
  CheckTermination();
  const bool outer = event_watches::BeforeSleep(deadline);
  WakeFds& fds = Fds();
  ListsOfThisWait lists;
  WaitLists& l = lists.Get();
  std::vector<EventWatch*>& watches = l.watches;
  event_watches::Enabled(watches);
  // A negative descriptor is skipped by poll.
  std::vector<pollfd>& watched = l.watched;
  watched.assign({{fds.wake, POLLIN, 0}, {std::exchange(g_output_watch, -1), POLLOUT, 0}});
  for (const EventWatch* watch : watches)
    watched.push_back(
        {watch->Fd(), static_cast<short>(watch->What() == EventWatch::Ready::kInput ? POLLIN : POLLOUT), 0});

  // The time left is worked out again should the wait be repeated.
  const std::optional<SteadyTime> until = event_watches::SleepUntil(deadline, watches);
  const SysResult waited = Sys("ppoll", [&] {
    timespec timeout{};
    if (until) {
      const auto left = std::max(*until - std::chrono::steady_clock::now(),
                                 std::chrono::steady_clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return ppoll(watched.data(), watched.size(), until ? &timeout : nullptr, nullptr);
  });
  if (!waited.ok()) throw SystemError(waited);

  if (watched[0].revents != 0) Drain(fds.wake);
  std::vector<EventWatch*>& ready = l.ready;
  ready.clear();
  for (std::size_t i = 0; i < watches.size(); ++i)
    if (watched[i + 2].revents != 0) ready.push_back(watches[i]);
  event_watches::AfterWake(watches, ready, outer, watched[0].revents != 0);
  CheckTermination();
}

namespace {

// What ended the run, in the byte log's words.
std::string EndCauseName(int cause) {
  if (cause == kTerminalHungUp) return "the terminal hung up";
  if (cause >= SIGRTMIN && cause <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(cause - SIGRTMIN);
  if (const char* abbreviation = sigabbrev_np(cause)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(cause);
}

}  // namespace

// Not WaitForEvent: this wait serves a write to the terminal that is
// under way, inside the screen's update (often inside the before-sleep
// hook itself), where no handler may run and no end may be thrown; it ends
// only by room, its deadline or an end signal, and leaves what it saw to
// the next WaitForEvent.
bool WaitForOutput(int fd, SteadyTime deadline) {
  WakeFds& fds = Fds();
  bool drained = false;
  bool ready = false;
  while (!g_terminate.load()) {
    std::array<pollfd, 2> watched{{{fd, POLLOUT, 0}, {fds.wake, POLLIN, 0}}};
    if (deadline <= std::chrono::steady_clock::now()) break;
    // An end signal interrupts the poll and also wakes the eventfd, which
    // the repeated poll then finds ready.
    const SysResult polled = sys::Poll(watched.data(), watched.size(), [&] {
      const auto left = deadline - std::chrono::steady_clock::now();
      return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    });
    if (!polled.ok()) break;
    if (watched[0].revents != 0) {
      ready = true;
      break;
    }
    if (watched[1].revents != 0) {
      Drain(fds.wake);
      drained = true;
    }
  }
  // The wake-ups (a signal's, a receive thread's) were taken here: the
  // next wait is woken in their place, so it takes the notes they stood
  // for.
  if (drained) WakeMainThread();
  return ready;
}

void WatchOutputOnce(int fd) { g_output_watch = fd; }

void CheckTermination() {
  // Thrown once: the end that it starts must not be cut short by a second.
  if (!event_watches::EndHeldOff() && g_terminate.exchange(false))
    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}, EndCauseName(g_end_cause.load())};
}

bool TakeInterruptSignal() { return g_interrupt.exchange(false); }

// A signal's handler only notes it; the main thread ends the process.
void NoteEndComplete() {}

bool TakeResizeSignal() { return g_resize.exchange(false); }

bool TakeSuspendSignal() { return g_suspend.exchange(false); }

bool TakeContinueSignal() { return g_continue.exchange(false); }

void StopAsSuspended() {
  // The kernel throws SIGTSTP away in a process group that no shell of the
  // session looks after (a program started as a session's first process,
  // by a terminal emulator, say). Whoever asked for the stop there can
  // also continue it: SIGSTOP stops the process all the same.
  const pid_t parent = getppid();
  const bool shell_looks_after = getsid(parent) == getsid(0) && getpgid(parent) != getpgrp();
  if (!shell_looks_after) {
    raise(SIGSTOP);
    return;
  }
  // SIGTSTP with its default action stops the process (and the shell
  // sees it stopped by SIGTSTP); the handler comes back once continued.
  struct sigaction stop {};
  struct sigaction noted {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &noted);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &noted, nullptr);
}

void NoteHangUp() {
  NoteEndCause(kTerminalHungUp);
  g_terminate.store(true);
}

}  // namespace tov
