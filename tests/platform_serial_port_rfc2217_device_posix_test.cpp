// The remote port against real RFC 2217 servers on 127.0.0.1: pyserial's
// PortManager over its loopback plug (the project's fixture) and Debian's
// ser2net in front of a pseudo-terminal; a server whose subnegotiation
// never ends; and the form of the port value.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/remote_port_servers.h"
#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/rfc2217_device.h"
#include "platform/serial_port/telnet_parser.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Rfc2217Server;

RemotePortAddress Local(int port) { return {"127.0.0.1", static_cast<std::uint16_t>(port)}; }

// What the receive path delivered, in order.
class Received {
 public:
  explicit Received(UartDevice& device) {
    device.StartReceiver([this](std::uint8_t byte, bool line_error) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.push_back(byte);
      errors_.push_back(line_error);
      changed_.notify_all();
      return false;
    });
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= count; });
  }
  std::vector<std::uint8_t> Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::vector<bool> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> bytes_;
  std::vector<bool> errors_;
};

std::vector<std::uint8_t> AllValues() {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint8_t>(i));
  return v;
}

TEST(RemotePortValue, TakesHostAndPortAndNothingElse) {
  const struct {
    std::string value;
    bool valid;
    std::string host;
    int port;
    const char* fault = "";  // what the reason says is wrong with it
  } cases[] = {
      {"rfc2217://127.0.0.1:7000", true, "127.0.0.1", 7000},
      {"RFC2217://bench-server.lab:1", true, "bench-server.lab", 1},
      {"rfc2217://[::1]:65535", true, "::1", 65535},
      {"rfc2217://localhost:07000", true, "localhost", 7000},
      {"rfc2217://localhost:0000007000", true, "localhost", 7000},
      {"rfc2217://localhost:00065535", true, "localhost", 65535},
      {"rfc2217://127.0.0.1:0000", false, "", 0, "port 0000 (1 to 65535)"},
      {"rfc2217://127.0.0.1:00065536", false, "", 0, "port 00065536 (1 to 65535)"},
      {"rfc2217://127.0.0.1:1234567890123", false, "", 0, "port 12345678901\u2026 (1 to 65535)"},
      {"rfc2217://" + std::string(254, 'h') + ":7000", false, "", 0,
       "a host longer than 253 characters"},
      {"rfc2217://" + std::string(253, 'h') + ":7000", true, std::string(253, 'h'), 7000},
      {"rfc2217://", false, "", 0, "no host"},
      {"rfc2217://127.0.0.1", false, "", 0, "no port (:PORT after the host)"},
      {"rfc2217://127.0.0.1:", false, "", 0, "no port after the colon"},
      {"rfc2217://:7000", false, "", 0, "no host"},
      {"rfc2217://127.0.0.1:0", false, "", 0, "port 0 (1 to 65535)"},
      {"rfc2217://127.0.0.1:65536", false, "", 0, "port 65536 (1 to 65535)"},
      {"rfc2217://127.0.0.1:123456", false, "", 0, "port 123456 (1 to 65535)"},
      {"rfc2217://127.0.0.1:-1", false, "", 0, "the character '-' in the port"},
      {"rfc2217://127.0.0.1: 7000", false, "", 0, "a blank in the port"},
      {"rfc2217://127.0.0.1 :7000", false, "", 0, "a blank in the host"},
      {"rfc2217:// 127.0.0.1:7000", false, "", 0, "a blank in the host"},
      {"rfc2217://127.0.0.1:7000 ", false, "", 0, "a blank in the port"},
      {"rfc2217://127.0.0.1:7000/", false, "", 0, "a path or options in the port"},
      {"rfc2217://127.0.0.1:7000?ign_set_control", false, "", 0, "a path or options in the port"},
      {"rfc2217://::1:7000", false, "", 0, "an IPv6 address without its brackets ([ADDRESS]:PORT)"},
      {"rfc2217://[]:7000", false, "", 0, "no address between [ and ]"},
      {"rfc2217://[::1]7000", false, "", 0, "the character '7' after the IPv6 address"},
      {"rfc2217://[::1:7000", false, "", 0, "no ] after the IPv6 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(NamesRemotePort(c.value));
    std::string fault;
    const auto address = ParseRemotePort(c.value, &fault);
    ASSERT_EQ(address.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*address, (RemotePortAddress{c.host, std::uint16_t(c.port)}));
    } else {
      EXPECT_EQ(fault, std::string("the value is not rfc2217://HOST:PORT: ") + c.fault);
    }
  }
  EXPECT_FALSE(NamesRemotePort("/dev/serial/by-id/usb-Test-if00"));
  EXPECT_FALSE(NamesRemotePort("loop"));
}

