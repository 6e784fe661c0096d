// Looking up the terminal's description (terminfo) before the screen is
// taken over, when only a question for the terminal depends on
// it. In a file of its own, as <term.h> defines a macro for every
// capability name.
#pragma once

#include <optional>

namespace tov {

// What the start-up's questions to the terminal depend on.
struct DescriptionFacts {
  bool alt_screen = false;  // smcup: an alternate screen
  // smcup is the xterm kind (mode 1049): its save and restore of the
  // cursor tell whether the terminal really has one.
  bool alt_screen_1049 = false;
  bool margins = false;     // smglr and mgc: left and right margins
  // cup and clear: the terminal can place the cursor and clear the
  // screen. Not so for a type terminfo describes as a printer (hc) or
  // without them (dumb).
  bool places_cursor = false;
};

// The facts of terminal type `term`'s description; empty when the type is
// unknown (or generic, as "unknown" is). fd is the terminal's output.
std::optional<DescriptionFacts> DescribeTerminalType(const char* term, int fd);

}  // namespace tov
