// The screens the terminal matrix expects, built by the same golden-screen
// fixtures as the end-to-end tests, for the driver (terminal_matrix.py) to
// compare with what each real terminal shows.
//
//   terminal_matrix_screens user-bytes ROW
//       the bytes that draw the user's screen with its prompt on ROW
//   terminal_matrix_screens user ROW
//       the user's screen as a terminal then shows it
//   terminal_matrix_screens main STATUS [--sent V,V,...] [--received V,V,...]
//                           [--entry TEXT] [--dialog TOP,LEFT,TEXT]
//       the main screen with the status line STATUS, the send pane's
//       finished entries (oldest first, at most 20), the entry being typed
//       below them, the receive pane's values, and an error dialog
//
// A screen is printed as 25 lines of 80 characters (UTF-8), then 25 lines
// of 80 attribute bytes in hexadecimal.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/terminal_harness_screens.h"

namespace {

using tov::test::ExpectedScreen;

std::string Utf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

void Print(const ExpectedScreen& s) {
  for (int row = 1; row <= ExpectedScreen::kRows; ++row) {
    std::string line;
    for (int col = 1; col <= ExpectedScreen::kCols; ++col) {
      const char32_t ch = s.At(row, col).ch;
      line += Utf8(ch < 0x20 ? U' ' : ch);
    }
    std::cout << line << '\n';
  }
  for (int row = 1; row <= ExpectedScreen::kRows; ++row) {
    for (int col = 1; col <= ExpectedScreen::kCols; ++col) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", s.At(row, col).attr);
      std::cout << hex;
    }
    std::cout << '\n';
  }
}

std::vector<std::string> Split(const std::string& text, char separator, int max_parts = 0) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    if (end == std::string::npos || (max_parts > 0 && int(parts.size()) == max_parts - 1)) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

int Usage() {
  std::cerr << "usage: terminal_matrix_screens user-bytes ROW | user ROW |\n"
               "       main STATUS [--sent V,...] [--received V,...] [--entry TEXT]"
               " [--dialog TOP,LEFT,TEXT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && (args[0] == "user-bytes" || args[0] == "user")) {
    std::string bytes;
    const ExpectedScreen s = tov::test::UserScreen(std::stoi(args[1]), bytes);
    if (args[0] == "user-bytes")
      std::cout << bytes;
    else
      Print(s);
    return 0;
  }
  if (args.size() < 2 || args[0] != "main" || args.size() % 2 != 0) return Usage();
  ExpectedScreen s = tov::test::MainScreen(args[1]);
  std::vector<std::string> sent;
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--sent") {
      // Each finished entry: its digits from column 3, the result from 11.
      sent = Split(value, ',');
      for (std::size_t k = 0; k < sent.size(); ++k) {
        s.Put(3 + int(k), 3, sent[k], 0x17);
        s.Put(3 + int(k), 11, "übertragen", 0x17);
      }
    } else if (option == "--received") {
      const auto values = Split(value, ',');
      for (std::size_t k = 0; k < values.size(); ++k) s.Put(3 + int(k), 44, values[k], 0x17);
    } else if (option == "--entry") {
      s.Put(3 + int(sent.size()), 3, value, 0x17);
    } else if (option == "--dialog") {
      const auto parts = Split(value, ',', 3);
      if (parts.size() != 3) return Usage();
      tov::test::DrawErrorDialog(s, std::stoi(parts[0]), std::stoi(parts[1]), parts[2]);
    } else {
      return Usage();
    }
  }
  Print(s);
  return 0;
}
