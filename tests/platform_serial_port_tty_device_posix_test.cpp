// The termios serial device on a pseudo-terminal: the line settings it
// applies, the bytes it passes both ways, and what it refuses to open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_support.h"
#include "platform/serial_port/line_marking.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/tty_device.h"

namespace tov {
namespace {

// A pseudo-terminal: the device opens the slave, the test plays the peer on
// the master.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_path_ = ::ptsname(master_);
    // Held open by the test too, to read the settings the device applied.
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  // The far end goes away, as when a USB adapter is pulled out.
  void CloseMaster() {
    ::close(master_);
    master_ = -1;
  }
  const std::string& SlavePath() const { return slave_path_; }
  int SlaveFd() const { return slave_; }
  termios SlaveSettings() const {
    termios settings{};
    ::tcgetattr(slave_, &settings);
    return settings;
  }
  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the device sent, until count bytes came or 5 s passed.
  std::vector<std::uint8_t> Take(std::size_t count) {
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd in{master_, POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      std::uint8_t buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// Collects what the receive path delivers.
class Received {
 public:
  UartDevice::ReceiveHandler Handler() {
    return [this](std::uint8_t byte, bool line_error) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.push_back({byte, line_error});
      changed_.notify_all();
      return false;  // no main thread to wake here
    };
  }
  // The device's receive path runs in the main thread's waits.
  std::vector<MarkedByte> WaitFor(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Size() < count && std::chrono::steady_clock::now() < deadline)
      WaitForEvent(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MarkedByte> bytes_;
};

TEST(TtyDevice, AppliesTheFixedLineSettings) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  const termios t = pty.SlaveSettings();
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  const struct {
    const char* name;
    tcflag_t field;
    tcflag_t flag;
    bool on;
  } flags[] = {
      {"PARENB", t.c_cflag, PARENB, false},   {"CSTOPB", t.c_cflag, CSTOPB, false},
      {"CREAD", t.c_cflag, CREAD, true},      {"CLOCAL", t.c_cflag, CLOCAL, true},
      {"CRTSCTS", t.c_cflag, CRTSCTS, false}, {"IXON", t.c_iflag, IXON, false},
      {"IXOFF", t.c_iflag, IXOFF, false},     {"IXANY", t.c_iflag, IXANY, false},
      {"INPCK", t.c_iflag, INPCK, true},      {"PARMRK", t.c_iflag, PARMRK, true},
      {"IGNPAR", t.c_iflag, IGNPAR, false},   {"IGNBRK", t.c_iflag, IGNBRK, false},
      {"BRKINT", t.c_iflag, BRKINT, false},   {"ISTRIP", t.c_iflag, ISTRIP, false},
      {"ICRNL", t.c_iflag, ICRNL, false},     {"OPOST", t.c_oflag, OPOST, false},
      {"ICANON", t.c_lflag, ICANON, false},   {"ECHO", t.c_lflag, ECHO, false},
      {"ISIG", t.c_lflag, ISIG, false},       {"IEXTEN", t.c_lflag, IEXTEN, false},
  };
  for (const auto& f : flags) EXPECT_EQ((f.field & f.flag) != 0, f.on) << f.name;
  device->Close(true);
}

TEST(TtyDevice, PassesAllByteValuesBothWaysAndKeepsTheirBits) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  Received received;
  device->DiscardInput();
  device->StartReceiver(received.Handler());

  // Every value, then bytes that look like an error mark: the line
  // discipline doubles a real 0xFF, so they must come through as data.
  std::vector<std::uint8_t> sent;
  for (int v = 0; v < 256; ++v) sent.push_back(static_cast<std::uint8_t>(v));
  for (std::uint8_t v : {0xFF, 0x00, 0x41, 0xFF, 0xFF, 0xFF, 0x00, 0x00}) sent.push_back(v);
  pty.Send(sent);
  const std::vector<MarkedByte> got = received.WaitFor(sent.size());
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].byte, sent[i]) << "at " << i;
    EXPECT_FALSE(got[i].line_error) << "at " << i;
  }

  for (std::uint8_t v : sent) device->Transmit(v);
  EXPECT_EQ(pty.Take(sent.size()), sent);
  device->Close(true);
}

