// The Linux console's screen memory (see console_screen.h).
#include "platform/terminal/console_screen.h"

#include <fcntl.h>

#include <array>

#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kCursorColumnByte = 2;
constexpr std::string_view kConsolePrefix = "/dev/tty";
constexpr std::string_view kMemoryPrefix = "/dev/vcsa";

// Each pass reads at the offset out.size(), so a short read simply continues where it stopped; a
// read of zero bytes is the end. On failure out keeps what came before, so the caller must discard
// it.
bool ReadAt(int fd, std::string& out) {
  std::array<char, 8192> chunk;
  for (;;) {
    const SysResult n = sys::ReadAt(fd, chunk.data(), chunk.size(), static_cast<off_t>(out.size()));
    if (!n.ok()) return false;
    if (n.value == 0) return true;
    out.append(chunk.data(), static_cast<std::size_t>(n.value));
  }
}

// The size the header names matches the image.
bool WellFormed(std::string_view image) {
  if (image.size() < kHeaderSize) return false;
  // Through unsigned char, since a plain char may be signed and 132 columns would then come out
  // negative.
  const auto rows = static_cast<unsigned char>(image[0]);
  const auto cols = static_cast<unsigned char>(image[1]);
  // 25 rows of 80 columns need 4 + 2 * 25 * 80 = 4004 bytes.
  return rows > 0 && cols > 0 && image.size() == kHeaderSize + 2u * rows * cols;
}

}  // namespace

std::optional<std::string> ConsoleMemoryPath(std::string_view tty_name) {
  if (!tty_name.starts_with(kConsolePrefix)) return std::nullopt;
  const std::string_view number = tty_name.substr(kConsolePrefix.size());
  // "/dev/tty" itself leaves nothing here; a name like "/dev/ttyS0" gets past this line and fails
  // on its 'S' below.
  if (number.empty() || number.size() > 2 || number == "0" || number[0] == '0') return std::nullopt;
  for (const char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(kMemoryPrefix) + std::string(number);
}

std::optional<std::string> ReadConsoleMemory(const std::string& path) {
  const FdGuard device(static_cast<int>(sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY).value));
  if (device.get() < 0) return std::nullopt;
  std::string image;
  if (!ReadAt(device.get(), image) || !WellFormed(image)) return std::nullopt;
  return image;
}

bool WriteConsoleMemory(const std::string& path, std::string image) {
  if (!WellFormed(image)) return false;
  const FdGuard device(static_cast<int>(sys::Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY).value));
  if (device.get() < 0) return false;
  std::array<char, kHeaderSize> now{};
  // With another width the same offsets would fall on other cells, so both sizes must match before
  // anything is written.
  if (sys::ReadAt(device.get(), now.data(), now.size(), 0).value != static_cast<long>(now.size()) ||
      now[0] != image[0] || now[1] != image[1])
    return false;
  image[kCursorColumnByte] = 0;
  std::string_view rest(image);
  off_t at = 0;
  while (!rest.empty()) {
    const SysResult n = sys::WriteAt(device.get(), rest.data(), rest.size(), at);
    // A write of zero bytes counts as failure too, or the loop would never end. Earlier passes may
    // already have changed part of the screen.
    if (n.value <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n.value));
    at += n.value;
  }
  return true;
}

}  // namespace tov
