/*
 * Boots a small Linux guest in QEMU and lets tests run shell lines in it and act as the far end of
 * its serial ports. The constructor calls Boot, which forks QEMU, connects one Unix socket per
 * port, negotiates QMP and waits until the guest reports ready and its USB adapter exists. After
 * that, Run sends numbered lines over the console and finds each answer by its number; waiting,
 * starting and stopping the program and reading files are built on it. The sockets, the log and
 * the modem-line files share one temporary folder, which lives as long as the machine.
 */
#include "guest/guest_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tov::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kGuestDir = TOVIRELAN_GUEST_DIR;
constexpr const char* kReadyLine = "GUEST-READY";
// Ends with a blank because the number of the line and its exit status follow, as in "GUEST-DONE 7
// 0".
constexpr const char* kDoneWord = "GUEST-DONE ";

// A file that cannot be opened gives an empty string, so callers can add the text to an error
// message without checking first.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// QEMU as found on PATH, or empty.
std::string QemuPath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/qemu-system-x86_64";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

// Empty means the guest can be run. A "skip" file in the guest folder is looked at before the
// image, so its own reason wins over the general one.
std::string GuestSkipReason() {
  if (QemuPath().empty()) return "no qemu-system-x86_64 (the package qemu-system-x86)";
  const std::string dir = kGuestDir;
  if (fs::exists(dir + "/skip")) {
    std::string reason = FileText(dir + "/skip");
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return reason;
  }
  if (!fs::exists(dir + "/vmlinux") || !fs::exists(dir + "/initramfs.cpio"))
    return "no guest image (tests/guest/make-guest did not run)";
  return {};
}

// --- UnixSocket -----------------------------------------------------------

bool UnixSocket::Connect(const std::string& path, milliseconds timeout) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its closing zero must both fit in sun_path, so a path exactly as long as the
  // field is refused too.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto deadline = Clock::now() + timeout;
  // QEMU creates its sockets some time after the fork, so a refused or missing socket is tried
  // again every 20 ms, each time with a new descriptor. The deadline is checked after the attempt,
  // so even a zero timeout tries once.
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Can be called repeatedly: -1 marks the socket as closed, and Connect relies on this when it is
// used again.
void UnixSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a vanished peer into a false result instead of a SIGPIPE that would end the test process.
// On a closed socket only an empty list succeeds.
bool UnixSocket::Send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == bytes.size();
}

// One read of at most 4096 bytes. An empty result can mean a timeout, an error or a closed peer,
// so callers that wait for something keep a deadline of their own.
std::vector<std::uint8_t> UnixSocket::ReadSome(milliseconds wait) {
  std::vector<std::uint8_t> got;
  if (fd_ < 0) return got;
  pollfd in{fd_, POLLIN, 0};
  if (::poll(&in, 1, static_cast<int>(wait.count())) <= 0) return got;
  std::uint8_t buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) got.assign(buffer, buffer + n);
  return got;
}

// --- PortPeer -------------------------------------------------------------

bool PortPeer::Connect(milliseconds timeout) {
  data_.clear();
  if (!socket_.Connect(path_, timeout)) return false;
  if (!telnet_) return true;
  // QEMU's telnet server opens with WILL ECHO, WILL SGA, WILL BINARY and
  // DO BINARY; after that it sends the guest's bytes as they are (0xFF not
  // doubled), while it reads this side's with telnet framing.
  constexpr std::size_t kGreeting = 12;
  // A stream has no message borders: the greeting may come in pieces, or together with the guest's
  // first bytes.
  std::vector<std::uint8_t> greeting;
  const auto deadline = Clock::now() + milliseconds(3000);
  while (greeting.size() < kGreeting && Clock::now() < deadline) {
    const std::vector<std::uint8_t> got = socket_.ReadSome(milliseconds(50));
    greeting.insert(greeting.end(), got.begin(), got.end());
  }
  for (std::size_t i = 0; i + 2 < greeting.size() && i < kGreeting; i += 3)
    if (greeting[i] != telnet::kIac) return false;
  // Whatever follows the 12 greeting bytes is already data from the guest: of 15 bytes read, the
  // last 3 are kept for Receive. The min keeps the start inside a greeting that was cut short by
  // the deadline.
  data_.assign(greeting.begin() + static_cast<std::ptrdiff_t>(std::min(kGreeting, greeting.size())),
               greeting.end());
  return greeting.size() >= kGreeting;
}

