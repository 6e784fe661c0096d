// Looking up the terminal's description (terminfo) before ncurses has
// taken the screen over, when only a question for the terminal depends on
// it. In a file of its own, as <term.h> defines a macro for every
// capability name.
#pragma once

#include <optional>

namespace tov {

// Whether the description of terminal type `term` names an alternate
// screen (smcup); empty when the type is unknown. fd is the terminal's
// output.
std::optional<bool> DescriptionHasAltScreen(const char* term, int fd);

}  // namespace tov
