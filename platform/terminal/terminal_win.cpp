// The user's console on Windows (see terminal.h).
//
// The console's cells are the PC's: a character and the same attribute
// byte (bits 0-3 foreground, 4-6 background, 7 a bright background), so the
// model goes out as it is, each character through the CP437 table to
// UTF-16, with WriteConsoleOutputW of the rectangles that changed.
//
// Taking over makes a second screen buffer, the console's alternate screen,
// sized to the window, and makes it the active one; the user's buffer is
// never written while the program runs, so at the end it comes back exactly
// as it was. The input modes are saved and set to raw key records (no line
// input, no echo, Ctrl+C as a key, window size records on). Mouse input
// (and quick edit, which would take the clicks for text selection) goes on
// only while the dialog is open. GiveBack puts back the modes, the user's
// buffer, its cursor and the window title.
//
// The bell is the PC speaker's tone through Beep on a thread pool's
// thread, never text written to the console: a console waits with every
// write while the user holds a Quick Edit selection, and the error trap's
// beep comes before the dialog switches Quick Edit off.
//
// All of it runs on the main thread.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/utf16_win.h"
#include "platform/terminal/terminal.h"
#include "platform/text_mode/cp437.h"

namespace tov {

namespace {

constexpr int kInputFd = 0;

// The colours around the model in a larger window, and of the notice and
// the help box: light grey on black.
constexpr WORD kLightGreyOnBlack = 0x07;
constexpr DWORD kDefaultCursorSize = 25;  // percent of the cell: an underline
constexpr DWORD kTitleLength = 1024;

// The same notice as on a Linux terminal.
constexpr std::string_view kTooSmallNotice = "Fenster zu klein: Tovirelan braucht 80 x 25 Zeichen.";

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The user's screen buffer when standard output is the console, else
// standard output itself (a pipe or a file). The buffer is opened by name:
// a standard handle that a console host made for a terminal (wine's) is
// not one the console can make active again.
HANDLE UserOutput() {
  const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(standard)) return standard;
  const HANDLE buffer = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  return buffer != INVALID_HANDLE_VALUE ? buffer : standard;
}

}  // namespace

struct Terminal::State {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE user_output = UserOutput();
  HANDLE screen = nullptr;  // the program's buffer while taken over
  DWORD saved_input_mode = 0;
  CONSOLE_CURSOR_INFO user_cursor{kDefaultCursorSize, TRUE};
  std::wstring saved_title;
  bool title_saved = false;
  std::wstring title;  // the program's, shown while the screen is ours
  bool given_back = false;
  bool take_over_failed = false;
  bool mouse_on = false;
  // What the buffer shows, to write only the cells that changed.
  TextScreen shown;
  bool shown_valid = false;
  bool notice_shown = false;
  // Never asked: the console gives the cursor's position at once.
  TerminalReplies replies;
};

namespace {

wchar_t WideOf(std::uint8_t cp437) {
  // 0x00 shows blank; every other glyph of the table lies in UTF-16's
  // basic plane.
  const char32_t c = Cp437ToUnicode(cp437);
  return c == 0 ? L' ' : static_cast<wchar_t>(c);
}

std::wstring WideOf(std::string_view cp437) {
  std::wstring out;
  out.reserve(cp437.size());
  for (const char ch : cp437) out += WideOf(static_cast<std::uint8_t>(ch));
  return out;
}

void WriteConsoleText(HANDLE console, const std::wstring& text) {
  DWORD written = 0;
  WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void WriteFileText(HANDLE file, const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0)
      return;  // the reader is gone; nothing more can be shown
    rest.remove_prefix(written);
  }
}

// CP437 lines as cmd's type and more show them and PowerShell reads them
// back: in the console's output code page (437 or 850 keep every
// character of the help box; 65001 is UTF-8), or the system's OEM code
// page when the program has no console. A character the code page lacks
// becomes "?".
std::string InConsoleCodePage(const std::vector<std::string>& cp437_lines) {
  std::wstring wide;
  for (const std::string& line : cp437_lines) wide += WideOf(line) + L"\n";
  return MultiByteOf(wide, GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP());
}

// Writes CP437 text in one attribute at the console's cursor, then puts
// the attribute back.
void WriteInAttribute(HANDLE console, std::string_view cp437, WORD attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool known = GetConsoleScreenBufferInfo(console, &info);
  SetConsoleTextAttribute(console, attribute);
  WriteConsoleText(console, WideOf(cp437));
  if (known) SetConsoleTextAttribute(console, info.wAttributes);
}

