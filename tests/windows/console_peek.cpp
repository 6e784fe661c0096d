// console_peek: looks into the console of another running program, for the
// end-to-end tests under wine, whose terminal output loses colours and
// passes no mouse reports.
//
//   console_peek cells PROGRAM.exe
//       prints the cursor ("cursor ROW COL VISIBLE", 1-based) and then the
//       25 rows of the active screen buffer's top left 80 x 25 cells, each
//       row as its 80 characters in UTF-8, a tab and 80 attribute bytes in
//       hex;
//   console_peek mouse PROGRAM.exe ROW COL [ROW COL]
//       sends the left button's press at the first cell, a move to the
//       second (when given) and the release there, as mouse records.
// Exit status 0 on success, 2 when the program or its console is not found.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

DWORD FindProcess(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  CloseHandle(snapshot);
  return found;
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void AppendUtf8(std::string& out, wchar_t c) {
  char bytes[4];
  const int n = WideCharToMultiByte(CP_UTF8, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
  out.append(bytes, static_cast<std::size_t>(n > 0 ? n : 0));
}

int PrintCells(HANDLE output) {
  const HANDLE screen = OpenConsole(L"CONOUT$");
  if (screen == INVALID_HANDLE_VALUE) return 2;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  CONSOLE_CURSOR_INFO cursor{};
  if (!GetConsoleScreenBufferInfo(screen, &info) || !GetConsoleCursorInfo(screen, &cursor)) return 2;
  std::vector<CHAR_INFO> cells(kRows * kCols);
  SMALL_RECT region{0, 0, kCols - 1, kRows - 1};
  if (!ReadConsoleOutputW(screen, cells.data(), COORD{kCols, kRows}, COORD{0, 0}, &region)) return 2;
  std::string out = "cursor " + std::to_string(info.dwCursorPosition.Y + 1) + " " +
                    std::to_string(info.dwCursorPosition.X + 1) + " " +
                    std::to_string(cursor.bVisible ? 1 : 0) + "\n";
  for (int row = 0; row < kRows; ++row) {
    std::string attributes;
    for (int col = 0; col < kCols; ++col) {
      const CHAR_INFO& cell = cells[static_cast<std::size_t>(row * kCols + col)];
      AppendUtf8(out, cell.Char.UnicodeChar);
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", cell.Attributes & 0xFF);
      attributes += hex;
    }
    out += "\t" + attributes + "\n";
  }
  DWORD written = 0;
  WriteFile(output, out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
  return 0;
}

INPUT_RECORD Mouse(int row, int col, DWORD buttons, DWORD flags) {
  INPUT_RECORD record{};
  record.EventType = MOUSE_EVENT;
  record.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(col - 1), static_cast<SHORT>(row - 1)};
  record.Event.MouseEvent.dwButtonState = buttons;
  record.Event.MouseEvent.dwEventFlags = flags;
  return record;
}

int SendMouse(int row, int col, int to_row, int to_col) {
  const HANDLE input = OpenConsole(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) return 2;
  std::vector<INPUT_RECORD> records = {Mouse(row, col, FROM_LEFT_1ST_BUTTON_PRESSED, 0)};
  if (to_row != row || to_col != col) {
    records.push_back(Mouse(to_row, to_col, FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED));
  }
  records.push_back(Mouse(to_row, to_col, 0, 0));
  DWORD written = 0;
  return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written) ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  // Taken before attaching, which replaces the standard handles.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD process = FindProcess(argv[2]);
  if (process == 0) return 2;
  FreeConsole();
  if (!AttachConsole(process)) return 2;
  if (command == L"cells") return PrintCells(output);
  if (command == L"mouse" && (argc == 5 || argc == 7)) {
    const int row = _wtoi(argv[3]), col = _wtoi(argv[4]);
    return argc == 7 ? SendMouse(row, col, _wtoi(argv[5]), _wtoi(argv[6])) : SendMouse(row, col, row, col);
  }
  return 2;
}
