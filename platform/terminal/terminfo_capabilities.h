// The TerminalCapabilities of a terminal type, read from terminfo by the
// capability table (trusted_capabilities.h).
//
// Each parameterised capability becomes a function over the capability's
// own string (terminfo's parameter language, through tiparm), so the
// renderer needs no terminfo of its own. A capability the description
// lacks stays empty; reverse is the description's rev, or its standout
// mode where it has no rev. cursor_down is terminfo's as it is: where it is a line feed and
// the tty adds a carriage return to line feeds, the caller drops it. The
// delays terminfo writes into strings ("$<5>") are dropped: the bytes go
// out as they are, without tputs.
//
// The terminal's own description (the current terminal) is loaded here
// too, at the take-over, and read through the functions below, so that no
// other file needs <term.h> and its macro for every capability name; so
// are the facts the start-up's questions depend on, before that.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal/screen_renderer.h"

namespace tov {

// What the start-up's questions to the terminal depend on.
struct DescriptionFacts {
  bool alt_screen = false;  // smcup: an alternate screen
  // smcup is the xterm kind (mode 1049): its save and restore of the
  // cursor tell whether the terminal really has one.
  bool alt_screen_1049 = false;
  bool margins = false;  // smglr and mgc: left and right margins
  // cup and clear: the terminal can place the cursor and clear the
  // screen. Not so for a type terminfo describes as a printer (hc) or
  // without them (dumb).
  bool places_cursor = false;
};
// The facts of terminal type `term`'s description, the current terminal
// kept; empty when the type is unknown (or generic, as "unknown" is). fd
// is the terminal's output.
std::optional<DescriptionFacts> DescribeTerminalType(const char* term, int fd);

// The capabilities of the current terminal's description (UseDescription).
TerminalCapabilities CurrentCapabilities();

// Which description the terminal is drawn by.
enum class DescriptionLoaded {
  kOwn,          // TERM's own: draw with its capabilities, cut (TrustedCapabilities)
  kUnknownType,  // TERM unset, unknown, or unable to address the cursor and
                 // clear: a plain type's description, drawn with the minimal set
  kNoDatabase,   // no description could be read at all (no terminfo database,
                 // setupterm failing): none loaded, so every DescriptionString
                 // is empty, drawn with the minimal set
};
// Loads the description for TERM `term` (may be null) on the terminal on
// fd, falling back as the values above say; never fails.
DescriptionLoaded LoadTerminalDescription(const char* term, int fd);

// The capabilities of a terminal type by name, without touching the
// current terminal; empty when terminfo does not know the type.
std::optional<TerminalCapabilities> CapabilitiesFor(const char* terminal_type);

// Makes terminal type's description the current terminal, for the
// terminal on fd; false (the current one kept) when terminfo does not
// know the type. DropDescription frees it.
bool UseDescription(const char* terminal_type, int fd);
void DropDescription();

// A string capability of the current description without its delays,
// empty where it has none; a flag capability.
std::string DescriptionString(const char* name);
bool DescriptionFlag(const char* name);

}  // namespace tov
