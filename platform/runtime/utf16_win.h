// UTF-16, the Windows parts' text (the console, the registry, device
// names and the system's messages), to and from the program's UTF-8.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace tov {

// Bytes that are no UTF-8 become U+FFFD.
inline std::wstring Utf16Of(std::string_view utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// In UTF-8, or in another code page, where a character it lacks becomes
// "?".
inline std::string MultiByteOf(std::wstring_view wide, UINT code_page = CP_UTF8) {
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

}  // namespace tov
