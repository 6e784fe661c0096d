// The keyboard's input on Linux: the terminal's bytes, through the input
// decoder (see keyboard.h).
#include "platform/terminal/keyboard.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

// One read takes at most this much; more waiting makes the next wait
// return at once.
constexpr std::size_t kChunkSize = 4096;

}  // namespace

bool Keyboard::IsTerminalInput(int input_fd) { return input_fd >= 0 && isatty(input_fd); }

void Keyboard::ReadInput() {
  // The wait saw the descriptor ready, so this read returns at once.
  std::array<char, kChunkSize> chunk;
  const SysResult got = Sys("read", [&] { return read(input_fd_, chunk.data(), chunk.size()); });
  if (got.value > 0) {
    Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got.value)),
         InputDecoder::Clock::now());
    return;
  }
  if (got.error == EAGAIN) return;
  // End of file, or EIO after the terminal hung up: the same clean end as
  // after SIGHUP, thrown by the next wait; the descriptor, which stays
  // ready, is not watched any more.
  NoteHangUp();
  input_->SetEnabled(false);
}

}  // namespace tov
