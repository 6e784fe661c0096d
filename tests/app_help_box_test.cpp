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
// 80-column terminal, where the box's own plain output puts it; together
// they name the mapping, the remote port, the plug, --list, the byte log
// and the manual.
TEST(HelpBox, TheUsageLinesFitAnEightyColumnTerminalAndNameWhatAUserNeeds) {
  std::string all;
  for (const std::string& line : UsageLines()) {
    SCOPED_TRACE(line);
    EXPECT_LT(line.size(), 80u);
    for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << int(c);
    all += line + "\n";
  }
  const std::string mapped = "TOVIRELAN_COM1=" + std::string(ExampleDevice()) + " tovirelan";
  for (const std::string& needed : {mapped, std::string("rfc2217://HOST:PORT"),
                                    std::string("TOVIRELAN_COM1=loop"), std::string("--list"),
                                    std::string("TOVIRELAN_LOG"), std::string("man tovirelan")})
    EXPECT_NE(all.find(needed), std::string::npos) << needed;
}

}  // namespace
}  // namespace tov
