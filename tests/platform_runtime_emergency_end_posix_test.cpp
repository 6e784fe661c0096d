// The emergency end of a crash: the terminal's reset bytes and modes come
// back, and the process still ends by the signal; a terminal that does not
// read gets them in place of what it did not read, in a bounded time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/runtime/emergency_end.h"

namespace tov {
namespace {

// A pseudo-terminal standing for the user's terminal.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
      slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // What the "program" wrote to its terminal so far.
  std::string Written() const {
    std::string out;
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

constexpr const char* kResetBytes = "\x1b[?1000l\x1b>\x1b[?25h\x1b[?1049l";

// In a child: raw modes on the terminal, what the emergency end needs
// registered (unless `hold` is false), then the signal.
int CrashWith(const Pty& pty, int signal, bool hold) {
  const pid_t pid = fork();
  if (pid != 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  termios shell{};
  tcgetattr(pty.slave, &shell);
  termios raw = shell;
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  HoldTerminal(pty.slave, kResetBytes, shell);
  if (!hold) ReleaseTerminal();
  // A pseudo-terminal has no modem lines: dropping them must not matter.
  HoldModemLines(pty.slave);
  InstallCrashHandlers();
  raise(signal);
  _exit(0);
}

TEST(EmergencyEnd, ACrashSignalGivesTheTerminalBackAndStillEndsByTheSignal) {
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.master, &before), 0);
    const int status = CrashWith(pty, signal, true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(pty.Written(), kResetBytes);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

TEST(EmergencyEnd, ATerminalThatDoesNotReadGetsItsResetBytesInPlaceOfTheRest) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // Screen updates nobody reads, until the terminal takes no more (the
  // kernel moves what waits on for a moment: it is filled again after).
  const int flags = fcntl(pty.slave, F_GETFL);
  fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
  // Raw, as the program's terminal is: output processing would stop at
  // less than raw writes still fit.
  termios raw{};
  tcgetattr(pty.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  std::size_t filled = 0;
  for (int round = 0; round < 3; ++round) {
    while (write(pty.slave, "x", 1) > 0) ++filled;
    usleep(50000);
  }
  fcntl(pty.slave, F_SETFL, flags);
  const auto start = std::chrono::steady_clock::now();
  const int status = CrashWith(pty, SIGSEGV, true);
  // The bound is a fraction of a second; this one holds on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // What the terminal reads once it reads again: the few updates it had
  // taken in already, CAN (which ends a sequence left half sent) and the
  // reset bytes.
  const std::string read_later = pty.Written();
  EXPECT_TRUE(read_later.ends_with(std::string("\x18") + kResetBytes));
  EXPECT_EQ(read_later.find_first_not_of('x'), read_later.size() - 1 - std::strlen(kResetBytes));
  // All but what the terminal's own input buffer had taken in (4 kB).
  EXPECT_LT(read_later.size(), filled / 2) << read_later.size() << " of " << filled;
}

TEST(EmergencyEnd, ATerminalGivenBackTheOrdinaryWayIsLeftAlone) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const int status = CrashWith(pty, SIGSEGV, false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(pty.Written(), "");
  termios after{};
  ASSERT_EQ(tcgetattr(pty.master, &after), 0);
  EXPECT_EQ(after.c_lflag & ICANON, 0u) << "the raw modes stay: nothing was registered";
}

// A remote port's connection gets its line drops before the terminal its
// reset bytes; a connection with no room left gets nothing, and the crash
// does not wait for it.
TEST(EmergencyEnd, ACrashSendsTheRemoteLineDropsWithoutWaiting) {
  const std::string drops = "\xff\xfa\x2c\x05\x09\xff\xf0\xff\xfa\x2c\x05\x0c\xff\xf0";
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "no room" : "room");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::size_t filled = 0;
    if (full) {
      fcntl(pair[0], F_SETFL, O_NONBLOCK);
      while (write(pair[0], "x", 1) == 1) ++filled;
      fcntl(pair[0], F_SETFL, 0);  // a blocking send would hang the crash
    }
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      termios modes{};
      tcgetattr(pty.slave, &modes);
      HoldTerminal(pty.slave, kResetBytes, modes);
      HoldRemoteLines(pair[0], drops);
      InstallCrashHandlers();
      raise(SIGABRT);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(pty.Written(), kResetBytes);
    close(pair[0]);
    std::string sent;
    char buffer[4096];
    for (ssize_t n; (n = read(pair[1], buffer, sizeof buffer)) > 0;) sent.append(buffer, n);
    close(pair[1]);
    EXPECT_EQ(sent, std::string(filled, 'x') + (full ? "" : drops));
  }
}

}  // namespace
}  // namespace tov
