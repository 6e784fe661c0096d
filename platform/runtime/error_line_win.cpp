// One line on standard error on Windows (see error_line.h).
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/runtime/error_line.h"
#include "platform/runtime/utf16_win.h"

namespace tov {

void WriteErrorLine(std::string_view utf8) {
  // The writes below go straight to the handle, past the C library's buffer, so text still held
  // there would otherwise come out after this line.
  std::fflush(stderr);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  // A process without a standard error gets null here: the line is dropped silently.
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // Succeeds only for a console handle, so its failure selects the byte path for a file or pipe.
  if (GetConsoleMode(error, &mode)) {
    const std::wstring line = Utf16Of(utf8) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const std::string line = std::string(utf8) + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(error, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0)
      return;  // the reader is gone
    // A pipe may take only part: after 10 of 25 bytes, the next pass offers the last 15.
    rest.remove_prefix(written);
  }
}

}  // namespace tov