TEST(Rfc2217Device, SetsTheLineRaisesAndDropsTheModemLinesAndReadsCtsAndDsr) {
  Rfc2217Server server;
  auto device = Rfc2217Device::Open(Local(server.Port()));
  for (const char* event : {"client", "baudrate 1200", "bytesize 8", "parity N", "stopbits 1"})
    EXPECT_TRUE(server.WaitForEvent(event)) << event;
  device->SetModemControl(true, true);
  EXPECT_TRUE(server.WaitForEvent("dtr 1"));
  EXPECT_TRUE(server.WaitForEvent("rts 1"));
  // The loopback plug wires RTS to CTS and DTR to DSR.
  const ModemStatus up = device->ReadModemStatus();
  EXPECT_TRUE(up.cts);
  EXPECT_TRUE(up.dsr);
  device->Close(true);
  EXPECT_TRUE(server.WaitForEvent("dtr 0"));
  EXPECT_TRUE(server.WaitForEvent("rts 0"));
  EXPECT_TRUE(server.WaitForEvent("closed"));
}

TEST(Rfc2217Device, EveryByteValueGoesOutAndComesBack) {
  // By name (localhost), and by IPv6 address.
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6);
    Rfc2217Server server(ipv6 ? std::vector<std::string>{"--host", "::1"}
                              : std::vector<std::string>{});
    auto device = Rfc2217Device::Open({ipv6 ? "::1" : "localhost", std::uint16_t(server.Port())});
    Received received(*device);
    for (const std::uint8_t v : AllValues()) device->Transmit(v);
    ASSERT_TRUE(received.WaitFor(256)) << received.Bytes().size();
    EXPECT_EQ(received.Bytes(), AllValues());
    EXPECT_EQ(received.Errors(), std::vector<bool>(256, false));
    device->Close(true);
  }
}

