// Looking up the terminal's description (terminfo) before ncurses has
// taken the screen over, when only a question for the terminal depends on
// it. In a file of its own, as <term.h> defines a macro for every
// capability name.
#pragma once

#include <optional>

namespace tov {

// What the start-up's questions to the terminal depend on.
struct DescriptionFacts {
  bool alt_screen = false;  // smcup: an alternate screen
  bool margins = false;     // smglr and mgc: left and right margins
};

// The facts of terminal type `term`'s description; empty when the type is
// unknown. fd is the terminal's output.
std::optional<DescriptionFacts> DescribeTerminalType(const char* term, int fd);

}  // namespace tov
