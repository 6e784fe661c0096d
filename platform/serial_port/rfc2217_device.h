// Rfc2217Device: a remote serial port on a device server, reached over TCP
// with the Telnet Com Port Control option (RFC 2217), "rfc2217://HOST:PORT".
//
// Open resolves the host and connects (each with a 3 s time-out) on the
// device's network thread, so a dead network or a slow name server never
// holds the main thread in a system call; the main thread waits for the
// result in its event wait, which the network thread wakes with every
// change, and still ends on SIGTERM or SIGHUP. It then
// offers the Com Port option (with BINARY and SUPPRESS-GO-AHEAD), waits up
// to 3 s for the server's DO for it, sets 1200 baud, 8 data bits, no
// parity, one stop bit and no flow control, and checks the server's
// answers to the four settings (3 s). It asks for line-state messages
// (break, framing, parity, overrun) and for every modem-state change,
// deltas included. Every failure of the open is 68 "Gerät nicht
// verfügbar", with its cause as the reason: the name look-up's answer,
// each address tried and why it failed, no agreement to the Com Port
// option within 3 s, a setting answered with another value (which, what
// was asked, what came back), the connection lost before the open ended.
//
// The network thread reads the connection from open to close and feeds
// every byte to the Telnet parser, in the order of the stream. A data byte
// goes to the receive path (or waits in the device while the receiver is
// stopped); a line-state message with an error bit marks the data byte
// that follows it, so each error is tied to its byte; a modem-state message
// updates the last reported CTS and DSR.
//
// Modem lines: SetModemControl sends DTR and RTS only when they change,
// never waits for the server's answer (some servers send none), and asks
// for a fresh modem state twice over: the modem-state poll and the
// modem-state mask (each of the usual servers answers one of them).
// ReadModemStatus gives the last reported CTS and DSR. Servers look at
// their lines on their own schedule, so after DTR and RTS were raised it
// first waits for the server's next modem-state report (at most 2 s): the
// caller's handshake time-out counts from a state the server has reported,
// not from a request still on the network. While CTS or DSR is off it asks
// again, at most every 100 ms.
//
// A lost connection (the server stopped, the network gone, 5 s without an
// acknowledgement of data sent) is a hang-up (HungUp()), reported as soon
// as the network thread sees it, with its reason ("the server closed the
// connection", "the connection was reset"); Transmit then raises 57
// "Gerätefehler bei Ein- Ausgabe", and only a new open helps. A server
// that breaks the Telnet framing (a subnegotiation past its bound) has
// DTR and RTS dropped and the connection ended, with that as the reason.
// Transmit
// waits at most 3 s for room on the connection (57 after that) and at most
// 3 s while the server has suspended the flow (24). No wait is unbounded.
//
// Close drops DTR and RTS (when asked and when they were raised), ends the
// sending side so that what was sent still arrives, waits up to 0.5 s for
// the server to close, and closes (at once where no line was raised: an
// open cut short). Its waits run to their end also on the
// way out of the process: an end signal meanwhile is thrown by the next
// wait after the close (UninterruptedWaits, event_wait.h). A crash sends
// DTR and RTS off on the connection as well (emergency_end.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/event_wait.h"
#include "platform/serial_port/remote_port_address.h"
#include "platform/serial_port/tcp_socket.h"
#include "platform/serial_port/telnet_parser.h"
#include "platform/serial_port/uart_device.h"

namespace tov {

class Rfc2217Device final : public UartDevice {
 public:
  static std::unique_ptr<Rfc2217Device> Open(const RemotePortAddress& address);
  ~Rfc2217Device() override;
  Rfc2217Device(const Rfc2217Device&) = delete;
  Rfc2217Device& operator=(const Rfc2217Device&) = delete;

  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  void Transmit(std::uint8_t byte) override;
  void DiscardInput() override;
  void Close(bool drop_lines) override;

 protected:
  void StartReceivePath() override;
  void StopReceivePath() override;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kConnecting, kConnected, kFailed };
  enum class OptionState : std::uint8_t { kOff, kAsked, kOn };
  struct ReceivedByte {
    std::uint8_t byte;
    bool line_error;
  };

  explicit Rfc2217Device(RemotePortAddress address);
  // The open's steps, each raising 68 with its cause (a loss on the way too).
  void Connect();
  void AgreeOnComPort();
  void SetTheLine();
  void FailIfLost();
  void NetworkLoop();
  void ReceiveLoop();
  void HandleNegotiation(std::uint8_t verb, std::uint8_t option);
  // Runs with deliver_mutex_ held.
  void HandleComPort(std::span<const std::uint8_t> value);
  void MarkLost(std::string reason);
  void GiveUpOnFraming();
  // Who sends: the main thread waits for room in its wait (3 s; an end
  // signal ends the wait), the close on the main thread too but at most
  // 0.5 s and through an end signal, the network thread (its answers to
  // the server's negotiation) at most 0.5 s.
  enum class Sender { kMainThread, kClose, kNetworkThread };
  // Sends the bytes whole; false (and the connection counts as lost) when
  // that is not possible in time.
  bool Send(const std::vector<std::uint8_t>& bytes, Sender sender);
  // Waits on the main thread (WaitForEvent) until done() holds (under
  // mutex_) or the time is up; looks at SIGTERM and SIGHUP meanwhile.
  template <class Done>
  bool WaitFor(Done done, Clock::duration timeout);
  void RequestModemState();

  const RemotePortAddress address_;
  tcp::StopSignal stop_;          // ends the network thread's waits
  tcp::Socket fd_ = tcp::kNoSocket;  // set once by the network thread, before kConnected
  std::thread thread_;

  // Shared between the threads, under mutex_.
  std::mutex mutex_;
  // Something under mutex_ changed: the main thread's waits (WaitFor, also
  // the close's) are woken. Called under mutex_.
  void Changed() { WakeMainThread(); }
  Phase phase_ = Phase::kConnecting;
  std::string connect_failure_;  // why, once kFailed
  bool lost_ = false;
  bool com_port_agreed_ = false;
  bool com_port_refused_ = false;
  std::vector<std::uint8_t> answers_[5];  // the server's answers to settings 1 to 4
  bool flow_suspended_ = false;
  ModemStatus modem_;
  std::uint64_t modem_reports_ = 0;
  std::optional<std::uint64_t> report_awaited_;  // the count when fresh state was asked
  Clock::time_point last_request_{};

  // The receive side, under deliver_mutex_ (the network thread holds it
  // while it parses one read): bytes wait here while the receiver is
  // stopped; a line error waits for the data byte that follows it.
  std::mutex deliver_mutex_;
  bool delivering_ = false;
  bool line_error_pending_ = false;
  std::deque<ReceivedByte> waiting_;

  // Network thread only.
  telnet::TelnetParser parser_;
  OptionState us_[256] = {};
  OptionState them_[256] = {};

  // Whole messages go out one at a time, from either thread.
  std::mutex send_mutex_;
  // Main thread only.
  bool dtr_ = false;
  bool rts_ = false;
  bool closed_ = false;
};

}  // namespace tov
