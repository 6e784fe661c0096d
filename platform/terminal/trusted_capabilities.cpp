// What the renderer may use of the terminal (see trusted_capabilities.h).
#include "platform/terminal/trusted_capabilities.h"

#include <string>
#include <utility>

namespace tov {

namespace {

// The Linux console's type and its variants (linux-16color ...).
bool LinuxConsoleType(std::string_view type) {
  // The hyphen limits the prefix to real variants: "linux-16color" matches, a name that merely
  // begins with "linux" does not.
  return type == "linux" || type.starts_with("linux-");
}

}  // namespace

TerminalCapabilities TrustedCapabilities(TerminalCapabilities caps, std::string_view type,
                                         const TerminalAnswers& answers) {
  if (!answers.margins) {
    // Empty is how a lacking capability looks, so the result reads as if the description never had
    // these.
    caps.left_right_margins = {};
    caps.margins_off.clear();
    caps.scroll_up = {};
  }
  if (!LinuxConsoleType(type)) caps.back_colour_erase = false;
  return caps;
}

TerminalCapabilities MinimalCapabilities() {
  const auto csi = [](int n, char final) { return "\x1b[" + std::to_string(n) + final; };
  TerminalCapabilities caps;
  // Rows and columns come in counted from 0, while the sequence counts from 1: (0, 0) gives
  // "\x1b[1;1H".
  caps.cursor_address = [](int row, int col) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  };
  caps.cursor_right = [csi](int n) { return csi(n, 'C'); };
  caps.cursor_left = [csi](int n) { return csi(n, 'D'); };
  caps.carriage_return = "\r";
  caps.cursor_down = "\n";
  caps.cursor_back = "\b";
  // Homes first, because erasing with 2J leaves the cursor where it was.
  caps.clear_screen = "\x1b[H\x1b[2J";
  caps.cursor_invisible = "\x1b[?25l";
  caps.cursor_visible = "\x1b[?25h";
  caps.attributes_off = "\x1b[0m";
  caps.bold = "\x1b[1m";
  // Holds for colours 0 to 7, giving 30 to 37; 8 would give 38, which introduces extended colours.
  caps.foreground = [csi](int colour) { return csi(30 + colour, 'm'); };
  caps.background = [csi](int colour) { return csi(40 + colour, 'm'); };
  caps.colours = 8;
  return caps;
}

}  // namespace tov