TEST(Rfc2217Device, ALineErrorMarksTheByteThatFollowsIt) {
  // Framing error before byte 2, overrun before 4, break before 6; a
  // line state without an error bit (transmitter empty) before 8.
  Rfc2217Server server({"--inject", "2:0x08", "--inject", "4:0x02", "--inject", "6:0x10",
                        "--inject", "8:0x40"});
  auto device = Rfc2217Device::Open(Local(server.Port()));
  Received received(*device);
  for (std::uint8_t v = 1; v <= 9; ++v) device->Transmit(v);
  ASSERT_TRUE(received.WaitFor(9));
  EXPECT_EQ(received.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(received.Errors(),
            (std::vector<bool>{false, true, false, true, false, true, false, false, false}));
}

TEST(Rfc2217Device, KeepsTheLastReportedCtsAndDsr) {
  Rfc2217Server server({"--hold-cts-low"});
  auto device = Rfc2217Device::Open(Local(server.Port()));
  device->SetModemControl(true, true);
  ModemStatus status = device->ReadModemStatus();
  EXPECT_FALSE(status.cts);
  EXPECT_TRUE(status.dsr);
  server.Command("cts 1");
  const auto deadline = Clock::now() + 3s;
  while (!(status = device->ReadModemStatus()).cts && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(status.cts);
  EXPECT_TRUE(status.dsr);
}

TEST(Rfc2217Device, AServerReportingOnItsOwnScheduleIsWaitedForAfterTheLinesRise) {
  // This server answers no poll and reports the lines 1.5 s after they
  // were raised, later than the 1.15 s handshake time-out.
  Rfc2217Server server({"--late-modem-reports"});
  auto device = Rfc2217Device::Open(Local(server.Port()));
  device->SetModemControl(true, true);
  const ModemStatus status = device->ReadModemStatus();
  EXPECT_TRUE(status.cts);
  EXPECT_TRUE(status.dsr);
}

TEST(Rfc2217Device, AServerNotReachedOrWithoutTheComPortOptionIsNotPresent) {
  // Nothing listens.
  EXPECT_EQ(ErrorOf([&] { Rfc2217Device::Open(Local(test::FreeTcpPort())); }), 68);
  // A plain TCP echo: no Com Port option within its time-out.
  Rfc2217Server plain({"--plain"});
  const auto start = Clock::now();
  EXPECT_EQ(ErrorOf([&] { Rfc2217Device::Open(Local(plain.Port())); }), 68);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Rfc2217Device, ALostConnectionIsAHangUpAndAFailedSendIs57) {
  Rfc2217Server server;
  auto device = Rfc2217Device::Open(Local(server.Port()));
  device->SetModemControl(true, true);
  device->Transmit(0x41);
  server.Command("stop");
  const auto deadline = Clock::now() + 3s;
  while (!device->HungUp() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(device->HungUp());
  EXPECT_EQ(ErrorOf([&] { device->Transmit(0x42); }), 57);
  EXPECT_FALSE(device->ReadModemStatus().cts);
  device->Close(true);
  // Back on the same port: a new open carries on.
  server.Command("start");
  auto again = Rfc2217Device::Open(Local(server.Port()));
  Received received(*again);
  again->Transmit(0x43);
  ASSERT_TRUE(received.WaitFor(1)) << testing::PrintToString(server.Events());
  EXPECT_EQ(received.Bytes(), std::vector<std::uint8_t>{0x43});
}

// The server may ask the client to stop sending (flow control suspend):
// a byte then waits for its resume, and is 24 when none comes within 3 s.
TEST(Rfc2217Device, ABytePausedByTheServersFlowControlWaitsForItsResumeOrIs24) {
  const struct {
    bool resumed;
    int error;
  } cases[] = {{true, 0}, {false, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resumed);
    Rfc2217Server server;
    auto device = Rfc2217Device::Open(Local(server.Port()));
    Received received(*device);
    server.Command("flow suspend");
    std::this_thread::sleep_for(300ms);  // the notification reaches the device
    std::thread resume;
    if (c.resumed) resume = std::thread([&] {
      std::this_thread::sleep_for(500ms);
      server.Command("flow resume");
    });
    const auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { device->Transmit(0x41); }), c.error);
    const auto waited = Clock::now() - start;
    if (resume.joinable()) resume.join();
    if (c.resumed) {
      EXPECT_GE(waited, 400ms) << "the byte did not wait for the resume";
      ASSERT_TRUE(received.WaitFor(1));
      EXPECT_EQ(received.Bytes(), std::vector<std::uint8_t>{0x41});
    } else {
      EXPECT_FALSE(received.WaitFor(1, 300ms)) << "a byte went out while suspended";
    }
    device->Close(true);
  }
}

// The main thread's processor time so far.
Clock::duration ThreadCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// This process's connection to the port on 127.0.0.1 made to fill soon
// once the server stops reading: a small send buffer (the system's grows
// to megabytes) and the bytes corked into full segments (one-byte segments
// would trickle into the server's buffer for many seconds). False when no
// such connection is found.
bool MakeSendsFillSoon(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    const int bytes = 4096, off = 0, on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
  }
  return false;
}