// Nobody reads the far end, so the driver's buffer fills and Transmit has
// to wait for room. Bytes that arrive meanwhile are taken in that wait, and
// once the far end reads again every byte goes out once and in order.
TEST(TtyDevice, AFullDriverBufferIsWaitedOutWhileBytesAreReceived) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  device->DiscardInput();
  std::atomic<std::size_t> transmitted{0};
  std::atomic<std::size_t> received_while_sending{0};
  std::vector<std::uint8_t> received;  // main thread only
  device->StartReceiver([&](std::uint8_t byte, bool) {
    received.push_back(byte);
    if (transmitted.load() < 1) return false;
    received_while_sending = transmitted.load();
    return false;
  });

  // Far more than a pseudo-terminal's buffer holds.
  constexpr std::size_t kCount = 200'000;
  std::vector<std::uint8_t> sent(kCount);
  for (std::size_t i = 0; i < kCount; ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> taken;
  std::thread far_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.Send({0x01, 0x02, 0x03});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received_while_sending.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    taken = pty.Take(kCount);
  });
  for (std::uint8_t v : sent) {
    device->Transmit(v);
    ++transmitted;
  }
  far_end.join();

  EXPECT_EQ(received, (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
  EXPECT_GT(received_while_sending.load(), 0u);
  EXPECT_LT(received_while_sending.load(), kCount) << "the buffer never filled";
  EXPECT_TRUE(taken == sent) << taken.size() << " of " << kCount << " bytes came out as sent";
  device->Close(true);
}

// A receiver that holds 4 bytes and counts the rest, as the channel's
// buffer does. Once it is full the device reads at its slow pace instead
// of at every byte; yet every byte is still taken (in the waits alone),
// CatchUp counts what has come at once, and with room again the bytes are
// stored in the order they came.
TEST(TtyDevice, AFullReceiverStillGetsEveryByteAndCatchUpCountsThemAtOnce) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  device->DiscardInput();
  std::vector<std::uint8_t> stored;  // main thread only
  std::size_t lost = 0;
  device->StartReceiver([&](std::uint8_t byte, bool) {
    if (stored.size() < 4) {
      stored.push_back(byte);
      return false;
    }
    ++lost;
    device->ReceiverFull();
    return false;
  });
  const auto send = [&](std::size_t count, std::uint8_t value) {
    pty.Send(std::vector<std::uint8_t>(count, value));
  };
  const auto wait_until_taken = [&](std::size_t total) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stored.size() + lost < total && std::chrono::steady_clock::now() < deadline)
      WaitForEvent(deadline);
    return stored.size() + lost;
  };

  send(1000, 1);
  EXPECT_EQ(wait_until_taken(1000), 1000u);
  // Bytes that come while it is full are read by the pace alone.
  send(500, 2);
  EXPECT_EQ(wait_until_taken(1500), 1500u);
  // No wait runs here: only CatchUp reads them.
  send(300, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  device->CatchUp();
  EXPECT_EQ(lost, 1796u);

  stored.clear();
  device->ReceiverHasRoom();
  pty.Send({7, 8, 9});
  EXPECT_EQ(wait_until_taken(1799), 1799u);
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{7, 8, 9}));
  device->Close(true);
}

TEST(TtyDevice, APseudoTerminalShowsNoModemLines) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  device->SetModemControl(true, true);
  const ModemStatus status = device->ReadModemStatus();
  EXPECT_FALSE(status.cts);
  EXPECT_FALSE(status.dsr);
  device->Close(true);
}