bool PortPeer::Send(const std::vector<std::uint8_t>& bytes) {
  if (!telnet_) return socket_.Send(bytes);
  // QEMU would take a bare 0xFF on the telnet port for the start of a command, so data has to be
  // framed first. The other ports have no such layer.
  std::vector<std::uint8_t> framed;
  telnet::AppendData(framed, bytes);
  return socket_.Send(framed);
}

bool PortPeer::SendBreak() {
  constexpr std::uint8_t kBreak = 243;
  // Goes to the socket directly, past Send, whose framing would turn the command into two data
  // bytes. A port without telnet has no way to carry a break and returns false.
  return telnet_ && socket_.Send(std::vector<std::uint8_t>{telnet::kIac, kBreak});
}

void PortPeer::Take(milliseconds wait) {
  const std::vector<std::uint8_t> got = socket_.ReadSome(wait);
  data_.insert(data_.end(), got.begin(), got.end());
}

// Returns as soon as count bytes are there, or fewer at the timeout. Surplus bytes stay for the
// next call: with 10 buffered and count = 4, the first 4 are returned and 6 remain.
std::vector<std::uint8_t> PortPeer::Receive(std::size_t count, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (data_.size() < count && Clock::now() < deadline) Take(milliseconds(20));
  const std::size_t n = std::min(count, data_.size());
  std::vector<std::uint8_t> got(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
  data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
  return got;
}

// Empties the socket as well as the buffer, but with no waiting: bytes the guest has still on the
// way turn up in a later Receive.
void PortPeer::Drain() {
  while (!socket_.ReadSome(milliseconds(0)).empty()) {
  }
  data_.clear();
}

// --- GuestMachine ---------------------------------------------------------

namespace {
// A short folder for the sockets: their paths must fit in 108 bytes.
std::string ShortTempDir() {
  // mkdtemp writes the final name into this array, so it must be a writable copy. The longest path
  // here, with "/term.sock", has 25 characters. A failure gives an empty string, which Boot
  // reports.
  char dir_template[] = "/tmp/tovgXXXXXX";
  return ::mkdtemp(dir_template) != nullptr ? std::string(dir_template) : std::string();
}
}  // namespace

// A failed boot does not throw; it leaves the reason in error_. The file names must agree with the
// chardev ids in Boot, since QEMU creates the sockets under those names. Only s1 speaks telnet.
GuestMachine::GuestMachine()
    : dir_(ShortTempDir()),
      term_path_(dir_ + "/term.sock"),
      uart_(dir_ + "/s1.sock", true),
      usb_(dir_ + "/u1.sock", false),
      gadget_(dir_ + "/g1.sock", false) {
  if (!Boot()) {
    if (qemu_ > 0) {
      ::kill(qemu_, SIGKILL);
      ::waitpid(qemu_, nullptr, 0);
      // The child has been reaped, so its number may be given to another process; the destructor
      // must not kill or wait for it again.
      qemu_ = -1;
    }
  }
}

GuestMachine::~GuestMachine() {
  for (int fd : pty_masters_)
    if (fd >= 0) ::close(fd);
  console_.Close();
  qmp_.Close();
  uart_.Close();
  usb_.Close();
  gadget_.Close();
  if (qemu_ > 0) {
    ::kill(qemu_, SIGKILL);
    ::waitpid(qemu_, nullptr, 0);
  }
  // Last, after QEMU is gone, because its log and sockets are in this folder.
  if (!dir_.empty()) fs::remove_all(dir_);
}

// Every false return sets error_ first. The steps build on each other: the line files before QEMU
// starts, the sockets before QMP, and the ready line before the first Run.
bool GuestMachine::Boot() {
  if (dir_.empty()) {
    error_ = "no temporary folder";
    return false;
  }
  const std::string guest = kGuestDir;
  // Host pseudo-terminals for the ports with nothing on them.
  std::string pty_slaves[2];
  for (int i = 0; i < 2; ++i) {
    pty_masters_[i] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_masters_[i] < 0 || ::grantpt(pty_masters_[i]) != 0 ||
        ::unlockpt(pty_masters_[i]) != 0) {
      error_ = "no pseudo-terminal";
      return false;
    }
    // ptsname returns a static buffer that the next call overwrites, so the name is copied into a
    // string at once.
    pty_slaves[i] = ::ptsname(pty_masters_[i]);
  }
  // The id names both the chardev and its socket file. wait=off lets QEMU start before anyone
  // connects. The order of the -serial options below numbers the guest's ports: con is ttyS0, s1
  // ttyS1, term ttyS2 and s3 ttyS3.
  const auto socket_chardev = [&](const char* id, const std::string& extra = "") {
    return std::string("socket,id=") + id + ",path=" + dir_ + "/" + id +
           ".sock,server=on,wait=off" + extra;
  };
  // Software emulation only: the KVM these machines have cannot run the
  // kernel. One option and its value per line.
  std::vector<std::string> args = {
      QemuPath(), "-accel", "tcg", "-m", "256", "-nodefaults", "-no-user-config", "-display",
      "none", "-no-reboot",
      "-chardev", socket_chardev("con"), "-serial", "chardev:con",
      "-qmp", "unix:" + dir_ + "/qmp.sock,server=on,wait=off",
      "-kernel", guest + "/vmlinux", "-initrd", guest + "/initramfs.cpio",
      "-append", "console=ttyS0 quiet panic=-1 8250.nr_uarts=6",
      "-chardev", socket_chardev("s1", ",telnet=on"), "-serial", "chardev:s1",
      "-chardev", socket_chardev("term"), "-serial", "chardev:term",
      "-chardev", "serial,id=s3,path=" + pty_slaves[0], "-serial", "chardev:s3",
      // A fifth UART: the PC has four standard ones, so it sits on PCI.
      "-chardev", socket_chardev("g1"), "-device", "pci-serial,chardev=g1",
      "-chardev", "serial,id=u2,path=" + pty_slaves[1],
      "-device", "qemu-xhci,id=hc",
      "-chardev", socket_chardev("u1"), "-device", "usb-serial,chardev=u1,id=usb1"};
  const std::string log = dir_ + "/qemu.log";
  // Written before the fork, so the peer file already exists, with both lines off, when QEMU
  // starts.
  SetPeerLines(false, false);
  // putenv keeps the pointer it is given instead of a copy, so these strings have to live until
  // the exec. They are set in the child only and leave the test process as it was.
  const std::string preload = "LD_PRELOAD=" TOVIRELAN_PTY_MODEM_LINES;
  const std::string lines_file = "TOVIRELAN_TEST_LINES=" + dir_ + "/lines";
  const std::string peer_file = "TOVIRELAN_TEST_PEER_LINES=" + dir_ + "/peer";
  qemu_ = ::fork();
  if (qemu_ == 0) {
    // The modem-line shim answers QEMU's modem ioctls on the host ptys.
    ::putenv(const_cast<char*>(preload.c_str()));
    ::putenv(const_cast<char*>(lines_file.c_str()));
    ::putenv(const_cast<char*>(peer_file.c_str()));
    // QEMU's messages go to a file because Boot quotes them when the start fails.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // The pointers refer into args, which must not change before the exec, and execv needs the
    // closing null. If the exec fails, _exit ends the child without running the exit handlers it
    // inherited from the test.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (qemu_ < 0) {
    error_ = "fork failed";
    return false;
  }
  // Applies to each connection separately. A child that could not start QEMU is noticed only here,
  // when the first socket does not appear in time.
  const milliseconds connect_wait(10000);
  if (!console_.Connect(dir_ + "/con.sock", connect_wait) ||
      !qmp_.Connect(dir_ + "/qmp.sock", connect_wait) || !uart_.Connect(connect_wait) ||
      !usb_.Connect(connect_wait) || !gadget_.Connect(connect_wait)) {
    error_ = "QEMU did not start: " + FileText(log);
    return false;
  }
  // QMP: the greeting, then the capabilities negotiation.
  if (!Qmp(R"({"execute":"qmp_capabilities"})")) {
    error_ = "QMP did not answer";
    return false;
  }
  // Generous, because the kernel boots under pure software emulation.
  const auto deadline = Clock::now() + milliseconds(60000);
  while (console_text_.find(kReadyLine) == std::string::npos) {
    if (Clock::now() >= deadline) {
      error_ = "the guest did not boot: " + console_text_ + FileText(log);
      return false;
    }
    const std::vector<std::uint8_t> got = console_.ReadSome(milliseconds(100));
    console_text_.append(got.begin(), got.end());
  }
  console_text_.clear();
  // USB devices may be found later than the ready line, so the adapter is awaited separately. This
  // is the first use of Run and needs the console to be answering.
  if (!WaitFor("test -c /dev/ttyUSB0", milliseconds(10000))) {
    error_ = "no /dev/ttyUSB0 in the guest";
    return false;
  }
  return true;
}