// A line break unless the cursor already stands in column 1 (a row of
// exactly the buffer's width has wrapped by itself).
void EndLine(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) && info.dwCursorPosition.X == 0) return;
  WriteConsoleText(console, L"\r\n");
}

// Light grey on black on a console, plain UTF-8 to a pipe or file (with
// the same line ends as on Linux).
void WriteLastLine(const Terminal::State& s, std::string_view cp437) {
  if (cp437.empty()) return;
  const HANDLE out = s.user_output;
  if (IsConsole(out)) {
    WriteInAttribute(out, cp437, kLightGreyOnBlack);
    EndLine(out);
  } else {
    WriteFileText(out, Cp437ToUtf8(cp437) + "\n");
  }
}

// The program's buffer is exactly as large as the window, so nothing
// scrolls and the model stands at the window's top left.
void FitBufferToWindow(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  const SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  SetConsoleWindowInfo(screen, TRUE, &window);
  SetConsoleScreenBufferSize(screen, COORD{width, height});
}

// The input modes while taken over: key records only, Ctrl+C as a key,
// window size records; the mouse (and quick edit off) only when asked.
DWORD InputMode(const Terminal::State& s, bool mouse) {
  DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
               (s.saved_input_mode & ENABLE_INSERT_MODE);
  if (mouse)
    mode |= ENABLE_MOUSE_INPUT;
  else
    mode |= s.saved_input_mode & ENABLE_QUICK_EDIT_MODE;
  return mode;
}

void FillBuffer(HANDLE screen, WORD attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(screen, attribute, cells, COORD{0, 0}, &done);
}

void ShowCursor(const Terminal::State& s, bool visible) {
  const CONSOLE_CURSOR_INFO cursor{s.user_cursor.dwSize, visible ? TRUE : FALSE};
  SetConsoleCursorInfo(s.screen, &cursor);
}

void ShowTooSmallNotice(Terminal::State& s) {
  if (!s.notice_shown) {
    FillBuffer(s.screen, kLightGreyOnBlack);
    const std::wstring notice = WideOf(kTooSmallNotice);
    DWORD done = 0;
    WriteConsoleOutputCharacterW(s.screen, notice.data(), static_cast<DWORD>(notice.size()),
                                 COORD{0, 0}, &done);
    s.notice_shown = true;
    s.shown_valid = false;
  }
  ShowCursor(s, false);
}

// Writes rows first to last (1-based), columns from to to, of the model.
void WriteRectangle(Terminal::State& s, const TextScreen& screen, int first, int last, int from,
                    int to) {
  const int width = to - from + 1;
  const int height = last - first + 1;
  std::basic_string<CHAR_INFO> cells(static_cast<std::size_t>(width * height), CHAR_INFO{});
  for (int row = first; row <= last; ++row)
    for (int col = from; col <= to; ++col) {
      const Cell& cell = screen.At(row, col);
      CHAR_INFO& out = cells[static_cast<std::size_t>((row - first) * width + (col - from))];
      out.Char.UnicodeChar = WideOf(cell.ch);
      out.Attributes = cell.attr;
      s.shown.At(row, col) = cell;
    }
  SMALL_RECT region{static_cast<SHORT>(from - 1), static_cast<SHORT>(first - 1),
                    static_cast<SHORT>(to - 1), static_cast<SHORT>(last - 1)};
  WriteConsoleOutputW(s.screen, cells.data(), COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                      COORD{0, 0}, &region);
}

// The changed cells, as rectangles: each run of rows with changes, across
// the columns that changed in any of them.
void WriteChanges(Terminal::State& s, const TextScreen& screen) {
  int first = 0, from = TextScreen::kCols + 1, to = 0;
  for (int row = 1; row <= TextScreen::kRows + 1; ++row) {
    int row_from = TextScreen::kCols + 1, row_to = 0;
    if (row <= TextScreen::kRows)
      for (int col = 1; col <= TextScreen::kCols; ++col) {
        if (s.shown_valid && s.shown.At(row, col) == screen.At(row, col)) continue;
        if (row_from > col) row_from = col;
        row_to = col;
      }
    if (row_to != 0) {
      if (first == 0) first = row;
      from = std::min(from, row_from);
      to = std::max(to, row_to);
      continue;
    }
    if (first != 0) WriteRectangle(s, screen, first, row - 1, from, to);
    first = 0;
    from = TextScreen::kCols + 1;
    to = 0;
  }
  s.shown_valid = true;
}

