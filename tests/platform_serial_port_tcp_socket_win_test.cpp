// The remote port's TCP on Winsock: the main thread's wait for room in a
// full send buffer, against a peer on 127.0.0.1 that reads nothing until
// the test lets it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/tcp_socket.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listener that takes one connection and reads only in Drain.
class SilentPeer {
 public:
  SilentPeer() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    if (accepted_ != INVALID_SOCKET) ::closesocket(accepted_);
    ::closesocket(listener_);
    WSACleanup();
  }
  std::uint16_t Port() const { return port_; }
  void Accept() { accepted_ = ::accept(listener_, nullptr, nullptr); }
  // Reads (blocking) until `bytes` have come.
  void Drain(std::size_t bytes) {
    std::vector<char> buffer(1 << 16);
    for (std::size_t got = 0; got < bytes;) {
      const int n = ::recv(accepted_, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET accepted_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// Sends until the socket takes no more; how much it took.
std::size_t FillOnce(tcp::Socket socket) {
  const std::vector<std::uint8_t> chunk(1 << 16, 0x55);
  std::size_t total = 0;
  for (int n = 0; n < 4096; ++n) {
    std::size_t sent = 0;
    const tcp::IoResult r = tcp::SendSome(socket, chunk, sent);
    if (r != tcp::IoResult::kDone) {
      EXPECT_EQ(r, tcp::IoResult::kWouldBlock);
      break;
    }
    total += sent;
  }
  return total;
}

// Fills until a while later the socket still takes nothing: what was in
// flight has reached the peer's receive buffer, which then is full too.
std::size_t Fill(tcp::Socket socket) {
  std::size_t total = FillOnce(socket);
  for (int n = 0; n < 50; ++n) {
    std::this_thread::sleep_for(20ms);
    const std::size_t more = FillOnce(socket);
    if (more == 0) break;
    total += more;
  }
  return total;
}

// The wait is the main thread's one wait (the screen is shown meanwhile),
// lasts until its deadline while there is no room, ends once the peer
// reads, and an end signal ends it; afterwards the socket is as the
// network thread needs it: non-blocking, with no event selected.
TEST(TcpSocketOnWinsock, TheWaitForRoomIsTheOneWaitAndEndsWithRoomOrAnEnd) {
  SilentPeer peer;
  tcp::StopSignal stop;
  std::string why;
  const tcp::Socket socket = tcp::Connect("127.0.0.1", peer.Port(), stop, 5s, 5s, why);
  ASSERT_NE(socket, tcp::kNoSocket) << why;
  peer.Accept();
  int shown = 0;
  SetBeforeSleep([&] { ++shown; });
  std::size_t unread = Fill(socket);

  // No room: the wait lasts until its deadline.
  auto start = Clock::now();
  EXPECT_FALSE(EndOf([&] { tcp::WaitWritableOnMainThread(socket, start + 200ms); }));
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_GE(shown, 1);

  // The peer reads: the wait ends long before its deadline.
  std::thread reader([&] {
    std::this_thread::sleep_for(50ms);
    peer.Drain(unread);
  });
  start = Clock::now();
  tcp::WaitWritableOnMainThread(socket, start + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  reader.join();
  std::size_t sent = 0;
  const std::vector<std::uint8_t> one = {0x41};
  EXPECT_EQ(tcp::SendSome(socket, one, sent), tcp::IoResult::kDone);
  Fill(socket);

  // An end signal ends the wait.
  std::thread end([] {
    std::this_thread::sleep_for(50ms);
    NoteHangUp();
    WakeMainThread();
  });
  start = Clock::now();
  EXPECT_TRUE(EndOf([&] { tcp::WaitWritableOnMainThread(socket, start + 10s); }));
  EXPECT_LT(Clock::now() - start, 5s);
  end.join();

  // Still non-blocking: a read with nothing there returns at once.
  std::vector<std::uint8_t> buffer(16);
  std::size_t got = 0;
  EXPECT_EQ(tcp::ReceiveSome(socket, buffer, got), tcp::IoResult::kWouldBlock);
  SetBeforeSleep({});
  tcp::Close(socket);
}

}  // namespace
}  // namespace tov