GuestMachine::Result GuestMachine::Run(const std::string& line, milliseconds timeout) {
  // Each line goes with a number of its own, so what a line that ran out of
  // time printed later is never taken for another line's answer.
  Result result;
  const std::string done = kDoneWord + std::to_string(++lines_run_) + " ";
  console_text_.clear();
  if (!console_.Send(std::to_string(lines_run_) + " " + line + "\n")) return result;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t at = console_text_.find(done);
    if (at != std::string::npos) {
      const std::size_t end = console_text_.find('\n', at);
      // The status is read only when its line is complete; half of "12" would otherwise be taken
      // for 1.
      if (end != std::string::npos) {
        result.status = std::atoi(console_text_.c_str() + at + done.size());
        // The output is what came before the answer, after any late
        // answer of an earlier line.
        std::size_t from = 0;
        for (std::size_t p = console_text_.find(kDoneWord); p != std::string::npos && p < at;
             p = console_text_.find(kDoneWord, p + 1)) {
          const std::size_t line_end = console_text_.find('\n', p);
          if (line_end != std::string::npos && line_end < at) from = line_end + 1;
        }
        result.output = console_text_.substr(from, at - from);
        console_text_.erase(0, end + 1);
        return result;
      }
    }
    if (Clock::now() >= deadline) {
      // On a timeout the status stays as Result initialises it, and the output holds everything
      // received so far.
      result.output = console_text_;
      return result;
    }
    const std::vector<std::uint8_t> got = console_.ReadSome(milliseconds(50));
    for (std::uint8_t byte : got)
      if (byte != '\r') console_text_.push_back(static_cast<char>(byte));
  }
}

