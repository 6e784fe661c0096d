// The keyboard's input on Windows: the console's input records (see
// keyboard.h and console_input.h).
//
// Records are read only when the console says some are waiting, so a read
// never waits. Key presses become PC keys, mouse records left-button events
// (the console sends them only while the terminal has mouse input on, that
// is while the dialog is open), and a change of the buffer's size is handed
// to the terminal. Key releases, focus and menu records are dropped.
#include <io.h>
#include <windows.h>

#include <array>
#include <vector>

#include "platform/terminal/console_input.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"

namespace tov {
namespace {

// One read takes at most this many records, so a flood of input cannot
// keep the event loop from the serial port.
constexpr DWORD kMaxRecordsPerPump = 256;

HANDLE ConsoleInput(int fd) {
  if (fd < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

ConsoleKeyPress PressOf(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  return {.virtual_key = key.wVirtualKeyCode,
          .ch = static_cast<char16_t>(key.uChar.UnicodeChar),
          .shift = (state & SHIFT_PRESSED) != 0,
          .ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
          .alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
}

ConsoleMouseRecord MouseOf(const MOUSE_EVENT_RECORD& mouse) {
  return {.x = mouse.dwMousePosition.X,
          .y = mouse.dwMousePosition.Y,
          .left_down = (mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) != 0,
          .moved = (mouse.dwEventFlags & MOUSE_MOVED) != 0};
}

// The left button's state, across pumps: the console has one mouse.
ConsoleMouse& Mouse() {
  static ConsoleMouse mouse;
  return mouse;
}

}  // namespace

bool Keyboard::IsTerminalInput(int input_fd) { return ConsoleInput(input_fd) != nullptr; }

void Keyboard::ReadInput() {
  // Asking the console how many records wait is cheap: no hint is needed.
  const HANDLE input = ConsoleInput(input_fd_);
  if (input == nullptr) return;
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
  std::array<INPUT_RECORD, kMaxRecordsPerPump> records;
  DWORD got = 0;
  if (!ReadConsoleInputW(input, records.data(), std::min<DWORD>(waiting, kMaxRecordsPerPump), &got))
    return;
  std::vector<InputEvent> events;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      const auto event = ConsoleKeyEvent(PressOf(record.Event.KeyEvent));
      if (!event) continue;
      for (WORD n = 0; n < std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); ++n)
        events.push_back(*event);
    } else if (record.EventType == MOUSE_EVENT) {
      if (const auto mouse = Mouse().Next(MouseOf(record.Event.MouseEvent))) events.push_back(*mouse);
    } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      Terminal::Get().Resize();
    }
  }
  Take(events, InputDecoder::Clock::now());
}

}  // namespace tov
