// A small Linux guest under QEMU, so the program meets real serial drivers:
// the 8250 driver on an emulated 16550 (ttyS1), ftdi_sio on an emulated
// FTDI adapter behind xHCI (ttyUSB0), and cdc_acm and cp210x serving USB
// gadgets inside the guest.
//
// The guest boots Debian's own kernel and the initramfs that
// tests/guest/make-guest builds with the program in it, under software
// emulation only (-accel tcg: the kernel cannot run under the KVM these
// machines offer). Its ports are unix-socket chardevs in a short temporary
// folder (socket paths are limited to 108 bytes):
//
//   ttyS0    the console: one shell line at a time (Run)
//   ttyS1    the port under test; its peer speaks telnet towards the
//            guest, so a break can be sent (IAC BREAK, 0xFF doubled), and
//            gets the guest's bytes as they are
//   ttyS2    the program's terminal, bridged to the terminal harness
//   ttyS3    a UART on a host pseudo-terminal whose modem lines the test
//            sets: QEMU runs with the project's modem-line shim loaded
//            (tests/fixtures/pty_modem_lines.cpp), so the guest's DTR and
//            RTS reach a file the test reads and the peer's CTS and DSR
//            come from one it writes (both off unless set)
//   ttyS4    a UART on PCI, the relay to the USB gadgets' far end
//            (tests/guest/usb_gadget.cpp); its peer is a plain socket
//            (Gadget())
//   ttyS5    a standard port with no UART behind it (the kernel is given
//            six ports, QEMU five UARTs)
//   ttyUSB0  the FTDI adapter; its peer is a plain socket, and closing it
//            pulls the adapter out, connecting again plugs it in (QMP's
//            device_del and device_add do the same)
//   ttyUSB1  a second FTDI adapter on a host pseudo-terminal, plugged in
//            only while a test asks for it (PlugAdapterWithoutPeer); its
//            CTS and DSR come from the same file
////   ttyACM0, ttyUSB1  USB gadgets on dummy_hcd's software buses, plugged
//            in while a case asks for them (tests/guest/usb-gadgets): the
//            kernel's ACM function under cdc_acm, a CP2102 under cp210x
//            and a CDC-ACM modem that reports line errors, both on
//            FunctionFS
//
// A chardev that waits for no client drops what the guest sends while none
// is connected, so the peers are connected at the boot and stay so. One
// guest serves a whole test suite; StopProgram and the peers' Drain reset it
// between cases.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port/telnet_parser.h"

namespace tov::test {

using std::chrono::milliseconds;

// Why the guest cannot run on this machine (no QEMU, no guest image), or
// empty when it can.
std::string GuestSkipReason();

// One connection to a unix socket.
class UnixSocket {
 public:
  UnixSocket() = default;
  ~UnixSocket() { Close(); }
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;
  // Connects, trying again until the socket exists or the time is up.
  bool Connect(const std::string& path, milliseconds timeout);
  void Close();
  bool Open() const { return fd_ >= 0; }
  bool Send(const std::vector<std::uint8_t>& bytes);
  bool Send(const std::string& text) {
    return Send(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // What arrives within `wait` (returns at the first bytes); empty when
  // nothing came.
  std::vector<std::uint8_t> ReadSome(milliseconds wait);

 private:
  int fd_ = -1;
};

// The far end of a port: a socket, raw or with telnet framing.
class PortPeer {
 public:
  PortPeer(std::string path, bool telnet) : path_(std::move(path)), telnet_(telnet) {}
  bool Connect(milliseconds timeout = milliseconds(5000));
  void Close() { socket_.Close(); }
  bool Connected() const { return socket_.Open(); }
  // Sends data bytes (0xFF doubled on a telnet peer).
  bool Send(const std::vector<std::uint8_t>& bytes);
  // A break on the line (telnet only: IAC BREAK).
  bool SendBreak();
  // Bytes from the guest until `count` came or `timeout` passed.
  std::vector<std::uint8_t> Receive(std::size_t count, milliseconds timeout);
  // Throws away what has come so far.
  void Drain();

 private:
  void Take(milliseconds wait);
  std::string path_;
  bool telnet_;
  UnixSocket socket_;
  std::vector<std::uint8_t> data_;
};

class GuestMachine {
 public:
  // Boots the guest and connects its peers; Error() says what failed.
  GuestMachine();
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;
  const std::string& Error() const { return error_; }

  struct Result {
    int status = -1;  // the line's exit status, -1 when it did not finish in time
    std::string output;
  };
  // Runs one shell line on the console and waits for its end.
  Result Run(const std::string& line, milliseconds timeout = milliseconds(10000));
  // Runs the line again until it succeeds or the time is up.
  bool WaitFor(const std::string& line, milliseconds timeout);

  // Starts the program in the guest on its terminal (ttyS2) with the
  // environment given ("NAME=value" each) and the arguments, its byte log
  // in /tmp/log and its standard error in /tmp/err; its exit status goes
  // to /tmp/rc. The terminal harness must be bridged to TerminalSocket()
  // first.
  bool StartProgram(const std::vector<std::string>& env, const std::string& args = "");
  // Its exit status once it has ended, or nothing while it runs.
  std::optional<int> ProgramExit();
  // Kills it (SIGKILL) and waits until it is gone.
  void StopProgram();
  std::string ReadFile(const std::string& path);

  PortPeer& Uart() { return uart_; }
  PortPeer& Usb() { return usb_; }
  PortPeer& Gadget() { return gadget_; }
  const std::string& TerminalSocket() const { return term_path_; }
  // A QMP command ({"execute": ...}); true when QEMU returned success.
  bool Qmp(const std::string& json);
  // Plugs in (or pulls out) the adapter on the host pseudo-terminal.
  bool PlugAdapterWithoutPeer(bool in);

  // The peer of ttyS3: its CTS and DSR, the guest's DTR and RTS as it sees
  // them ("DTR=1 RTS=0", "" before the guest set any), and its bytes.
  void SetPeerLines(bool cts, bool dsr);
  std::string PeerSeesLines() const;
  bool SendOnLinePeer(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> ReceiveOnLinePeer(std::size_t count, milliseconds timeout);

 private:
  bool Boot();
  std::string error_;
  std::string dir_;
  pid_t qemu_ = -1;
  UnixSocket console_;
  std::string console_text_;
  int lines_run_ = 0;
  UnixSocket qmp_;
  std::string term_path_;
  PortPeer uart_;
  PortPeer usb_;
  PortPeer gadget_;
  // The host pseudo-terminals' masters, held open for the guest's lifetime.
  int pty_masters_[2] = {-1, -1};
};

}  // namespace tov::test
