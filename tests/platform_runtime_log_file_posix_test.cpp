// Opening the byte log's file: what each kind of path gives, and a path
// flipped between a file and a pseudo-terminal while it is opened, watched
// with inotify on the pseudo-terminal: no device is ever opened through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "fixtures/open_watch.h"
#include "platform/runtime/log_file.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using test::OpenWatch;

// A pseudo-terminal slave stands for a serial port: opening it is what
// must never happen.
struct PtySlave {
  int master = -1;
  std::string path;
  PtySlave() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~PtySlave() {
    if (master >= 0) close(master);
  }
};

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tovirelan-log-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    ASSERT_FALSE(pty.path.empty());
  }
  void TearDown() override { fs::remove_all(dir); }

  // The reason, or "" when the path was opened (and the file is closed).
  static std::string Outcome(const std::string& path) {
    std::variant<int, std::string> opened = OpenLogFile(path);
    if (auto* reason = std::get_if<std::string>(&opened)) return *reason;
    CloseLogFile(std::get<int>(opened));
    return "";
  }

  fs::path dir;
  PtySlave pty;
};

TEST_F(LogFileTest, ARegularFileIsOpenedAndNothingElseNorThroughALinkToNothing) {
  std::ofstream(dir / "there.log") << "old\n";
  fs::create_symlink(dir / "there.log", dir / "link.log");
  fs::create_symlink(dir / "made-through-the-link.log", dir / "dangling.log");
  fs::create_symlink(pty.path, dir / "port.log");
  const std::string kernel_file = "a file of the kernel (procfs, sysfs), not a log";
  const struct {
    std::string path;
    std::string outcome;  // "" for opened
  } cases[] = {
      {(dir / "there.log").string(), ""},
      {(dir / "link.log").string(), ""},
      {(dir / "new.log").string(), ""},
      {(dir / "dangling.log").string(), "a symbolic link to nothing (no file is made through it)"},
      {pty.path, "not a regular file"},
      {(dir / "port.log").string(), "not a regular file"},
      {"/proc/self/comm", kernel_file},
      {"/sys/kernel/profiling", kernel_file},
  };
  OpenWatch watch(pty.path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Outcome(c.path), c.outcome);
  }
  EXPECT_EQ(watch.Opens(), 0) << "the pseudo-terminal was opened";
  EXPECT_FALSE(fs::exists(dir / "made-through-the-link.log"));
  EXPECT_EQ(fs::status(dir / "new.log").permissions(), fs::perms(0600));
}

TEST_F(LogFileTest, APathFlippedBetweenAFileAndADeviceNeverOpensTheDevice) {
  const fs::path file = dir / "file.log";
  std::ofstream(file) << "";
  const fs::path link = dir / "run.log";
  fs::create_symlink(file, link);
  // Links made aside and renamed over the path: it always names one of
  // the two, flipping as fast as it can.
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (bool to_pty = true; !stop.load(); to_pty = !to_pty) {
      const fs::path aside = dir / "aside";
      fs::remove(aside);
      fs::create_symlink(to_pty ? fs::path(pty.path) : file, aside);
      fs::rename(aside, link);
    }
  });
  OpenWatch watch(pty.path);
  struct stat log_file {};
  ASSERT_EQ(stat(file.c_str(), &log_file), 0);
  int opened = 0;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::variant<int, std::string> got = OpenLogFile(link.string());
    if (auto* reason = std::get_if<std::string>(&got)) {
      ASSERT_EQ(*reason, "not a regular file");
      ++refused;
      continue;
    }
    struct stat info {};
    ASSERT_EQ(fstat(std::get<int>(got), &info), 0);
    EXPECT_EQ(info.st_ino, log_file.st_ino) << "a descriptor of something else than the file";
    CloseLogFile(std::get<int>(got));
    ++opened;
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(watch.Opens(), 0) << "the pseudo-terminal was opened through the log's path";
  // Both sides were met, or the race was not run at all.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tov
