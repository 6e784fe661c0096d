// The terminal window's title while the program runs.
//
// The title names the port and what stands behind it ("Tovirelan COM2 =
// /dev/ttyUSB0"), so the user sees which device COMn is. The title the
// user had comes back at every end through the title stack of
// xterm-compatible terminals: "CSI 22;0t" saves the window and icon titles
// before ours is set, "CSI 23;0t" brings them back. Terminals that do not
// know the stack ignore both.
//
// Whether a terminal takes a title at all is its description's to say:
// the status line strings tsl and fsl when they set a title (an OSC; a
// tsl that moves the cursor to a hardware status line is no title), or the
// XT flag of xterm-compatible descriptions, for which OSC 0 with BEL is
// the title. Where the description shows neither, nothing is sent.
//
// The title itself is made printable (PrintableUtf8): a device path from
// the environment must not be able to end the OSC early and send a
// sequence of its own. It is also cut to kMaxTitleCharacters, ending in
// "…" when cut: a title bar shows less anyway, and a path of any length
// in the environment must not become an OSC of that length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tov {

struct TitleSupport {
  bool supported = false;
  std::string start;  // what comes before the title
  std::string end;    // what ends it
};

// From the terminal description: the XT flag, and tsl and fsl (nullptr
// when the description lacks them).
TitleSupport TitleSupportFrom(bool xterm_titles, const char* tsl, const char* fsl);

// The most characters of a title, the "…" of a cut one included.
inline constexpr std::size_t kMaxTitleCharacters = 160;

// Saves the user's title on the stack and shows `utf8_title`; empty
// without support or without a title.
std::string TitleSetBytes(const TitleSupport& support, std::string_view utf8_title);

// Brings the saved title back; empty without support.
std::string TitleRestoreBytes(const TitleSupport& support);

}  // namespace tov