// A server that stops reading: the byte that finds no room on the
// connection waits in the main thread's wait, which goes on serving the
// program meanwhile (the screen shown, a key's descriptor read, a resize
// noted, the server's bytes received), and is 57 once the server has taken
// nothing for 3 s.
TEST(Rfc2217Device, ASendTheServerTakesNothingOfWaitsInTheMainWaitAndIs57WithinTheBound) {
  InstallSignalHandlers();
  WaitForEvent(Clock::now());  // nothing left over from earlier tests
  TakeResizeSignal();
  Rfc2217Server server({"--small-window"});
  auto device = Rfc2217Device::Open(Local(server.Port()));
  Received received(*device);
  ASSERT_TRUE(MakeSendsFillSoon(server.Port()));
  server.Command("reading 0");
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_NONBLOCK | O_CLOEXEC), 0);
  bool key_taken = false;
  bool resized = false;
  std::optional<Clock::time_point> blocked;
  const EventWatch keyboard(keys[0], EventWatch::Ready::kInput, [&] {
    char key;
    key_taken = read(keys[0], &key, 1) == 1 || key_taken;
  });
  SetBeforeSleep([&] {
    if (blocked) return;
    // The first wait that sleeps is the send's: a key, a resize and a
    // byte from the server come while it waits.
    blocked = Clock::now();
    EXPECT_EQ(write(keys[1], "k", 1), 1);
    raise(SIGWINCH);
    server.Command("send 41");
  });
  SetAfterWake([&] { resized = TakeResizeSignal() || resized; });
  int error = 0;
  Clock::duration last_send{};
  for (int i = 0; i < 1000000 && error == 0; ++i) {
    const auto start = Clock::now();
    error = ErrorOf([&] { device->Transmit(0x55); });
    last_send = Clock::now() - start;
  }
  SetBeforeSleep({});
  SetAfterWake({});
  EXPECT_EQ(error, 57);
  ASSERT_TRUE(blocked) << "no send waited";
  EXPECT_GE(last_send, 2500ms);
  EXPECT_LT(last_send, 6s);
  EXPECT_EQ(device->HangUpReason(), "the server took no data for 3 s");
  EXPECT_TRUE(key_taken) << "the key was not read during the send's wait";
  EXPECT_TRUE(resized) << "the resize was not noted during the send's wait";
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline && !std::ranges::count(received.Bytes(), std::uint8_t{0x41}))
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(std::ranges::count(received.Bytes(), std::uint8_t{0x41}), 1)
      << "the server's byte did not arrive during the send's wait";
  device->Close(true);
  close(keys[0]);
  close(keys[1]);
}

// The close gives the server its time to take the last bytes and close
// (0.5 s at most; this one never closes, as it reads nothing), also when
// an end signal is pending: the close neither throws nor spins on it, and
// the end is thrown by the next wait after it.
TEST(Rfc2217Device, ACloseAgainstAServerThatNeverClosesIsBoundedAlsoThroughAnEnd) {
  InstallSignalHandlers();
  WaitForEvent(Clock::now());
  for (const bool end_pending : {false, true}) {
    SCOPED_TRACE(end_pending);
    Rfc2217Server server;
    auto device = Rfc2217Device::Open(Local(server.Port()));
    device->SetModemControl(true, true);
    server.Command("reading 0");
    if (end_pending) {
      ASSERT_EQ(raise(SIGTERM), 0);
    }
    const auto cpu_before = ThreadCpuTime();
    const auto start = Clock::now();
    EXPECT_FALSE(EndOf([&] { device->Close(true); })) << "the close was cut short";
    const auto waited = Clock::now() - start;
    const auto cpu = ThreadCpuTime() - cpu_before;
    EXPECT_GE(waited, 400ms) << "the server was not given its time";
    EXPECT_LT(waited, 3s);
    EXPECT_LT(cpu, waited / 2) << "the close spun";
    EXPECT_EQ(EndOf([] { WaitForEvent(Clock::now()); }).has_value(), end_pending);
  }
}