// The settings a port had before the program: 9600 baud, a cooked line
// with echo, HUPCL set.
termios UsersSettings(const Pty& pty) {
  termios t = pty.SlaveSettings();
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST;
  t.c_cflag |= HUPCL;
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(TtyDevice, TheSettingsFoundAreGivenBackAtTheClose) {
  // Closing without dropping the lines (a port held behind a dialog, opened
  // again at once) keeps HUPCL off, which would drop DTR and RTS at the
  // last close; the next open of the device gives back what the first found.
  const struct {
    const char* what;
    std::vector<bool> closes;  // drop_lines of each close, one open before each
  } cases[] = {
      {"closed", {true}},
      {"held, then opened again and closed", {false, true}},
      {"held twice", {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios users = UsersSettings(pty);
    ASSERT_EQ(::tcsetattr(pty.SlaveFd(), TCSANOW, &users), 0);
    for (const bool drop_lines : c.closes) {
      auto device = TtyDevice::Open(pty.SlavePath());
      const termios applied = pty.SlaveSettings();
      EXPECT_EQ(cfgetospeed(&applied), static_cast<speed_t>(B1200));
      device->Close(drop_lines);
      termios expected = users;
      if (!drop_lines) expected.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
      EXPECT_TRUE(SameSettings(pty.SlaveSettings(), expected)) << "after a close with drop_lines "
                                                               << drop_lines;
    }
  }
}

TEST(TtyDevice, AHangUpIsReportedOnceAndTheDeviceThenRefusesToSend) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  Received received;
  std::mutex mutex;
  std::condition_variable changed;
  int hang_ups = 0;
  device->StartReceiver(received.Handler(), [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++hang_ups;
    changed.notify_all();
  });
  // What came before the hang-up is still delivered.
  pty.Send({1, 2, 3});
  ASSERT_EQ(received.WaitFor(3).size(), 3u);
  EXPECT_FALSE(device->HungUp());
  pty.CloseMaster();
  // The receive path runs in the main thread's waits.
  const auto hung_up = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return hang_ups > 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!hung_up() && std::chrono::steady_clock::now() < deadline)
    WaitForEvent(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  EXPECT_TRUE(device->HungUp());
  EXPECT_EQ(ErrorOf([&] { device->Transmit(0x41); }), 57);
  EXPECT_EQ(device->ReadModemStatus().cts, false);
  // Later waits do not report it again.
  for (int n = 0; n < 3; ++n)
    WaitForEvent(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hang_ups, 1);
  }
  device->Close(true);
}

TEST(TtyDevice, AHangUpBeforeTheReceivePathRunsIsSeenAndTheDeviceLetGo) {
  // A port held behind a dialog (the open's handshake failed) is watched
  // too: its far end closing is seen in the next wait, and its descriptor
  // is closed then, not at the next open.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  int lost = 0;
  device->WhenLost([&] { ++lost; });
  pty.Send({1, 2, 3});  // thrown away, as the open throws it away
  WaitForEvent(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  EXPECT_FALSE(device->HungUp());
  const auto links_to_port = [&] {
    int links = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // "/dev/pts/N (deleted)" once the far end has gone.
      const std::string target = std::filesystem::read_symlink(fd.path(), error);
      if (target == pty.SlavePath() || target == pty.SlavePath() + " (deleted)") ++links;
    }
    return links;
  };
  const int held = links_to_port();
  pty.CloseMaster();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!device->HungUp() && std::chrono::steady_clock::now() < deadline)
    WaitForEvent(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  EXPECT_TRUE(device->HungUp());
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(links_to_port(), held - 1) << "the dead device is still open";
  EXPECT_EQ(ErrorOf([&] { device->Transmit(0x41); }), 57);
  device->Close(true);
}

TEST(TtyDevice, APortIsHeldExclusivelyUntilItIsClosed) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto device = TtyDevice::Open(pty.SlavePath());
  EXPECT_EQ(ErrorOf([&] { TtyDevice::Open(pty.SlavePath()); }), 55);
  device->Close(true);
  EXPECT_EQ(ErrorOf([&] { TtyDevice::Open(pty.SlavePath())->Close(true); }), 0);
}

TEST(TtyDevice, WhatIsNoTerminalDeviceIsNotPresentAndIsLeftUntouched) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tov-tty-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "port";
  { std::ofstream(file) << "contents"; }
  const auto written = std::filesystem::last_write_time(file);

  for (const std::string& path :
       {file.string(), (dir / "missing").string(), dir.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ErrorOf([&] { TtyDevice::Open(path); }), 68);
  }
  std::ifstream in(file);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "contents");
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::filesystem::remove_all(dir);
}

TEST(TtyDevice, TheProgramsOwnTerminalIsNotAPortAndIsLeftUntouched) {
  // A pseudo-terminal as this process's standard input, then as its
  // standard error (standard output carries the test's report). The
  // end-to-end tests try /dev/tty and standard output.
  for (int own : {STDIN_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(own);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios before = pty.SlaveSettings();
    const int saved = ::dup(own);
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ::dup2(slave, own);
    const int error = ErrorOf([&] { TtyDevice::Open(pty.SlavePath()); });
    ::dup2(saved, own);
    ::close(saved);
    ::close(slave);
    EXPECT_EQ(error, 68);
    const termios after = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

// As an ordinary user (nobody, with no groups; the suite often runs as
// root, which may open any device): a port its group may use is refused
// with 70, and the reason names the group that would grant it.
TEST(TtyDevice, AnUnreadablePortIsAccessRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  constexpr gid_t kDialout = 20;
  // An ordinary user running the suite cannot give the port to dialout:
  // no one may open it then.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, kDialout), 0);
  }
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), as_root ? 0660 : 0), 0);
  const std::string reason_file = std::filesystem::temp_directory_path() /
                                  ("tty-device-reason-" + std::to_string(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(1);
    int number = 0;
    try {
      TtyDevice::Open(pty.SlavePath());
    } catch (const RunTimeError& e) {
      number = e.number;
      std::ofstream(reason_file) << e.reason;
    }
    ::_exit(number);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string reason;
  std::getline(std::ifstream(reason_file), reason);
  std::filesystem::remove(reason_file);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
  if (as_root) {
    EXPECT_EQ(reason, "Permission denied; the user is not in the group dialout");
  }
}

}  // namespace
}  // namespace tov
