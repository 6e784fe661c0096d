// The Windows command line split into arguments as the C run-time splits
// it, and turned from UTF-16 into UTF-8; a table of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/program_arguments.h"

namespace tov {
namespace {

// Feeds each row's UTF-16 command line to SplitCommandLine and compares the whole UTF-8 argument
// list, so a missing, extra or reordered argument fails as well as a wrong character.
TEST(ProgramArguments, TheCommandLineIsSplitAsTheCRunTimeSplitsIt) {
  using Args = std::vector<std::string>;
  const struct {
    const char* name;
    std::u16string line;
    // Leaves out the program name, so a line with nothing but blanks after it gives an empty list.
    // Of backslashes before a quote each pair gives one: two leave the quote to open a quoted
    // part, while a single one makes it a literal character.
    Args args;
  } cases[] = {
      {"no arguments", u"tovirelan.exe", {}},
      {"blanks only", u"tovirelan.exe   \t ", {}},
      {"one argument", u"tovirelan.exe /COM3", {"/COM3"}},
      {"blanks and tabs between", u"tovirelan.exe  /X\t/COM2 ", {"/X", "/COM2"}},
      {"a quoted program name with blanks", u"\"C:\\Program Files\\tovirelan.exe\" /COM2", {"/COM2"}},
      {"a quoted argument keeps its blanks", u"t.exe \"a b\" c", {"a b", "c"}},
      {"quotes inside an argument", u"t.exe a\"b c\"d", {"ab cd"}},
      {"an empty quoted argument", u"t.exe \"\" x", {"", "x"}},
      {"backslashes without a quote stay", u"t.exe \\\\.\\COM12 C:\\x\\", {"\\\\.\\COM12", "C:\\x\\"}},
      {"2n backslashes and a quote", u"t.exe a\\\\\"b c\"", {"a\\b c"}},
      {"2n+1 backslashes and a quote", u"t.exe a\\\"b", {"a\"b"}},
      {"\"\" inside quotes", u"t.exe \"a\"\"b\"", {"a\"b"}},
      {"umlauts as typed", u"t.exe /Übung", {"/Übung"}},
      {"beyond the basic plane", u"t.exe \U0001F50C", {"\U0001F50C"}},
      {"a lone surrogate", std::u16string(u"t.exe a") + char16_t(0xD800), {"a\uFFFD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitCommandLine(c.line), c.args);
  }
}

}  // namespace
}  // namespace tov
