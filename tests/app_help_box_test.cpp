// The help box: six lines of exactly 48 CP437 characters.
#include <gtest/gtest.h>

#include <string>

#include "app/help_box.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {

// The frame lines, from the CP437 box-drawing bytes.
std::string FrameLine(char left, char right) {
  return std::string(" ") + left + std::string(44, '\xCD') + right + " ";
}
// A text line inside the frame: "║", 44 characters, "║".
std::string TextLine(const std::string& inside) {
  return std::string(" \xBA") + inside + std::string(44 - inside.size(), ' ') + "\xBA ";
}

TEST(HelpBox, HasTheSixLinesInCp437) {
  const std::string expected[6] = {
      FrameLine('\xC9', '\xBB'),
      TextLine("     Folgende Parameter sind m\x94glich:"),
      FrameLine('\xCC', '\xB9'),
      TextLine(" /COM1..4 Anwahl der Schnittstelle   [COM1]"),
      TextLine(" /?       Dieser Hilfetext"),
      FrameLine('\xC8', '\xBC'),
  };
  const auto& lines = HelpBoxLines();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(lines[i].size(), kHelpBoxWidth);
    EXPECT_EQ(std::string(lines[i]), expected[i]);
  }
}

// What --help and -h add: each line plain ASCII and short enough for an
// 80-column terminal, where the box's own plain output puts it; the keys
// first, then the mapping in the user's shells; together they name the
// remote port, the plug, --list and the byte log, and on Linux the manual,
// which Windows does not have.
TEST(HelpBox, TheUsageLinesFitAnEightyColumnTerminalAndNameWhatAUserNeeds) {
  const struct {
    UserShells shells;
    std::vector<std::string> needed;
    std::vector<std::string> foreign;  // what the other system's shells write
  } cases[] = {
      {UserShells::kPosix,
       {"TOVIRELAN_COM1=/dev/tty", "rfc2217://HOST:PORT", "TOVIRELAN_COM1=loop",
        "--list", "TOVIRELAN_LOG", "man tovirelan"},
       {"set ", "$env:", "COM7"}},
      {UserShells::kWindows,
       {"set TOVIRELAN_COM1=COM7", "$env:TOVIRELAN_COM1=\"COM7\"", ".\\tovirelan",
        "rfc2217://HOST:PORT", "TOVIRELAN_COM1=loop", "--list", "TOVIRELAN_LOG"},
       {"/dev/", "man ", "=COM7 tovirelan", "&&"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = UsageLines(c.shells);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Type a value from 0 to 255 and Enter sends it as one byte; Esc ends the program.");
    EXPECT_NE(lines[2].find("chooses"), std::string::npos) << lines[2];
    std::string all;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_LE(line.size(), 80u);
      for (char ch : line) EXPECT_TRUE(ch >= ' ' && ch <= '~') << int(ch);
      all += line + "\n";
    }
    SCOPED_TRACE(all);
    for (const std::string& needed : c.needed) EXPECT_NE(all.find(needed), std::string::npos) << needed;
    for (const std::string& foreign : c.foreign) EXPECT_EQ(all.find(foreign), std::string::npos) << foreign;
  }
  EXPECT_EQ(UsageLines(), UsageLines(SystemShells()));
}

}  // namespace
}  // namespace tov
