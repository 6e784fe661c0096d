// The system call wrapper: the outcome and the call's name, interrupted
// calls made again; writing a whole buffer; the descriptor guard.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

// A call that fails with the given errno values in turn (0: it succeeds
// and returns 7).
struct SysCase {
  const char* what;
  std::vector<int> errors;
  long value;
  int error;
  int calls;
};

const SysCase kSysCases[] = {
    {"succeeds at once", {0}, 7, 0, 1},
    {"fails at once", {EBADF}, -1, EBADF, 1},
    {"interrupted, then succeeds", {EINTR, EINTR, 0}, 7, 0, 3},
    {"interrupted, then fails", {EINTR, EAGAIN}, -1, EAGAIN, 2},
};

TEST(SysCallTest, KeepsTheOutcomeAndTheNameAndRepeatsInterruptedCalls) {
  for (const SysCase& c : kSysCases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    const SysResult r = Sys("fake", [&] {
      const int error = c.errors[static_cast<std::size_t>(calls++)];
      if (error == 0) return 7;
      errno = error;
      return -1;
    });
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.ok(), c.error == 0);
    EXPECT_STREQ(r.call, "fake");
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(SysCallTest, AFailedCallBecomesASystemErrorNamingIt) {
  const SysResult r = Sys("close", [] { return ::close(-1); });
  ASSERT_FALSE(r.ok());
  const std::system_error e = SystemError(r);
  EXPECT_EQ(e.code().value(), EBADF);
  EXPECT_NE(std::string(e.what()).find("close"), std::string::npos) << e.what();
}

TEST(SysCallTest, WriteAllWritesMoreThanAPipeHoldsAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Larger than the pipe's buffer, so that the writes come out short and
  // wait for the reader.
  const std::string sent(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  const SysResult r = WriteAll(fds[1], sent);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, static_cast<long>(sent.size()));
  EXPECT_EQ(got, sent);
}

TEST(SysCallTest, WriteAllReportsTheFailedWrite) {
  const SysResult r = WriteAll(-1, "abc");
  EXPECT_EQ(r.error, EBADF);
  EXPECT_EQ(r.value, 0);
  EXPECT_STREQ(r.call, "write");
}

TEST(SysCallTest, FdGuardClosesUnlessReleased) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  { FdGuard closed(fds[0]); }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  {
    FdGuard kept(fds[1]);
    EXPECT_EQ(kept.release(), fds[1]);
  }
  EXPECT_NE(::fcntl(fds[1], F_GETFD), -1);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tov