// The model's rows in their colours at the cursor of the user's buffer.
void WriteScreenAsText(HANDLE console, const TextScreen& screen) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    int col = 1;
    while (col <= TextScreen::kCols) {
      const std::uint8_t attribute = screen.At(row, col).attr;
      std::string run;
      for (; col <= TextScreen::kCols && screen.At(row, col).attr == attribute; ++col)
        run += static_cast<char>(screen.At(row, col).ch);
      WriteInAttribute(console, run, attribute);
    }
    EndLine(console);
  }
}

// The PC speaker's error tone: about 800 Hz (timer divisor 1492) for a
// quarter of a second.
constexpr DWORD kBeepHz = 800;
constexpr DWORD kBeepMs = 247;

DWORD WINAPI SoundBeep(void*) {
  Beep(kBeepHz, kBeepMs);
  return 0;
}

// Whether this is wine: its ntdll has an export that no Windows has.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Writes the window of the user's buffer back as it is. Only for wine: a
// console that draws on a terminal (wine's) does not redraw a buffer made
// active again, and rewriting its cells makes it do so. A real console
// shows the buffer again by itself, and the rewrite would cost it what the
// legacy cells cannot carry (256 and 24-bit colours become the 16 of the
// attribute byte, characters beyond UTF-16's basic plane U+FFFD, images in
// the window are erased).
void RedrawWindow(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  SMALL_RECT region = info.srWindow;
  const COORD size{static_cast<SHORT>(region.Right - region.Left + 1),
                   static_cast<SHORT>(region.Bottom - region.Top + 1)};
  std::basic_string<CHAR_INFO> cells(static_cast<std::size_t>(size.X * size.Y), CHAR_INFO{});
  if (!ReadConsoleOutputW(console, cells.data(), size, COORD{0, 0}, &region)) return;
  WriteConsoleOutputW(console, cells.data(), size, COORD{0, 0}, &region);
}

}  // namespace

Terminal::Terminal() : state_(std::make_unique<State>()) {}

Terminal::~Terminal() = default;

bool Terminal::IsTerminal() const { return IsConsole(state_->input) && IsConsole(state_->user_output); }

// The console is written in UTF-16: no character type needs choosing.
void Terminal::SetUpLocale() {}

std::optional<std::pair<int, int>> Terminal::QueryCursor() {
  if (!IsTerminal() || TakenOver()) return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(state_->user_output, &info)) return std::nullopt;
  return std::pair{info.dwCursorPosition.Y - info.srWindow.Top + 1,
                   info.dwCursorPosition.X - info.srWindow.Left + 1};
}

// The console gives the cursor's position at once: nothing to ask ahead.
bool Terminal::AskCursor() { return false; }

// A console addresses every cell, and its modes are set at the take-over.
std::string Terminal::ScreenRefusal() { return {}; }

TerminalReplies& Terminal::Replies() { return state_->replies; }

void Terminal::WriteLines(const std::vector<std::string>& cp437_lines) {
  const HANDLE out = state_->user_output;
  if (!IsConsole(out)) {
    WriteFileText(out, InConsoleCodePage(cp437_lines));
    return;
  }
  if (!cp437_lines.empty()) {
    // A first line that would run past column 80 starts on the next row.
    const auto cursor = QueryCursor();
    if (cursor && cursor->second - 1 + static_cast<int>(cp437_lines.front().size()) > TextScreen::kCols)
      WriteConsoleText(out, L"\r\n");
  }
  for (const std::string& line : cp437_lines) {
    WriteInAttribute(out, line, kLightGreyOnBlack);
    EndLine(out);
  }
}