// How often this thread has given up the processor of its own accord: once
// per sleep that a wake-up ended.
long VoluntarySwitches() {
  std::ifstream status("/proc/self/task/" + std::to_string(gettid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
  return -1;
}

// A server that repeats the same modem state without end keeps the main
// thread asleep; a real change still wakes it.
TEST(Rfc2217Device, AModemStateStormDoesNotKeepTheMainThreadAwake) {
  InstallSignalHandlers();
  WaitForEvent(Clock::now());
  Rfc2217Server server;
  auto device = Rfc2217Device::Open(Local(server.Port()));
  device->SetModemControl(true, true);
  ASSERT_TRUE(device->ReadModemStatus().cts);
  server.Command("storm 1");
  const long before = VoluntarySwitches();
  const auto end = Clock::now() + 1s;
  while (Clock::now() < end) WaitForEvent(end);
  const long woken = VoluntarySwitches() - before;
  std::string stormed;
  ASSERT_TRUE(server.WaitForEvent("stormed", 5000ms, &stormed));
  EXPECT_GE(std::stol(stormed.substr(8)), 100000) << "the storm was too weak to tell";
  EXPECT_LT(woken, 50) << stormed;
  // CTS falls: that is news.
  server.Command("cts 0");
  const auto deadline = Clock::now() + 3s;
  while (device->ReadModemStatus().cts && Clock::now() < deadline) WaitForEvent(Clock::now() + 50ms);
  EXPECT_FALSE(device->ReadModemStatus().cts);
  device->Close(true);
}

// A subnegotiation past its bound (one that never ends, or one that ends
// far too late) would swallow everything after it: the server's DTR and
// RTS are dropped, the connection ends with the server's fault as the
// reason (57 at the next send), and no byte of it shows up as data.
TEST(Rfc2217Device, ASubnegotiationPastItsBoundDropsTheLinesAndEndsTheConnection) {
  const std::size_t past = telnet::TelnetParser::kMaxSubnegotiation + 1;
  const struct {
    const char* what;
    std::string head;
    std::size_t length;
    std::string tail;
  } cases[] = {
      {"a modem state that never ends", "raw ff fa 2c 6b", past, ""},
      {"another option's, ended", "raw ff fa 18", 8 * past, " ff f0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rfc2217Server server;
    auto device = Rfc2217Device::Open(Local(server.Port()));
    device->SetModemControl(true, true);
    ASSERT_TRUE(server.WaitForEvent("rts 1"));
    Received received(*device);
    server.Command("raw 41");
    ASSERT_TRUE(received.WaitFor(1));
    std::string runaway = c.head;
    for (std::size_t i = 0; i < c.length; ++i) runaway += " 61";
    server.Command(runaway + c.tail);
    EXPECT_TRUE(server.WaitForEvent("dtr 0"));
    EXPECT_TRUE(server.WaitForEvent("rts 0"));
    EXPECT_TRUE(server.WaitForEvent("closed"));
    // The hang-up follows the server's close, which the device reads.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!device->HungUp() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(device->HungUp());
    EXPECT_EQ(device->HangUpReason(),
              "the server broke the Telnet framing: a subnegotiation ran past 4096 bytes");
    EXPECT_EQ(received.Bytes(), std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(ErrorOf([&] { device->Transmit(0x42); }), 57);
    device->Close(true);
  }
}

TEST(Rfc2217Device, Ser2netSetsThePseudoTerminalAndCarriesEveryValue) {
  test::Ser2netServer server;
  auto device = Rfc2217Device::Open(Local(server.Port()));
  // The settings reached the device ser2net serves.
  const int slave = ::open(server.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  ::close(slave);
  EXPECT_EQ(::cfgetospeed(&t), B1200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);

  Received received(*device);
  for (const std::uint8_t v : AllValues()) device->Transmit(v);
  std::vector<std::uint8_t> out;
  const auto deadline = Clock::now() + 5s;
  while (out.size() < 256 && Clock::now() < deadline) {
    pollfd p{server.MasterFd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(server.MasterFd(), buffer, sizeof buffer);
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
  }
  EXPECT_EQ(out, AllValues());
  const std::vector<std::uint8_t> all = AllValues();
  ASSERT_EQ(::write(server.MasterFd(), all.data(), all.size()), 256);
  ASSERT_TRUE(received.WaitFor(256)) << received.Bytes().size();
  EXPECT_EQ(received.Bytes(), AllValues());

  // A pseudo-terminal has no modem lines.
  device->SetModemControl(true, true);
  const ModemStatus status = device->ReadModemStatus();
  EXPECT_FALSE(status.cts);
  EXPECT_FALSE(status.dsr);
  device->Close(true);
}

}  // namespace
}  // namespace tov
