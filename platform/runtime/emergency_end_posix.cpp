#include "platform/runtime/emergency_end.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/runtime/bounded_write.h"
#include "platform/runtime/sys_call.h"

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

// What the serial device registered, under the same rule: `modem_fd` is
// -1 while the settings are being replaced.
std::atomic<int> g_modem_fd{-1};
termios g_port_settings{};
bool g_port_settings_held = false;
// The remote port's socket and its line drops, set as the terminal's are.
std::atomic<int> g_remote_socket{-1};
std::array<char, kMaxEmergencyBytes> g_remote_drops{};
std::size_t g_remote_drops_length = 0;
// The thread that installed the handlers: the main thread.
pthread_t g_main_thread{};
// The main thread's signal mask before HoldOffCrashSignals.
sigset_t g_mask_before_hold_off{};
std::atomic<bool> g_given_back{false};
std::atomic<int> g_log_fd{-1};
std::atomic<long> g_log_utc_offset{0};
std::atomic<const PendingLogLines*> g_log_pending{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// The handlers found at installation, one per crash signal.
std::array<struct sigaction, kCrashSignals.size()> g_previous{};

// The alternate stack the handlers run on: the default stack may be the
// very thing that overflowed.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) std::array<char, kAltStackSize> g_alt_stack;

// The crash signals' names for the byte log's last line.
const char* CrashSignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "a signal";
  }
}

// Appends the decimal digits of value, at least `width` of them.
char* PutNumber(char* at, long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  while (n < width) digits[n++] = '0';
  while (n > 0) *at++ = digits[--n];
  return at;
}

char* PutText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

// "YYYY-MM-DD HH:MM:SS.mmm end (SIGSEGV, a crash)", with calls that are
// safe in a signal handler only (the civil date worked out by hand).
void WriteCrashLine(int signal) {
  const int fd = g_log_fd.load();
  if (fd < 0) return;
  if (const PendingLogLines* pending = g_log_pending.load()) {
    if (const std::size_t end = pending->end.load(); end > 0)
      WriteAll(fd, std::string_view(pending->data, end));
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + g_log_utc_offset.load();
  long long days = local / 86400;
  long long seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to year, month and day (the proleptic Gregorian
  // calendar in eras of 400 years).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;
  const long day = static_cast<long>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const long month = static_cast<long>(month_index < 10 ? month_index + 3 : month_index - 9);
  const long year = static_cast<long>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  char line[96];
  char* at = line;
  at = PutNumber(at, year, 4);
  *at++ = '-';
  at = PutNumber(at, month, 2);
  *at++ = '-';
  at = PutNumber(at, day, 2);
  *at++ = ' ';
  at = PutNumber(at, static_cast<long>(seconds / 3600), 2);
  *at++ = ':';
  at = PutNumber(at, static_cast<long>(seconds / 60 % 60), 2);
  *at++ = ':';
  at = PutNumber(at, static_cast<long>(seconds % 60), 2);
  *at++ = '.';
  at = PutNumber(at, now.tv_nsec / 1000000, 3);
  at = PutText(at, " end (");
  at = PutText(at, CrashSignalName(signal));
  at = PutText(at, ", a crash)\n");
  WriteAll(fd, std::string_view(line, static_cast<std::size_t>(at - line)));
}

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
  WriteCrashLine(signal);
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

void HoldModemLines(int fd, const termios* found) {
  g_modem_fd.store(-1);
  g_port_settings_held = found != nullptr;
  if (found != nullptr) g_port_settings = *found;
  g_modem_fd.store(fd);
}

void ReleaseModemLines(int fd) {
  int expected = fd;
  g_modem_fd.compare_exchange_strong(expected, -1);
}

void HoldRemoteLines(int socket, std::string_view drops) {
  g_remote_socket.store(-1);
  g_remote_drops_length = std::min(drops.size(), g_remote_drops.size());
  std::memcpy(g_remote_drops.data(), drops.data(), g_remote_drops_length);
  g_remote_socket.store(socket);
}

void ReleaseRemoteLines(int socket) {
  int expected = socket;
  g_remote_socket.compare_exchange_strong(expected, -1);
}

void HoldLogFile(int fd, long utc_offset_seconds, const PendingLogLines* pending) {
  g_log_fd.store(-1);
  g_log_utc_offset.store(utc_offset_seconds);
  g_log_pending.store(pending);
  g_log_fd.store(fd);
}

void ReleaseLogFile(int fd) {
  int expected = fd;
  if (g_log_fd.compare_exchange_strong(expected, -1)) g_log_pending.store(nullptr);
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
    if (g_port_settings_held) tcsetattr(modem, TCSANOW, &g_port_settings);
  }
  // Never waits: a few bytes fit unless the server has stopped reading.
  if (const int remote = g_remote_socket.load(); remote >= 0)
    send(remote, g_remote_drops.data(), g_remote_drops_length, MSG_DONTWAIT | MSG_NOSIGNAL);
  const int terminal = g_terminal_fd.load();
  if (terminal >= 0) {
    PushToTerminal(terminal, g_reset_bytes.data(), g_reset_length, kEndStallMs);
    // TCSANOW: a drain would wait on the very terminal that may not read.
    tcsetattr(terminal, TCSANOW, &g_terminal_modes);
  }
}

}  // namespace tov
