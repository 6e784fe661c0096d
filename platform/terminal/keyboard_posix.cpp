// The keyboard's input on Linux: the terminal's bytes, through the input
// decoder (see keyboard.h).
#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/runtime/process_end.h"
#include "platform/runtime/sys_call.h"
#include "platform/terminal/terminal.h"

namespace tov {
namespace {

// One pump reads at most this many chunks, so a flood of input cannot keep
// the event loop from the serial port.
constexpr int kMaxChunksPerPump = 16;
constexpr std::size_t kChunkSize = 4096;

// The terminal is gone: the same clean end as after SIGHUP.
[[noreturn]] void EndOnHangUp() {
  throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}, "the terminal hung up"};
}

}  // namespace

Keyboard::Keyboard(int input_fd, bool takes_early_input, std::function<void()> bell)
    : input_fd_(input_fd >= 0 && isatty(input_fd) ? input_fd : -1),
      takes_early_input_(takes_early_input),
      bell_(bell ? std::move(bell) : [] { Terminal::Get().Bell(); }) {}

void Keyboard::ReadInput() {
  if (input_fd_ < 0) return;
  std::array<char, kChunkSize> chunk;
  for (int n = 0; n < kMaxChunksPerPump; ++n) {
    // Asked each time, also after a wait that saw input: another wait (the
    // cursor answer's) may have read it since.
    pollfd ready{input_fd_, POLLIN, 0};
    if (Sys("poll", [&] { return poll(&ready, 1, 0); }).value <= 0) return;
    if ((ready.revents & POLLIN) == 0) EndOnHangUp();  // POLLHUP, POLLERR, POLLNVAL
    // The descriptor is ready, so this read returns at once.
    const SysResult got = Sys("read", [&] { return read(input_fd_, chunk.data(), chunk.size()); });
    if (got.value > 0) {
      Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got.value)),
           InputDecoder::Clock::now());
      // A chunk not filled to the brim took everything there was.
      if (static_cast<std::size_t>(got.value) < chunk.size()) return;
      continue;
    }
    if (got.error == EAGAIN) continue;
    EndOnHangUp();  // end of file, or EIO after the terminal hung up
  }
}

}  // namespace tov
