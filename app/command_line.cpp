#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/serial_port/system_port.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

// The accented small letters of CP437 that have a capital in the code page
// and are turned into it: ä ö ü é ñ å ç.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 7> kAccentedCapitals = {{
    {0x84, 0x8E},  // ä Ä
    {0x94, 0x99},  // ö Ö
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0xA4, 0xA5},  // ñ Ñ
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
}};

constexpr std::array<std::uint8_t, 256> kCapitals = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<std::uint8_t>(b - 'a' + 'A');
  for (const auto& [small, capital] : kAccentedCapitals) table[small] = capital;
  return table;
}();

constexpr std::string_view kDefaultPort = "COM1";
constexpr std::string_view kPortPrefix = "COM";
constexpr std::size_t kPortNameLength = 4;  // "COM" and the character after it

// Only the blank (code 32) is dropped; a tab or anything else ends it.
std::string_view DropLeadingBlanks(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : tail.substr(first);
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& utf8_args) {
  std::string joined;
  for (std::size_t i = 0; i < utf8_args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += utf8_args[i];
  }
  std::string tail = Utf8ToCp437(joined);
  if (tail.size() > kMaxCommandTail) tail.resize(kMaxCommandTail);
  return tail;
}

ConventionalOption FindConventionalOption(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return ConventionalOption::kHelp;
    if (arg == "--version") return ConventionalOption::kVersion;
    if (arg == "--list" || arg == "-l") return ConventionalOption::kList;
  }
  return ConventionalOption::kNone;
}

std::string ToCapitals(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) c = static_cast<char>(kCapitals[static_cast<std::uint8_t>(c)]);
  return out;
}

CommandLineChoice ParseCommandLine(std::string_view tail) {
  CommandLineChoice choice;
  choice.CommandLine = ToCapitals(DropLeadingBlanks(tail));
  const std::string_view line = choice.CommandLine;
  if (const std::size_t p = line.find(kPortPrefix); p != std::string_view::npos)
    choice.PortName = std::string(line.substr(p, kPortNameLength));
  choice.ShowHelp = line.find('?') != std::string_view::npos;
  return choice;
}

CommandLineChoice ChoosePort(std::string_view tail) {
  if (DropLeadingBlanks(tail).empty()) return {{}, std::string(kDefaultPort), false};
  return ParseCommandLine(tail);
}

std::string CutPortLine(std::string_view tail) {
  const std::string line = ToCapitals(tail);
  const std::size_t p = line.find(kPortPrefix);
  if (p == std::string::npos) return {};
  const std::size_t digits = p + kPortPrefix.size();
  const std::size_t end = std::min(line.find_first_not_of("0123456789", digits), line.size());
  // One digit is the whole port; more than nine are no port of anyone's.
  if (end - digits < 2 || end - digits > 9 || line[digits] == '0') return {};
  // The word as typed, from the blank before it to the blank after it.
  const std::size_t blank = tail.rfind(' ', p);
  const std::size_t from = blank == std::string_view::npos ? 0 : blank + 1;
  const std::string_view word = tail.substr(from, tail.find(' ', p) - from);
  return "tovirelan: \"" + PrintableUtf8(Cp437ToUtf8(word)) + "\" was read as " +
         line.substr(p, kPortNameLength) + "; " +
         ReachPortHint(std::stoi(line.substr(digits, end - digits)));
}

}  // namespace tov
