/*
 * Splits a UTF-16 command line into UTF-8 arguments. The program's name is skipped by a rule of
 * its own, then one index moves forward through the rest. Each argument is gathered in UTF-16 and
 * converted only when complete, so surrogate pairs stay together.
 */
#include "platform/runtime/program_arguments.h"

#include "platform/runtime/utf8.h"

namespace tov {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string Utf8Of(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// Skips the program's name: quoted up to the next quote, else up to the
// first blank; no escapes.
std::size_t AfterProgramName(std::u16string_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    const std::size_t close = line.find(u'"', 1);
    return close == std::u16string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;
  return i;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::string> args;
  std::size_t i = AfterProgramName(line);
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return args;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size()) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          // The pair adds one quote and leaves quoted set, so blanks after it still belong to the
          // argument.
          arg += u'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg.append(backslashes, u'\\');
      // Tested after the backslashes are added, so those at the line's end are kept. An unclosed
      // quote runs to the end of the line.
      if (i >= line.size() || (IsBlank(line[i]) && !quoted)) break;
      arg += line[i++];
    }
    // Pushed even when empty: a bare "" counts as an argument.
    args.push_back(Utf8Of(arg));
  }
}

}  // namespace tov
