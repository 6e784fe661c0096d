// The user's terminal, drawn by the screen renderer (screen_renderer.h).
//
// TakeOver enters the terminal's alternate screen, switches input to raw
// bytes (the keyboard module decodes them) and from then on Present shows
// the text screen model: each cell as its CP437 glyph in its PC colours
// (bold and reverse on a terminal without colours), writing only the cells
// that changed, each update in one write (a huge one in slices, dropped
// for a new size as soon as one comes). A terminal smaller than 80 x 25
// shows a short German notice instead until it is large enough again.
//
// The first Present takes the screen over; until then (the help box, a
// run without a terminal) the terminal is left alone. The terminal's
// description comes from terminfo; nothing here reads the input, which
// belongs to the keyboard module.
//
// GiveBack is the one place that undoes TakeOver (modes, mouse reporting,
// keypad mode, cursor visibility, the alternate screen); it is safe to call
// at any end, more than once, and from a signal-free context only. After
// it, Present shows nothing any more. A crash cannot get here: TakeOver
// also hands the emergency end what it needs (terminal_modes.h).
//
// A terminal without an alternate screen (the Linux console, TERM=vt100)
// still gets the user's screen back at the end: from the console's screen
// memory where it can be read and written, from the alternate screen where
// the terminal says it has one although its description does not (asked
// with the cursor position at the start), or else as a cleared screen with
// the cursor at the top, never the program's screen left behind.
//
// All of it runs on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/process_end.h"
#include "platform/terminal/terminal_replies.h"
#include "platform/text_mode/text_screen.h"

namespace tov {

class Terminal {
 public:
  // The one terminal of the process, made on first use.
  static Terminal& Get();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when standard input and output are a terminal.
  bool IsTerminal() const;

  // Takes the user's locale as far as the program uses it: the messages
  // (the system's reasons, in UTF-8). CP437 glyphs are drawn right
  // whatever LANG says: the program writes UTF-8 itself. Called first in
  // main.
  void SetUpLocale();

  // The cursor position (row, column, 1-based) the terminal reports, asked
  // before the screen is taken over; empty when it does not answer. The
  // answer comes through the keyboard (the one reader of the input, see
  // terminal_replies.h), waited for at most 200 ms in the main thread's
  // wait without its hooks: SIGTERM or SIGHUP meanwhile ends the program
  // at the next wait, once the answer is in.
  std::optional<std::pair<int, int>> QueryCursor();

  // Sends the same request without waiting for the answer, so that the
  // screen is drawn first: the keyboard hands the answer over whenever it
  // comes, and the margins it tells of are used from the next update on.
  // Only where the terminal's description names an alternate screen
  // (elsewhere the answer is needed to take the screen over and to give it
  // back): false where not sent, and the model's cursor is then not the
  // terminal's.
  bool AskCursor();

  // Why the screen cannot be shown on this terminal, in English for
  // standard error; empty when it can. Asked before the port is opened and
  // anything is drawn, so that such an end leaves the terminal as it was:
  // a type whose description says it cannot address the cursor
  // (TERM=dumb: an Emacs shell buffer, a pipe logger; such a terminal is
  // asked no question either), or a terminal whose modes cannot be set. A
  // type terminfo does not know, TERM unset, or no readable terminfo
  // database at all get the minimal set that nearly every terminal has.
  std::string ScreenRefusal();

  // The answers to the terminal's questions: the keyboard hands them here.
  TerminalReplies& Replies();

  // Writes CP437 lines at the terminal's cursor, each followed by a line
  // break, without taking over the screen: in light grey on black on a
  // terminal, as plain UTF-8 text to a pipe. A line that would run past
  // column 80 starts on the next row; where the cursor stands is asked
  // (QueryCursor) unless it was asked already and nothing written since.
  void WriteLines(const std::vector<std::string>& cp437_lines);

  // Whether the screen has been taken over (by the first Present).
  bool TakenOver() const;

  // Shows the model; only changed cells are written, then the terminal's
  // cursor goes to the model's cursor (and is shown or hidden like it).
  // The model's record of its changes says where to look, and is cleared
  // once they are shown; a screen given as const (one made for the
  // occasion) has every cell looked at.
  void Present(TextScreen& screen);
  void Present(const TextScreen& screen);
  // The terminal's size changed (SIGWINCH): re-read it and redraw all.
  void Resize();
  // Whether the model is on the terminal: taken over and at least 80 x 25,
  // so not the too-small notice.
  bool ModelVisible() const;

  // SIGTSTP: the terminal goes to the shell (its modes, the normal screen,
  // mouse and keypad mode off, cursor shown), the process stops, and once
  // continued the terminal is taken back; the next Present repaints all.
  void Suspend();
  // SIGCONT after a stop the program did not see coming: the program's
  // modes again, and a repaint at the next Present.
  void Resume();
  // Acts on the signal notes that concern the terminal (SIGTSTP, SIGCONT,
  // SIGWINCH); from the take-over to the give-back every wait of the main
  // thread calls it when it wakes (SetAfterWake, event_wait.h).
  void TakeSignalNotes();

  // The terminal bell.
  void Bell();
  // Left-button press, release and drag reports (SGR encoding) on or off;
  // never on where they would cost the Esc key (MouseReportingAllowed).
  void SetMouseReporting(bool on);

  // Gives the terminal back. kUserScreen leaves the alternate screen, so the
  // user's screen and scrollback come back, with the cursor at column 1 of
  // its row. kProgramScreen leaves it too and then prints the model's 25
  // rows on the normal screen, so the program's last screen stays visible.
  // last_line (CP437), if any, follows in light grey on black.
  void GiveBack(ScreenAtEnd screen, const TextScreen& last, std::string_view last_line);

  // The window title (UTF-8) to show from the take-over on; the user's
  // title comes back at GiveBack (window_title.h). Set before the first
  // Present.
  void SetTitle(std::string_view utf8);

  // The file descriptor to read the terminal's input bytes from.
  int InputFd() const;

 private:
  // Takes over the screen (see above); only Present does, as it also sets
  // the colours of the first screen it shows. TERM names the terminal type;
  // when it is unset or unknown, or no description can be read at all,
  // the minimal set draws (a type that cannot address the cursor is
  // refused before, ScreenRefusal). False when there is no terminal or its
  // modes cannot be set; the program then ends as after a hang-up.
  bool TakeOver();
  // Present's work: the model, with what changed in it since the last.
  void Show(const TextScreen& screen, const ScreenChanges& changes);

 public:
  // The terminal's state, each system's own (terminal_posix.cpp,
  // terminal_win.cpp); made with the terminal, once.
  struct State;

 private:
  Terminal();
  std::unique_ptr<State> state_;
};

}  // namespace tov
