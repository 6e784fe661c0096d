/*
 * Writes a buffer by repeating the call on what is left, and closes guarded descriptors.
 */
#include "platform/runtime/sys_call.h"

#include <unistd.h>

namespace tov {

SysResult WriteAll(int fd, std::string_view bytes) {
  long written = 0;
  while (!bytes.empty()) {
    const SysResult r = Sys("write", [&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (!r.ok()) return {written, r.error, r.call};
    // Otherwise a zero-byte write could repeat forever.
    if (r.value == 0) break;
    written += r.value;
    bytes.remove_prefix(static_cast<std::size_t>(r.value));
  }
  return {written, 0, "write"};
}

FdGuard::~FdGuard() {
  // After release() the field is -1.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tov
