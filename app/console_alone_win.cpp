#include <windows.h>

#include <string>
#include <string_view>

#include "app/console_alone.h"

namespace tov {
namespace {

constexpr std::wstring_view kHoldLine = L"Press a key to close this window.";

// A key that stands for itself: Shift, Ctrl and Alt alone do not end the
// wait (a user reaching for Alt+Tab, say).
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
  return key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU;
}

void WriteToConsole(HANDLE output, const std::wstring& text) {
  DWORD written = 0;
  WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void HoldConsoleIfAlone() {
  DWORD ids[2];
  const DWORD processes = GetConsoleProcessList(ids, 2);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD input_mode = 0;
  const bool input_is_console = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &input_mode);
  if (processes != 1 || !input_is_console) return;
  // The line goes where the reason line went, standard error, or else to
  // the console's own screen.
  HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  DWORD output_mode = 0;
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &output_mode))
    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  const std::wstring line(kHoldLine);
  WriteToConsole(output, line);
  // Keys typed before the end are not the answer; Ctrl+C is a key here
  // like any other, not a signal.
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, input_mode & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0 || IsKeyPress(record)) break;
  }
  SetConsoleMode(input, input_mode);
  // Where the console outlives the program (a terminal that runs it
  // directly), the line asked for nothing any more: it goes.
  WriteToConsole(output, L"\r" + std::wstring(line.size(), L' ') + L"\r");
}

}  // namespace tov