// Runs the line at least once. The deadline is checked only between runs, so the call can last
// longer than timeout by the length of one Run.
bool GuestMachine::WaitFor(const std::string& line, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (Run(line).status == 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

bool GuestMachine::StartProgram(const std::vector<std::string>& env, const std::string& args) {
  // In a session of its own, so it outlives the console line; a shell
  // beside it waits for it and keeps its exit status.
  std::string line = "rm -f /tmp/log /tmp/err /tmp/rc /tmp/pid; setsid sh -c 'env";
  // The entries and args are put unquoted inside the single quotes of sh -c, so a blank splits
  // them and a single quote would end the command. env replaces itself with the program, which
  // makes $! the program's own process number.
  for (const std::string& e : env) line += " " + e;
  line += " TOVIRELAN_LOG=/tmp/log tovirelan " + args +
          " </dev/ttyS2 >/dev/ttyS2 2>/tmp/err & echo $! >/tmp/pid; wait $!; echo $? >/tmp/rc'"
          " >/dev/null 2>&1 &";
  // The command runs in the background, so status 0 says only that the shell took it; the pid file
  // shows that the program was launched. The old files were removed first, so an earlier run's
  // number cannot satisfy the wait.
  if (Run(line).status != 0) return false;
  return WaitFor("test -s /tmp/pid", milliseconds(3000));
}

// The shell writes /tmp/rc only after its wait ends, so while the program runs cat fails and the
// result is empty. A program killed by signal 9 gives 128 + 9 = 137.
std::optional<int> GuestMachine::ProgramExit() {
  const Result r = Run("cat /tmp/rc");
  if (r.status != 0) return std::nullopt;
  return std::atoi(r.output.c_str());
}

void GuestMachine::StopProgram() {
  Run("test -s /tmp/pid && kill -9 $(cat /tmp/pid) 2>/dev/null; true");
  // kill returns before the process is gone. kill -0 sends no signal and only asks whether the
  // process exists, so this waits up to three seconds for its end.
  WaitFor("! { test -s /tmp/pid && kill -0 $(cat /tmp/pid) 2>/dev/null; }", milliseconds(3000));
}

// The path goes into the shell line unquoted, and Run drops carriage returns, so the result suits
// text files rather than exact bytes.
std::string GuestMachine::ReadFile(const std::string& path) { return Run("cat " + path).output; }

// Boot opens the chardev u2 on the second pseudo-terminal but gives it no device; the adapter is
// created and removed here under the id usb2, which both commands must share.
bool GuestMachine::PlugAdapterWithoutPeer(bool in) {
  return Qmp(
      in ? R"({"execute":"device_add","arguments":{"driver":"usb-serial","chardev":"u2","id":"usb2"}})"
         : R"({"execute":"device_del","arguments":{"id":"usb2"}})");
}

void GuestMachine::SetPeerLines(bool cts, bool dsr) {
  const std::string path = dir_ + "/peer";
  {
    // The inner block closes the stream, and so writes its buffer out, before the rename. Renaming
    // replaces the old file in one step, so a reader finds either the old line or the new one,
    // such as "CTS=1 DSR=0", but no half-written one.
    std::ofstream out(path + ".new");
    out << "CTS=" << (cts ? 1 : 0) << " DSR=" << (dsr ? 1 : 0) << "\n";
  }
  fs::rename(path + ".new", path);
}

// Reads the file whose path Boot handed to QEMU's environment as TOVIRELAN_TEST_LINES. The result
// is empty as long as that file does not exist.
std::string GuestMachine::PeerSeesLines() const {
  std::string lines = FileText(dir_ + "/lines");
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

bool GuestMachine::SendOnLinePeer(const std::vector<std::uint8_t>& bytes) {
  // The first master is the far end of the guest's ttyS3. There is one write and no loop, so a
  // partial write counts as a failure.
  return ::write(pty_masters_[0], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> GuestMachine::ReceiveOnLinePeer(std::size_t count, milliseconds timeout) {
  std::vector<std::uint8_t> got;
  const auto deadline = Clock::now() + timeout;
  while (got.size() < count && Clock::now() < deadline) {
    pollfd in{pty_masters_[0], POLLIN, 0};
    if (::poll(&in, 1, 20) <= 0) continue;
    std::uint8_t buffer[512];
    // Asks for no more than is still missing, so later bytes stay in the pseudo-terminal for the
    // next call: for count = 600 the reads are limited to 512 and then to at most what is left.
    const ssize_t n = ::read(pty_masters_[0], buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

bool GuestMachine::Qmp(const std::string& json) {
  if (!qmp_.Send(json + "\n")) return false;
  std::string answer;
  const auto deadline = Clock::now() + milliseconds(5000);
  while (Clock::now() < deadline) {
    const std::vector<std::uint8_t> got = qmp_.ReadSome(milliseconds(50));
    answer.append(got.begin(), got.end());
    // One JSON object per line: the greeting and events come before the
    // command's answer.
    std::size_t start = 0;
    // Looks only at complete lines and keeps an unfinished one for the next read. A line with
    // neither word, such as the greeting or an event, is passed over until the answer comes or
    // five seconds are up.
    for (std::size_t end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = answer.substr(start, end - start);
      if (line.find("\"return\"") != std::string::npos) return true;
      if (line.find("\"error\"") != std::string::npos) return false;
    }
    answer.erase(0, start);
  }
  return false;
}

}  // namespace tov::test