bool Terminal::TakeOver() {
  State& s = *state_;
  if (s.screen != nullptr) return true;
  if (s.given_back || s.take_over_failed || !IsTerminal()) return false;
  GetConsoleMode(s.input, &s.saved_input_mode);
  GetConsoleCursorInfo(s.user_output, &s.user_cursor);
  std::wstring title(kTitleLength, L'\0');
  const DWORD title_length = GetConsoleTitleW(title.data(), kTitleLength);
  title.resize(title_length);
  s.saved_title = title;
  s.title_saved = true;
  if (!s.title.empty()) SetConsoleTitleW(s.title.c_str());

  s.screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (s.screen == INVALID_HANDLE_VALUE || s.screen == nullptr) {
    s.screen = nullptr;
    s.take_over_failed = true;
    return false;
  }
  FitBufferToWindow(s.screen);
  SetConsoleMode(s.screen, ENABLE_PROCESSED_OUTPUT);
  SetConsoleActiveScreenBuffer(s.screen);
  SetConsoleMode(s.input, InputMode(s, false));
  s.mouse_on = false;
  s.shown_valid = false;
  s.notice_shown = false;
  // Every wait of the main thread hands the signal notes over.
  SetAfterWake([] { Get().TakeSignalNotes(); });
  return true;
}

bool Terminal::TakenOver() const { return state_->screen != nullptr; }

// The console compares the cells itself (WriteConsoleOutputW of the
// changed rectangles): the model's record of changes is not needed.
void Terminal::Show(const TextScreen& screen, const ScreenChanges& /*changes*/) {
  State& s = *state_;
  if (s.screen == nullptr && !TakeOver()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(s.screen, &info)) return;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (width < TextScreen::kCols || height < TextScreen::kRows) {
    ShowTooSmallNotice(s);
    return;
  }
  if (s.notice_shown || !s.shown_valid) {
    // Blank what lies beyond the model in a larger window.
    FillBuffer(s.screen, kLightGreyOnBlack);
    s.notice_shown = false;
    s.shown_valid = false;
  }
  WriteChanges(s, screen);
  SetConsoleCursorPosition(s.screen, COORD{static_cast<SHORT>(screen.CursorCol() - 1),
                                           static_cast<SHORT>(screen.CursorRow() - 1)});
  ShowCursor(s, screen.CursorVisible());
}

void Terminal::Resize() {
  State& s = *state_;
  if (s.screen == nullptr) return;
  FitBufferToWindow(s.screen);
  s.shown_valid = false;
  s.notice_shown = false;
}

bool Terminal::ModelVisible() const {
  const State& s = *state_;
  return s.screen != nullptr && !s.notice_shown;
}

// A console has no job control (no SIGTSTP, no SIGCONT): nothing to give
// to a shell and take back.
void Terminal::Suspend() {}
void Terminal::Resume() {}

// The console reports its size changes as input records (the keyboard
// hands them over); no signal notes come here.
void Terminal::TakeSignalNotes() {
  if (TakeResizeSignal()) Resize();
}

void Terminal::Bell() {
  // The caller's pause goes on meanwhile, as the PC's timer plays the tone
  // on its own; a system with no thread to spare stays silent.
  QueueUserWorkItem(SoundBeep, nullptr, WT_EXECUTEDEFAULT);
}

void Terminal::SetMouseReporting(bool on) {
  State& s = *state_;
  if (s.screen == nullptr || s.mouse_on == on) return;
  SetConsoleMode(s.input, InputMode(s, on));
  s.mouse_on = on;
}

void Terminal::GiveBack(ScreenAtEnd screen, const TextScreen& last, std::string_view last_line) {
  State& s = *state_;
  if (s.given_back) return;
  s.given_back = true;
  SetAfterWake({});
  if (s.screen == nullptr) {
    WriteLastLine(s, last_line);
    return;
  }
  SetConsoleMode(s.input, s.saved_input_mode);
  SetConsoleActiveScreenBuffer(s.user_output);
  CloseHandle(s.screen);
  s.screen = nullptr;
  if (RunsUnderWine()) RedrawWindow(s.user_output);
  if (s.title_saved) SetConsoleTitleW(s.saved_title.c_str());
  SetConsoleCursorInfo(s.user_output, &s.user_cursor);
  // The cursor at column 1 of the row it had at the start.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(s.user_output, &info))
    SetConsoleCursorPosition(s.user_output, COORD{0, info.dwCursorPosition.Y});
  if (screen == ScreenAtEnd::kProgramScreen) WriteScreenAsText(s.user_output, last);
  WriteLastLine(s, last_line);
}

void Terminal::SetTitle(std::string_view utf8) {
  State& s = *state_;
  s.title = Utf16Of(utf8);
  if (s.screen != nullptr && !s.title.empty()) SetConsoleTitleW(s.title.c_str());
}

int Terminal::InputFd() const { return kInputFd; }

}  // namespace tov
