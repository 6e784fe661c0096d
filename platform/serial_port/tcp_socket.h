// TCP for the remote serial port: the only system calls of the remote port
// (tcp_socket_posix.cpp), so that another system's sockets need only this
// interface again. Sockets are non-blocking; nothing here waits without a bound
// except WaitReadable, which a StopSignal ends. WaitReadable, WaitWritable
// and Connect's waits sleep on the network thread, never on the main one.
//
// Connect resolves the host (a name on a thread of its own, left to finish
// by itself should the time-out or the stop come first, so a slow name
// server holds nobody) and connects to the first address that answers in
// time, each address with its share of the time (host_lookup.h). The connection sends single bytes at once (no coalescing) and
// notices a peer that vanished: 5 s without an acknowledgement of data
// sent, or three unanswered probes after 5 s of silence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tov::tcp {

using Socket = int;
inline constexpr Socket kNoSocket = -1;
using Clock = std::chrono::steady_clock;

// Ends WaitReadable and the waits of Connect from another thread.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  bool Usable() const { return read_ >= 0; }
  void Raise();
  bool Raised() const { return raised_.load(); }
  // What the waits of this file watch.
  int WaitHandle() const { return read_; }

 private:
  int read_ = -1;
  int write_ = -1;
  std::atomic<bool> raised_{false};
};

// A connected socket, or kNoSocket when the host is not found, nothing
// answers in time, or the stop came; `why` then says which, address by
// address.
Socket Connect(const std::string& host, std::uint16_t port, const StopSignal& stop,
               Clock::duration resolve_timeout, Clock::duration connect_timeout,
               std::string& why);

// kClosed: the peer ended the connection in order; kFailed: an error,
// which LastFailure() then says in words ("the connection was reset").
enum class IoResult { kDone, kWouldBlock, kClosed, kFailed };
IoResult SendSome(Socket socket, std::span<const std::uint8_t> data, std::size_t& sent);
IoResult ReceiveSome(Socket socket, std::span<std::uint8_t> buffer, std::size_t& got);
// The calling thread's last socket error, in words.
std::string LastFailure();

// Sleeps until the socket takes more data or the deadline passes; for
// another thread than the main one.
void WaitWritable(Socket socket, Clock::time_point deadline);
// The same on the main thread, in its wait (WaitForEvent, event_wait.h), so
// the program goes on meanwhile: bytes are taken, keys read, the screen
// shown, and an end signal throws ProcessEnd (not while UninterruptedWaits
// exist). For a socket whose last send would have blocked: on Windows the
// wait watches an FD_WRITE event, which only such a send arms.
void WaitWritableOnMainThread(Socket socket, Clock::time_point deadline);
enum class Readiness { kReadable, kStopped, kBroken, kTimedOut };
// Sleeps until the socket has something to read (data, its end or an
// error), the stop came, or timeout_ms passed (-1: no bound).
Readiness WaitReadable(Socket socket, const StopSignal& stop, int timeout_ms = -1);

// Ends the sending side after what was sent; ends both sides; closes.
void EndSending(Socket socket);
void EndBoth(Socket socket);
void Close(Socket socket);

}  // namespace tov::tcp
