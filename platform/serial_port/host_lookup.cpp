#include "platform/serial_port/host_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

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
  addrinfo* result = nullptr;
  ~Resolution() {
    if (result) ::freeaddrinfo(result);
  }
};

}  // namespace

addrinfo* Resolve(const std::string& host, std::uint16_t port, const StopSignal& stop,
                  Clock::duration timeout) {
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
    std::thread([resolution, host, service, hints] {
      addrinfo* found = nullptr;
      if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) found = nullptr;
      std::lock_guard<std::mutex> lock(resolution->mutex);
      resolution->result = found;
      resolution->done = true;
      resolution->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(resolution->mutex);
  const auto deadline = Clock::now() + timeout;
  while (!resolution->done && !stop.Raised() && Clock::now() < deadline)
    resolution->done_cv.wait_for(lock, kSlice);
  if (!resolution->done) return nullptr;
  return std::exchange(resolution->result, nullptr);
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace tov::tcp
