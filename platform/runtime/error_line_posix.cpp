/*
 * Flushes stderr's buffer first, then hands descriptor 2 text and newline joined.
 */
#include "platform/runtime/error_line.h"

#include <cstdio>
#include <string>

#include "platform/runtime/sys_call.h"

namespace tov {

void WriteErrorLine(std::string_view utf8) {
  std::fflush(stderr);
  WriteAll(2, std::string(utf8) + "\n");
}

}  // namespace tov
