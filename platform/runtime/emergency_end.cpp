#include "platform/runtime/emergency_end.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/runtime/bounded_write.h"

namespace tov {
namespace {

// The signals whose default action is a core dump and that no clean end
// can follow: the process state may be broken.
constexpr std::array<int, 8> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGABRT, SIGTRAP, SIGSYS, SIGXFSZ};

// What the terminal registered. `terminal_fd` is -1 while nothing is held
// or while the rest is being replaced, so the handler never reads a half
// written registration.
std::atomic<int> g_terminal_fd{-1};
std::array<char, kMaxEmergencyBytes> g_reset_bytes{};
std::size_t g_reset_length = 0;
termios g_terminal_modes{};

std::atomic<int> g_modem_fd{-1};
// The thread that installed the handlers: the main thread.
pthread_t g_main_thread{};
// The main thread's signal mask before HoldOffCrashSignals.
sigset_t g_mask_before_hold_off{};
std::atomic<bool> g_given_back{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// The handlers found at installation, one per crash signal.
std::array<struct sigaction, kCrashSignals.size()> g_previous{};

// The alternate stack the handlers run on: the default stack may be the
// very thing that overflowed.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) std::array<char, kAltStackSize> g_alt_stack;

bool HasHandler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

extern "C" void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // si_code 0 or below: kill, sigqueue, tgkill (abort too), not a fault.
  const bool sent = info == nullptr || info->si_code <= 0;
  // Sent to the process and given to another thread: the main thread
  // handles it, where it cannot run beside a change of the terminal.
  if (sent && !pthread_equal(pthread_self(), g_main_thread)) {
    pthread_kill(g_main_thread, signal);
    errno = saved_errno;
    return;
  }
  EmergencyGiveBack();
  const auto index = static_cast<std::size_t>(
      std::find(kCrashSignals.begin(), kCrashSignals.end(), signal) - kCrashSignals.begin());
  if (!sent && index < g_previous.size() && HasHandler(g_previous[index])) {
    const struct sigaction previous = g_previous[index];
    // A sanitizer's handler: it reports the fault and ends the process.
    sigaction(signal, &previous, nullptr);
    errno = saved_errno;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal, info, context);
    } else {
      previous.sa_handler(signal);
    }
    return;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  // Blocked while this handler runs: it is delivered, with the default
  // action, as the handler returns (a fault would also come again).
  raise(signal);
  errno = saved_errno;
}

}  // namespace

void HoldTerminal(int fd, std::string_view reset_bytes, const termios& modes) {
  g_terminal_fd.store(-1);
  g_reset_length = std::min(reset_bytes.size(), g_reset_bytes.size());
  std::memcpy(g_reset_bytes.data(), reset_bytes.data(), g_reset_length);
  g_terminal_modes = modes;
  g_terminal_fd.store(fd);
}

void ReleaseTerminal() { g_terminal_fd.store(-1); }

void HoldModemLines(int fd) { g_modem_fd.store(fd); }

void ReleaseModemLines(int fd) {
  int expected = fd;
  g_modem_fd.compare_exchange_strong(expected, -1);
}

void HoldOffCrashSignals() {
  sigset_t crash;
  sigemptyset(&crash);
  for (const int signal : kCrashSignals) sigaddset(&crash, signal);
  pthread_sigmask(SIG_BLOCK, &crash, &g_mask_before_hold_off);
}

void TakeCrashSignalsAgain() { pthread_sigmask(SIG_SETMASK, &g_mask_before_hold_off, nullptr); }

void InstallCrashHandlers() {
  g_main_thread = pthread_self();
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack.data();
    alt.ss_size = g_alt_stack.size();
    sigaltstack(&alt, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    sigaction(kCrashSignals[i], &action, &g_previous[i]);
}

void EmergencyGiveBack() {
  if (g_given_back.exchange(true)) return;
  // The port first: a terminal that does not read may keep the writes
  // below waiting for their bound, and the peer must not see DTR meanwhile.
  const int modem = g_modem_fd.load();
  if (modem >= 0) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(modem, TIOCMBIC, &lines);
  }
  const int terminal = g_terminal_fd.load();
  if (terminal >= 0) {
    PushToTerminal(terminal, g_reset_bytes.data(), g_reset_length, kEndStallMs);
    // TCSANOW: a drain would wait on the very terminal that may not read.
    tcsetattr(terminal, TCSANOW, &g_terminal_modes);
  }
}

}  // namespace tov
