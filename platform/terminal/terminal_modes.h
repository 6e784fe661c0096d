// The terminal's modes while the program holds it, and their hand-overs.
//
// While the screen is taken over the terminal is in the program's modes:
// raw input, the alternate screen (where it has one), the keypad in
// application mode (so keypad Enter arrives as "Esc O M", never as a line
// feed), mouse reporting while a dialog is open. This module keeps what
// every hand-over needs and does the hand-overs:
//
// - TakeOver: called once the terminal module has set the input modes.
//   Saves the program's modes, sends what enters them (the alternate
//   screen, see AltScreen, and the keypad mode), and gives
//   the emergency end (emergency_end.h) the bytes and modes that a crash
//   puts back: always those that undo what the terminal was actually
//   given, so a crash leaves the title stack and the screens as it found
//   them.
// - Suspend (SIGTSTP): the terminal becomes the shell's (modes found at
//   the start, normal screen, mouse off, keypad off, cursor shown), the
//   process stops, and once continued Resume takes it back. While the
//   shell has it, a crash has nothing to give back.
// - Resume (SIGCONT, also after a stop the program never saw): the
//   program's modes, the keypad and the mouse reporting again, and the
//   alternate screen and the title where Suspend gave them to the shell
//   (only then: every end pops once what the take-over pushed); the caller
//   repaints the whole screen.
// - GiveBack: the end: the shell's modes and the normal screen again.
// - Abandon: the end for a terminal that does not read (below).
//
// Every byte goes out through the terminal's TerminalOutput.
//
// All of it runs on the main thread; the terminal module owns the one
// instance.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "platform/terminal/terminal_output.h"

namespace tov {

// Left-button press, release and drag reports in SGR encoding.
inline constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// Whether the dialog may turn mouse reporting on: not in a window of GNU
// screen (it names itself in STY there). While its window reports the
// mouse, screen keeps a lone Esc typed on its terminal back until the next
// key comes, whatever its maptimeout, and then hands both on as one Alt
// key: Esc would not end the program from the dialog. There the dialog
// is answered by its keys alone.
bool MouseReportingAllowed();
// DECKPAM and DECKPNM: the keypad in application and in numeric mode.
inline constexpr std::string_view kKeypadOn = "\x1b=";
inline constexpr std::string_view kKeypadOff = "\x1b>";
// The alternate screen of xterm and its kin, for a terminal whose
// description does not name it (TERM=vt100 in a terminal that has one).
inline constexpr std::string_view kOwnAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kOwnAltScreenOff = "\x1b[?1049l";

// How the alternate screen is entered and left: the terminal description's
// strings, or ours, or none at all.
struct AltScreen {
  std::string enter;
  std::string leave;
  bool ours = false;
  // Ours only: puts the cursor back on its row of the start once ours is
  // left, as what saved it may have been overwritten; for the ends that
  // cannot ask the terminal module (EndBytes).
  std::string cursor_back = {};
};

class TerminalModes {
 public:
  // output: the terminal (its bytes and modes); shell: its modes found at
  // the start, before the program changed them.
  void TakeOver(TerminalOutput& output, const termios& shell, AltScreen alt);
  bool Held() const { return fd_ >= 0; }

  // Gives the terminal to the shell, stops the process until SIGCONT and
  // takes the terminal back. mouse_on: whether mouse reporting is on now.
  void Suspend(bool mouse_on);
  // Takes the terminal back into the program's modes.
  void Resume(bool mouse_on);

  // Keypad mode off, attributes reset, the cursor shown, the alternate
  // screen left, the shell's modes back. The caller has put back the title
  // and the drawing's state. The emergency end has nothing more to do.
  void GiveBack();

  // The end for a terminal that does not read: EndBytes and then `after`
  // pushed into its queue (TerminalOutput::Push), the shell's modes put
  // back at once.
  void Abandon(std::string_view after);

  // What the screen's drawing changed beyond the cells and must be put
  // back at every end, a crash included: the renderer's scroll region and
  // margins reset. Sent first in LeaveBytes; the emergency end gets the
  // new bytes at once.
  void SetDrawingReset(std::string bytes);

  // What leaves every mode of the program: the drawing's reset, mouse off,
  // keypad off, attributes reset, cursor shown, the user's window title
  // back, the alternate screen left.
  std::string LeaveBytes() const;
  // What an end that cannot ask the terminal module sends (a crash,
  // Abandon): LeaveBytes, and on a terminal without an alternate screen
  // the program's screen cleared, as the other ends leave no program
  // screen behind either.
  std::string EndBytes() const;

  // The window title's bytes (window_title.h), once ours is shown: what
  // shows it and what brings the user's back. A suspend and an emergency
  // end bring the user's back, a resume shows ours again.
  void SetTitle(std::string show, std::string restore);

 private:
  // Registers EndBytes and the shell's modes with the emergency end.
  void HoldForEmergency() const;

  TerminalOutput* output_ = nullptr;
  int fd_ = -1;
  termios shell_{};
  termios program_{};
  AltScreen alt_;
  bool given_to_shell_ = false;  // by Suspend: the screen and title left
  std::string drawing_reset_;
  std::string title_show_;
  std::string title_restore_;
};

}  // namespace tov
