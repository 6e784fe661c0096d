#include "platform/serial_port/host_lookup.h"

// The system's sockets, named by the build (socket_api_posix.h, _win.h).
#include TOV_SOCKET_API

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tov::tcp {
namespace {

using namespace std::chrono_literals;
// How often a waiting look-up checks the stop.
constexpr auto kSlice = 10ms;

struct Resolution {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int status = 0;  // getaddrinfo's
  addrinfo* result = nullptr;
  ~Resolution() {
    if (result) ::freeaddrinfo(result);
  }
};

// The socket errors a user meets, in the words the other failures use.
struct ErrorWords {
  int error;
  const char* words;
};
const ErrorWords kSocketErrors[] = {
    {TOV_SOCKET_ERROR(ECONNREFUSED), "connection refused"},
    {TOV_SOCKET_ERROR(ETIMEDOUT), "timed out"},
    {TOV_SOCKET_ERROR(ENETUNREACH), "network unreachable"},
    {TOV_SOCKET_ERROR(EHOSTUNREACH), "host unreachable"},
    {TOV_SOCKET_ERROR(ECONNRESET), "the connection was reset"},
    {TOV_SOCKET_ERROR(ECONNABORTED), "the connection was aborted"},
    {TOV_SOCKET_ERROR(EADDRNOTAVAIL), "address not available"},
    {TOV_SOCKET_ERROR(EAFNOSUPPORT), "address family not supported"},
    {TOV_SOCKET_ERROR(ENETDOWN), "network down"},
};
}  // namespace

addrinfo* Resolve(const std::string& host, std::uint16_t port, const StopSignal& stop,
                  Clock::duration timeout, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  const std::string service = std::to_string(port);
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) == 0) return result;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  auto resolution = std::make_shared<Resolution>();
  try {
    // Everything is captured by value: host is the caller's reference, and Resolve may have
    // returned long before getaddrinfo does.
    std::thread([resolution, host, service, hints] {
      addrinfo* found = nullptr;
      const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      // After a failure getaddrinfo's output is not to be relied on; a null keeps the destructor
      // from freeing it.
      if (status != 0) found = nullptr;
      std::lock_guard<std::mutex> lock(resolution->mutex);
      resolution->status = status;
      resolution->result = found;
      resolution->done = true;
      resolution->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    why = "no thread for the name look-up";
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(resolution->mutex);
  const auto deadline = Clock::now() + timeout;
  // Raising the stop does not notify done_cv, hence the slices; a finished look-up wakes the wait
  // at once. wait_for releases the mutex while it sleeps, which the thread needs to store its
  // answer.
  while (!resolution->done && !stop.Raised() && Clock::now() < deadline)
    resolution->done_cv.wait_for(lock, kSlice);
  if (!resolution->done) {
    why = "the name look-up of " + host + " gave no answer within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s";
    return nullptr;
  }
  if (!resolution->result) {
    why = "the name look-up of " + host + " failed: " + LookUpFailure(resolution->status);
    return nullptr;
  }
  // The list now belongs to the caller; the null left behind keeps the destructor from freeing it
  // too.
  return std::exchange(resolution->result, nullptr);
}

Socket Connect(const std::string& host, std::uint16_t port, const StopSignal& stop,
               Clock::duration resolve_timeout, Clock::duration connect_timeout,
               std::string& why) {
  addrinfo* found = Resolve(host, port, stop, resolve_timeout, why);
  if (!found) return kNoSocket;
  const auto deadline = Clock::now() + connect_timeout;
  std::size_t count = 0;
  for (const addrinfo* a = found; a; a = a->ai_next) ++count;
  Socket connected = kNoSocket;
  std::size_t index = 0;
  for (const addrinfo* a = found; a && connected == kNoSocket && !stop.Raised();
       a = a->ai_next, ++index) {
    const auto started = Clock::now();
    int error = 0;
    connected = ConnectTo(*a, stop, AttemptDeadline(deadline, index, count), error);
    if (connected == kNoSocket && !stop.Raised())
      why += (why.empty() ? "" : "; ") + AttemptFailure(*a, error, Clock::now() - started);
  }
  ::freeaddrinfo(found);
  if (connected != kNoSocket) SetConnectionOptions(connected);
  return connected;
}

Clock::time_point AttemptDeadline(Clock::time_point deadline, std::size_t index,
                                  std::size_t count) {
  const auto now = Clock::now();
  // With 6 s left and three addresses, index 0 gets 2 s. Should it fail at once, index 1 gets 6 /
  // 2 = 3 s, and the last gets all that remains. An index at or past count must not reach the
  // division: the unsigned difference would be zero or wrap.
  if (deadline <= now || index >= count) return deadline;
  return now + (deadline - now) / static_cast<long>(count - index);
}

std::string AddressText(const addrinfo& address) {
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "?";
  ::getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host, sizeof host,
                service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  const std::string text = address.ai_family == AF_INET6 ? "[" + std::string(host) + "]" : host;
  return text + ":" + service;
}

std::string AttemptFailure(const addrinfo& address, int error, Clock::duration took) {
  if (error != 0) return AddressText(address) + ": " + SocketErrorWords(error);
  // Tenths of a second, as "1.5 s" or "3 s".
  const long tenths = static_cast<long>(
      std::chrono::round<std::chrono::milliseconds>(took).count() / 100);
  char seconds[32];
  // Tenths are cut, not rounded: 1590 ms gives 15 and prints "1.5", while 3000 ms gives 30 and
  // prints "3".
  if (tenths % 10 == 0)
    std::snprintf(seconds, sizeof seconds, "%ld", tenths / 10);
  else
    std::snprintf(seconds, sizeof seconds, "%ld.%ld", tenths / 10, tenths % 10);
  return AddressText(address) + ": timed out after " + seconds + " s";
}

std::string SocketErrorWords(int error) {
  for (const ErrorWords& known : kSocketErrors)
    if (known.error == error) return known.words;
  return OtherSocketError(error);
}

int MillisecondsLeft(Clock::time_point deadline) {
  // Rounded up so that 0.3 ms left gives 1, not a 0 that would read as a deadline already passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace tov::tcp
