// The byte log on a clock of its own: each event's line, the timestamp,
// appending to what was there, a new file's mode, what is refused, that
// nothing reaches the file before Flush, the lines gathered into one write
// per batch, and a crash that still writes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/byte_log.h"
#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

using namespace std::chrono_literals;

class ByteLogTest : public ::testing::Test {
 protected:
  ByteLogTest() {
    std::string name = (std::filesystem::temp_directory_path() / "tov-log-XXXXXX").string();
    dir = ::mkdtemp(name.data());
    path = (dir / "run.log").string();
  }
  ~ByteLogTest() override { std::filesystem::remove_all(dir); }
  std::string Contents() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir;
  std::string path;
  // 2026-12-24 01:02:03.004 UTC, one millisecond more for every line.
  std::chrono::system_clock::time_point now =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} + 1h + 2min + 3s + 4ms;
  ByteLog::Clock clock = [this] { return now += 1ms, now - 1ms; };
};

TEST_F(ByteLogTest, EachEventIsOneLineWithItsTimeToTheMillisecond) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  {
    ByteLog log(clock);
    ASSERT_EQ(log.Open(path), std::nullopt);
    log.PortOpened("COM2"_cp437, "/dev/serial/by-id/usb-\x1b[2J");
    log.Sent(0);
    log.Sent(255);
    log.Received(65, false);
    log.Received(7, true);
    log.ErrorShown(57, "Gerätefehler bei Ein- Ausgabe"_cp437, "");
    log.ErrorShown(69, "Komunikationspuffer-Überlauf"_cp437,
                   "3 bytes lost to a full receive buffer");
    // Nothing is written before the flush.
    EXPECT_EQ(Contents(), "");
    log.Flush();
    log.Ended(0, "Esc");
  }  // the destructor flushes the rest
  EXPECT_EQ(Contents(),
            "2026-12-24 01:02:03.004 open COM2 = /dev/serial/by-id/usb-?[2J\n"
            "2026-12-24 01:02:03.005 sent 0\n"
            "2026-12-24 01:02:03.006 sent 255\n"
            "2026-12-24 01:02:03.007 received 65\n"
            "2026-12-24 01:02:03.008 received 7 with a line error\n"
            "2026-12-24 01:02:03.009 error 57 Gerätefehler bei Ein- Ausgabe\n"
            "2026-12-24 01:02:03.010 error 69 Komunikationspuffer-Überlauf (3 bytes lost to a full "
            "receive buffer)\n"
            "2026-12-24 01:02:03.011 end (Esc), exit status 0\n");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ByteLogTest, LinesAreInTheOrderOfTheirTimesAndLostValuesAreOneLinePerRun) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Each event at the time given, whichever thread's record it is in.
  std::chrono::system_clock::time_point at = now;
  ByteLog log([&] { return at; });
  ASSERT_EQ(log.Open(path), std::nullopt);
  const auto event = [&](int ms, const std::function<void()>& record) {
    at = now + std::chrono::milliseconds(ms);
    record();
  };
  // The receive path's records and the main thread's, each in its order.
  event(0, [&] { log.Received(1, false); });
  event(5, [&] { log.Lost(); });
  event(6, [&] { log.Lost(); });
  event(7, [&] { log.Lost(); });
  event(8, [&] { log.Received(2, true); });
  event(3, [&] { log.ErrorShown(24, "Zeitüberschreitung am COM-Port"_cp437, ""); });
  event(9, [&] { log.Sent(5); });
  log.Flush();
  event(10, [&] { log.Lost(); });
  log.Flush();
  EXPECT_EQ(Contents(),
            "2026-12-24 01:02:03.004 received 1\n"
            "2026-12-24 01:02:03.007 error 24 Zeitüberschreitung am COM-Port\n"
            "2026-12-24 01:02:03.009 lost 3 values to a full receive buffer\n"
            "2026-12-24 01:02:03.012 received 2 with a line error\n"
            "2026-12-24 01:02:03.013 sent 5\n"
            "2026-12-24 01:02:03.014 lost 1 value to a full receive buffer\n");
  EXPECT_EQ(log.WriteFailure(), "");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ByteLogTest, GatheredLinesAreWrittenTogetherOnceTheOldestHasWaitedItsTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::chrono::system_clock::time_point at = now;
  ByteLog log([&] { return at; });
  ASSERT_EQ(log.Open(path), std::nullopt);
  log.Sent(1);
  log.Gather();
  at += ByteLog::kBatchAge - 1ms;
  log.Received(2, false);
  log.Gather();
  EXPECT_EQ(Contents(), "");
  at += 1ms;
  log.Gather();
  EXPECT_EQ(Contents(), "2026-12-24 01:02:03.004 sent 1\n2026-12-24 01:02:03.053 received 2\n");
  // A line that nothing follows is written by the log's own deadline in
  // the main thread's wait.
  log.Sent(3);
  log.Gather();
  EXPECT_EQ(Contents().find("sent 3"), std::string::npos);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (Contents().find("sent 3") == std::string::npos && std::chrono::steady_clock::now() < give_up)
    WaitForEvent(give_up);
  EXPECT_NE(Contents().find("2026-12-24 01:02:03.054 sent 3\n"), std::string::npos) << Contents();
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ByteLogTest, ABatchLargerThanItsRoomIsWrittenEarlyWithEveryLineInOrder) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::chrono::system_clock::time_point at = now;
  ByteLog log([&] { return at; });
  ASSERT_EQ(log.Open(path), std::nullopt);
  // 2,000 lines of 32 bytes at one moment: several times the room.
  for (int i = 0; i < 2000; ++i) log.Sent(static_cast<std::uint8_t>(i));
  log.Gather();
  const std::size_t early = Contents().size();
  EXPECT_GT(early, 0u);
  EXPECT_LT(early, 2000u * 32);
  log.Flush();
  std::istringstream lines(Contents());
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n)
    ASSERT_EQ(line, "2026-12-24 01:02:03.004 sent " + std::to_string(n % 256)) << n;
  EXPECT_EQ(n, 2000);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ByteLogTest, ACrashWritesTheGatheredLinesBeforeItsOwnLine) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EXIT(
      {
        ByteLog log(clock);
        if (log.Open(path)) std::_Exit(1);
        log.Sent(7);
        log.Received(8, true);
        log.Gather();
        InstallCrashHandlers();
        ::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  // The crash line has the real time; the two before it the log's clock.
  const std::string text = Contents();
  const std::string gathered =
      "2026-12-24 01:02:03.004 sent 7\n2026-12-24 01:02:03.005 received 8 with a line error\n";
  EXPECT_EQ(text.substr(0, gathered.size()), gathered);
  EXPECT_TRUE(text.ends_with(" end (SIGSEGV, a crash)\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ByteLogTest, IsAppendedToNeverTruncatedAndANewOneIsPrivate) {
  {
    ByteLog log(clock);
    ASSERT_EQ(log.Open(path), std::nullopt);
    log.Sent(1);
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // An existing log keeps its mode and its lines.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  {
    ByteLog log(clock);
    ASSERT_EQ(log.Open(path), std::nullopt);
    log.Sent(2);
  }
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const std::string text = Contents();
  EXPECT_NE(text.find(" sent 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" sent 2\n"), std::string::npos) << text;
  EXPECT_LT(text.find(" sent 1\n"), text.find(" sent 2\n"));
}

TEST_F(ByteLogTest, WhatCannotBeALogIsRefusedAndLogsNothing) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.string(), "not a regular file"},
      // A FIFO without a reader would block the open; it is never opened.
      {fifo, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {(dir / "missing" / "run.log").string(), "No such file or directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ByteLog log(clock);
    EXPECT_EQ(log.Open(c.path), std::optional<std::string>(c.reason));
    EXPECT_FALSE(log.IsOpen());
    log.Sent(1);
    log.Flush();
  }
}

}  // namespace
}  // namespace tov
