/*
 * Prints the help text and ends the run by throwing. The box is a compile-time table whose line
 * widths are checked during the build, while the usage lines are built at run time for one kind of
 * shell. Both Show functions hand their lines to the terminal in one WriteLines call and then
 * throw ProcessEnd, so control goes to the catch in main and not back to Program::Start.
 */
#include "app/help_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_mode/cp437.h"
#include "platform/runtime/process_end.h"
#include "platform/serial_port/system_port.h"
#include "platform/terminal/terminal.h"

namespace tov {
namespace {

// The _cp437 suffix leaves one byte per character, which the width check below relies on; in UTF-8
// each frame character would take three.
constexpr std::array<std::string_view, 6> kHelpBox = {
    " ╔════════════════════════════════════════════╗ "_cp437,
    " ║     Folgende Parameter sind möglich:       ║ "_cp437,
    " ╠════════════════════════════════════════════╣ "_cp437,
    " ║ /COM1..4 Anwahl der Schnittstelle   [COM1] ║ "_cp437,
    " ║ /?       Dieser Hilfetext                  ║ "_cp437,
    " ╚════════════════════════════════════════════╝ "_cp437,
};

// Runs at compile time and counts bytes, so an edited line that is one character short or long
// stops the build.
constexpr bool AllLinesHaveWidth() {
  for (std::string_view line : kHelpBox)
    if (line.size() != kHelpBoxWidth) return false;
  return true;
}
static_assert(AllLinesHaveWidth(), "every line of the help box is 48 characters wide");

// A command and what it does, the description in the column the others
// start in.
std::string UsageLine(const std::string& command, const std::string& what) {
  // The two leading blanks count towards the column. A command of 44 characters makes 46, and two
  // more blanks reach 48 exactly; one of 45 makes 47, so its description starts at 49. The added 2
  // keeps a gap after a long command and also means resize never cuts one.
  constexpr std::size_t kWhatColumn = 48;
  std::string line = "  " + command;
  line.resize(std::max(kWhatColumn, line.size() + 2), ' ');
  return line + what;
}

}  // namespace

// The reference is to a constant of static storage, so it stays valid for the whole run.
const std::array<std::string_view, 6>& HelpBoxLines() { return kHelpBox; }

std::vector<std::string> UsageLines(UserShells shells) {
  // The empty first line sets the usage text off from the box when both are printed.
  std::vector<std::string> lines = {
      "",
      "Type a value from 0 to 255 and Enter sends it as one byte; Esc ends the program.",
  };
  // Shells other than kPosix fall through to the cmd and PowerShell lines below.
  if (shells == UserShells::kPosix) {
    lines.insert(lines.end(), {
             "The command line chooses the port; a device is mapped to it in the environment:",
             UsageLine("TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan", "a device (unset: /dev/ttyS0)"),
             UsageLine("TOVIRELAN_COM1=rfc2217://HOST:PORT tovirelan", "a remote port (RFC 2217)"),
             UsageLine("TOVIRELAN_COM1=loop tovirelan", "the built-in loopback plug"),
             UsageLine("TOVIRELAN_COM2=/dev/ttyUSB1 tovirelan /COM2", "COM2 to COM4 alike"),
             "tovirelan --list    the serial devices the system has (none is opened)",
             "TOVIRELAN_LOG=FILE  every byte sent and received, appended to FILE",
             "man tovirelan       the whole manual",
         });
    return lines;
  }
  // cmd's "set NAME=VALUE && ..." would keep the blank before "&&" in the
  // value, so the mapping and the start are two commands.
  lines.insert(lines.end(), {
           "The command line chooses COM1 to COM4; any port is mapped to one of them:",
           UsageLine("cmd:        set TOVIRELAN_COM1=COM7", "then: tovirelan"),
           UsageLine("PowerShell: $env:TOVIRELAN_COM1=\"COM7\"", "then: .\\tovirelan"),
           UsageLine("set TOVIRELAN_COM1=rfc2217://HOST:PORT", "a remote port (RFC 2217)"),
           UsageLine("set TOVIRELAN_COM1=loop", "the built-in loopback plug"),
           UsageLine("set TOVIRELAN_COM2=COM8, then tovirelan /COM2", "COM2 to COM4 alike"),
           "Unset, COM1 is the system's COM1.",
           "tovirelan --list    the ports Windows has, with their names (none is opened)",
           "set TOVIRELAN_LOG=FILE  every byte sent and received, appended to FILE",
       });
  return lines;
}

void ShowHelpBoxAndUsage() {
  // The box is copied because the table is constant. Its CP437 bytes and the usage lines can share
  // one list, as plain ASCII reads the same in both.
  std::vector<std::string> lines(kHelpBox.begin(), kHelpBox.end());
  for (std::string& line : UsageLines()) lines.push_back(std::move(line));
  Terminal::Get().WriteLines(lines);
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

void ShowHelpBox() {
  Terminal::Get().WriteLines(std::vector<std::string>(kHelpBox.begin(), kHelpBox.end()));
  // Exit code 0 with no last line; kNotTaken tells the give-back in main that the program's screen
  // was never put up.
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
