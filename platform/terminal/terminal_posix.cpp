// The user's terminal, shown through ncursesw (see terminal.h).
//
// ncurses is used for output only: it never reads input (typeahead(-1), no
// getch), as the keyboard module reads the terminal's bytes itself. The
// state of the one terminal lives here, in this file, so that the header
// needs no curses types.
#include "platform/terminal/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <tuple>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"
#include "platform/terminal/console_screen.h"
#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminal_cursor_reply.h"
#include "platform/terminal/window_title.h"
#include "platform/terminal/terminal_description.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"

namespace tov {

namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;

// Character types tried, in order, when the locale names no UTF-8 set.
constexpr std::array<const char*, 3> kUtf8Locales = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};

// The descriptions ncurses keeps the modes with when TERM is unset, names
// a type the terminfo database does not know or one without cursor
// addressing: they start nothing of their own (no alternate screen), and
// the renderer draws with the minimal set (trusted_capabilities.h).
constexpr std::array<const char*, 2> kUnknownTerminalTypes = {"vt100", "xterm"};

// How long the terminal may take to answer the cursor position request.
constexpr int kCursorReplyTimeoutMs = 200;

constexpr std::string_view kLightGreyOnBlack = "\x1b[0;37;40m";
constexpr std::string_view kResetAttributes = "\x1b[0m";
// Leaves the cursor at the top of a cleared screen.
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
// The private modes the program asks about: the alternate screen, and
// the left and right margins (DECLRMM).
constexpr int kAltScreenMode = 1049;
constexpr int kMarginsMode = 69;

// The colours around the model on a larger terminal, and of the notice.
constexpr std::uint8_t kOutsideAttribute = 0x07;

constexpr const char* kTooSmallNotice = "Fenster zu klein: Tovirelan braucht 80 x 25 Zeichen.";

// Whether standard output is a terminal, asked once: it does not change
// while the program runs.
bool OutputIsTerminal() {
  static const bool is_terminal = ::isatty(kOutputFd) == 1;
  return is_terminal;
}

// Every write to a terminal goes through here, bounded for a terminal that
// stops reading (terminal_output.h).
TerminalOutput& Output() {
  static TerminalOutput output(kOutputFd);
  return output;
}

// Writes to the terminal, or to the pipe that standard output is. A
// terminal that is gone (EIO after a hang-up, EPIPE) counts as a hang-up,
// the same end as after SIGHUP. False when not all of it went out.
bool WriteToTerminal(std::string_view bytes) {
  if (OutputIsTerminal()) return Output().Write(bytes);
  const SysResult written = WriteAll(kOutputFd, bytes);
  if (written.error == EIO || written.error == EPIPE) NoteHangUp();
  return written.ok() && static_cast<std::size_t>(written.value) == bytes.size();
}

// While ncurses writes (its writes wait on the terminal, ours do not), an
// end signal frees the terminal's queue, so the write ends
// (SetBlockingTerminalWrite).
class CursesWriting {
 public:
  CursesWriting() { SetBlockingTerminalWrite(kOutputFd); }
  ~CursesWriting() { SetBlockingTerminalWrite(-1); }
  CursesWriting(const CursesWriting&) = delete;
  CursesWriting& operator=(const CursesWriting&) = delete;
};

// After an update was cut short: whether the terminal takes output again.
// Until it does, nothing is drawn, and the next wait wakes as soon as it
// does, so the whole screen is shown again without a key or a byte first.
bool TerminalTakesOutputAgain() {
  if (!Output().CutShort() || Output().Ready()) return true;
  WatchOutputOnce(Output().Fd());
  return false;
}

bool HasCursorAddressing() {
  static char kCursorAddress[] = "cup";
  const char* cup = tigetstr(kCursorAddress);
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

// The modes the terminal is asked about with the cursor position at the
// start. The alternate screen where the description names none (TERM=vt100,
// say, or a type nobody describes), and yet the terminal may have one; the
// margins where the description names them, as most terminals that take
// such a type have none. Never on the Linux console, whose parser would
// print a question's last letter.
struct ModeQuestions {
  bool alt_screen = false;
  bool margins = false;
};
ModeQuestions QuestionsForTerminal() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term).starts_with("linux")) return {};
  std::optional<DescriptionFacts> facts;
  if (term != nullptr && *term != '\0') facts = DescribeTerminalType(term, kOutputFd);
  return {!facts || !facts->alt_screen, facts && facts->margins};
}

// Whether the terminal ignores the xterm kind of alternate screen that its
// description names. GNU screen takes such types but, as it comes, ignores
// the mode, so the program's screen would stay behind at the end; it
// answers no mode request either, nor do tmux, Alacritty and st, which
// have the mode. Entering and leaving it restores the cursor wherever the
// terminal keeps it: moved in between, the cursor tells. Asked only when
// the screen is taken over, so the help box and the other ends before it
// leave the terminal's modes untouched.
bool AltScreenWantsProbe(const char* term) {
  if (term == nullptr || *term == '\0' || std::string_view(term).starts_with("linux")) return false;
  const std::optional<DescriptionFacts> facts = DescribeTerminalType(term, kOutputFd);
  return facts && facts->alt_screen_1049;
}

// The mode request for a private mode, as a terminal of the DEC kind takes it.
std::string ModeRequest(int mode) { return "\x1b[?" + std::to_string(mode) + "$p"; }

// A terminfo string, or empty where the description has none.
std::string TerminfoString(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

struct TerminalState {
  SCREEN* screen = nullptr;
  TerminalModes modes;
  // The terminal answered that it has an alternate screen although its
  // description names none.
  bool own_alt_screen = false;
  // What else the terminal answered at the start (its margins).
  TerminalAnswers answers;
  // Neither: the user's screen must be put back another way.
  bool no_alt_screen = false;
  // The description names an alternate screen, but the terminal ignores it
  // (GNU screen as it comes): the user's screen is put back another way.
  bool alt_screen_ignored = false;
  // The probe for it went out with the start's question still unanswered:
  // its answer follows that one's.
  bool probe_pending = false;
  // The Linux console's screen memory and its contents at the start.
  std::optional<std::string> console_path;
  std::optional<std::string> console_memory;
  bool given_back = false;
  bool take_over_failed = false;
  bool mouse_on = false;
  std::string title;          // the window title to show while the screen is ours
  std::string title_restore;  // what brings the user's title back, once ours is shown
  int colours = 8;
  // The colour pair and extra attributes of each PC attribute byte, made
  // when the attribute is first shown (-1: not made yet).
  std::array<int, 256> pair_of_attribute{};
  // What the terminal shows, to write only the cells that changed.
  TextScreen shown;
  bool shown_valid = false;
  bool notice_shown = false;
  int cursor_shown = -1;  // curs_set state last set; -1 unknown
  std::string early_input;
  // The last cursor position answer (or its absence), while nothing has
  // been written to the terminal since it was asked.
  bool cursor_known = false;
  std::optional<std::pair<int, int>> cursor;
  bool modes_asked = false;
  // A cursor position request sent and not yet answered (AskCursor): what
  // it asked, until when the answer may come, and the input's modes
  // before it.
  ModeQuestions asked;
  bool answer_pending = false;
  std::chrono::steady_clock::time_point answer_deadline;
  termios input_before_answer{};
  // The shell's modes, where ncurses started while an answer was awaited.
  bool shell_modes_after_answer = false;
  termios shell_modes{};
  // The cursor's row as first answered, before anything was written.
  std::optional<int> start_row;
  // Draws every update after the start in one write, where the terminal
  // has what it needs; otherwise ncurses draws them.
  std::optional<ScreenRenderer> renderer;
  bool minimal = false;  // the renderer has the unknown type's set
  // The terminal's size while the renderer draws (ncurses is then started
  // for a screen of one cell, see TakeOver).
  int rows = TextScreen::kRows;
  int cols = TextScreen::kCols;
};

// What the renderer draws with: TERM's set as far as the terminal has it
// (what it answered at the start included), or the unknown type's.
TerminalCapabilities RendererCapabilities(const TerminalState& s) {
  const char* term = std::getenv("TERM");
  TerminalCapabilities caps =
      s.minimal ? MinimalCapabilities()
                : TrustedCapabilities(CurrentCapabilities(), term != nullptr ? term : "", s.answers);
  // A line feed moves straight down only where the tty adds no carriage
  // return to it.
  termios modes{};
  if (caps.cursor_down == "\n" &&
      (::tcgetattr(kOutputFd, &modes) != 0 ||
       ((modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0)))
    caps.cursor_down.clear();
  return caps;
}

// The terminal's size, if it says.
std::optional<std::pair<int, int>> TerminalSize() {
  winsize size{};
  if (::ioctl(kOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return std::make_pair(int(size.ws_row), int(size.ws_col));
}

// While it lives, ncurses takes the screen for one row of one column
// (LINES and COLUMNS, which it reads before the terminal's own size), so
// that its three copies of the screen cost next to nothing. Where the
// renderer draws, ncurses never draws anything itself. The variables the
// user had are put back.
class OneCellForCurses {
 public:
  explicit OneCellForCurses(bool active) : active_(active) {
    if (!active_) return;
    for (Saved& saved : saved_) {
      const char* value = std::getenv(saved.name);
      saved.had = value != nullptr;
      if (saved.had) saved.value = value;
      ::setenv(saved.name, "1", 1);
    }
  }
  ~OneCellForCurses() {
    if (!active_) return;
    for (const Saved& saved : saved_) {
      if (saved.had)
        ::setenv(saved.name, saved.value.c_str(), 1);
      else
        ::unsetenv(saved.name);
    }
  }
  OneCellForCurses(const OneCellForCurses&) = delete;
  OneCellForCurses& operator=(const OneCellForCurses&) = delete;

 private:
  struct Saved {
    const char* name;
    bool had = false;
    std::string value;
  };
  bool active_;
  std::array<Saved, 2> saved_{{{"LINES", false, {}}, {"COLUMNS", false, {}}}};
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// Shows the title, where the description says the terminal takes one.
void ShowTitle(TerminalState& s) {
  if (s.title.empty() || !s.title_restore.empty()) return;
  const std::string tsl = TerminfoString("tsl");
  const std::string fsl = TerminfoString("fsl");
  const TitleSupport support = TitleSupportFrom(tigetflag(const_cast<char*>("XT")) > 0,
                                                tsl.empty() ? nullptr : tsl.c_str(),
                                                fsl.empty() ? nullptr : fsl.c_str());
  const std::string bytes = TitleSetBytes(support, s.title);
  if (bytes.empty()) return;
  std::fflush(stdout);
  WriteToTerminal(bytes);
  s.title_restore = TitleRestoreBytes(support);
  s.modes.SetTitle(bytes, s.title_restore);
}

// The colour pair for a PC attribute; pair 0 where no more can be made.
int PairFor(TerminalState& s, std::uint8_t attribute) {
  int& pair = s.pair_of_attribute[attribute];
  if (pair < 0) {
    const TerminalColour colour = ColourForAttribute(attribute, s.colours);
    pair = has_colors() ? alloc_pair(colour.foreground, colour.background) : 0;
    if (pair < 0) pair = 0;
  }
  return pair;
}

attr_t AttributesFor(const TerminalState& s, std::uint8_t attribute) {
  return ColourForAttribute(attribute, s.colours).bold ? A_BOLD : A_NORMAL;
}

void PutCell(TerminalState& s, int row, int col, const Cell& cell) {
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, glyph, AttributesFor(s, cell.attr), static_cast<short>(PairFor(s, cell.attr)),
           nullptr);
  // The n-form neither moves the cursor nor wraps, so the bottom-right cell
  // of an 80 x 25 terminal is written like any other.
  mvadd_wchnstr(row - 1, col - 1, &cc, 1);
}

void SetCursorShown(TerminalState& s, bool visible) {
  const int wanted = visible ? 1 : 0;
  if (s.cursor_shown == wanted) return;
  curs_set(wanted);
  // A hidden cursor need not be moved after each update.
  leaveok(stdscr, visible ? FALSE : TRUE);
  s.cursor_shown = wanted;
}

// The attribute most cells of the screen have.
std::uint8_t MostUsedAttribute(const TextScreen& screen) {
  std::array<int, 256> count{};
  for (int row = 1; row <= TextScreen::kRows; ++row)
    for (int col = 1; col <= TextScreen::kCols; ++col) ++count[screen.At(row, col).attr];
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

// ncurses puts the terminal back into the colours of pair 0 at the end of
// every update, and sets the colours of the next cell again at the next
// one. Making pair 0 the colours that most cells have (the panes) means a
// value shown in a pane costs its characters and a cursor move, not some
// 30 bytes of colour changes. Cells outside the model stay black.
void ChooseNormalColours(TerminalState& s, const TextScreen& first) {
  if (!has_colors()) return;
  const std::uint8_t normal = MostUsedAttribute(first);
  const TerminalColour colour = ColourForAttribute(normal, s.colours);
  if (assume_default_colors(colour.foreground, colour.background) != OK) return;
  s.pair_of_attribute[normal] = 0;
}

// Blanks the part of a larger terminal that lies beyond the model. Not
// through the window's background, which would colour pair 0 cells too.
void BlankOutside(TerminalState& s) {
  cchar_t blank;
  const wchar_t space[2] = {L' ', L'\0'};
  setcchar(&blank, space, A_NORMAL, static_cast<short>(PairFor(s, kOutsideAttribute)), nullptr);
  for (int row = 0; row < LINES; ++row) {
    const int from = row < TextScreen::kRows ? TextScreen::kCols : 0;
    if (from < COLS) mvwhline_set(stdscr, row, from, &blank, COLS - from);
  }
}

void ShowTooSmallNotice(TerminalState& s) {
  if (!s.notice_shown) {
    werase(stdscr);
    wattr_set(stdscr, A_NORMAL, static_cast<short>(PairFor(s, kOutsideAttribute)), nullptr);
    mvaddstr(0, 0, kTooSmallNotice);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    s.notice_shown = true;
    s.shown_valid = false;
  }
  SetCursorShown(s, false);
  refresh();
}

// The rows of the model as UTF-8 text with SGR colours, each row ended by
// an attribute reset and a line break.
std::string ScreenAsText(const TextScreen& screen, int colours) {
  std::string out;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    int current = -1;
    for (int col = 1; col <= TextScreen::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      if (cell.attr != current) {
        out += SgrForAttribute(cell.attr, colours);
        current = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
    }
    out += kResetAttributes;
    out += "\r\n";
  }
  return out;
}

void WriteLastLine(std::string_view cp437, bool on_terminal) {
  if (cp437.empty()) return;
  if (on_terminal)
    WriteToTerminal(std::string(kLightGreyOnBlack) + Cp437ToUtf8(cp437) +
                            std::string(kResetAttributes) + "\r\n");
  else
    WriteToTerminal(Cp437ToUtf8(cp437) + "\n");
}

}  // namespace

Terminal& Terminal::Get() {
  static Terminal terminal;
  return terminal;
}

bool Terminal::IsTerminal() const {
  static const bool input_is_terminal = ::isatty(kInputFd) == 1;
  return input_is_terminal && OutputIsTerminal();
}

// Only what the program uses of the user's locale is loaded: the
// messages (the system's reason for an error, in the user's language),
// given out in UTF-8 as everything the program writes is. The character
// type is taken only where ncurses draws (TakeUtf8CharacterType); the
// renderer and the plain text output need none, and its tables, like
// collation, time, number and money formats, would only cost memory.
void Terminal::SetUpLocale() {
  std::setlocale(LC_MESSAGES, "");
  bind_textdomain_codeset("libc", "UTF-8");
}

namespace {

// Only ncurses draws through the locale: the renderer and the plain text
// output write UTF-8 themselves. Where ncurses is to draw, the character
// type becomes the user's, or a UTF-8 one where the user's names no UTF-8
// set (which costs the memory of its tables, so it is not taken where
// nothing needs it).
void TakeUtf8CharacterType() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    return;
  for (const char* name : kUtf8Locales)
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
}

// The probe: into the alternate screen, the cursor to (1, 2), out again,
// and the position asked. Leaving restores the cursor to where it was on
// entering, where the terminal has the alternate screen; where it ignores
// it, the cursor stays at (1, 2), never a shell's column-1 start.
constexpr std::string_view kAltScreenProbe = "\x1b[?1049h\x1b[1;2H\x1b[?1049l\x1b[6n";

// Reads what the terminal's input has once it has something, waiting in
// the main thread's wait (WaitForEvent) until the deadline at most; past
// it, what is there already is still read. The wait runs to its end: no
// hook runs in it (it is often inside one, in the first screen's update)
// and an end signal is thrown by the next wait, so the answer never
// reaches the shell and the input gets its modes back. False when nothing
// came in time or the input ended.
bool ReadAnswerInput(std::string& bytes, SteadyTime deadline) {
  const UninterruptedWaits to_the_end;
  bool ready = false;
  const EventWatch input(kInputFd, EventWatch::Ready::kInput, [&ready] { ready = true; });
  do {
    WaitForEvent(deadline);
  } while (!ready && std::chrono::steady_clock::now() < deadline);
  if (!ready) return false;
  // VMIN 0: the read returns at once.
  char buffer[256];
  const SysResult n = Sys("read", [&] { return ::read(kInputFd, buffer, sizeof buffer); });
  if (n.value <= 0) return false;
  bytes.append(buffer, static_cast<std::size_t>(n.value));
  return true;
}

// The probe on its own, when the start's answer has come already: true
// when the terminal ignores the alternate screen; the cursor is then put
// back at `start`. Bytes the user typed meanwhile are kept in `typed`.
bool ProbeIgnoresAltScreen(std::pair<int, int> start, std::string& typed) {
  termios saved{};
  if (::tcgetattr(kInputFd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(kInputFd, TCSANOW, &raw) != 0) return false;
  std::fflush(stdout);
  WriteToTerminal(kAltScreenProbe);
  std::string bytes;
  CursorReply reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReplyTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline && ReadAnswerInput(bytes, deadline)) {
    reply = FindCursorReply(bytes);
    if (reply.position) break;
  }
  ::tcsetattr(kInputFd, TCSANOW, &saved);
  typed += reply.position ? reply.other_bytes : bytes;
  const bool ignored = reply.position && *reply.position != start;
  if (ignored)
    WriteToTerminal("\x1b[" + std::to_string(start.first) + ";" + std::to_string(start.second) + "H");
  return ignored;
}

}  // namespace

namespace {

// Sends the cursor position request (with the start's mode questions, once)
// with the input made raw and silent for the answer; false where it cannot.
bool SendCursorRequest(TerminalState& s) {
  termios saved{};
  if (::tcgetattr(kInputFd, &saved) != 0) return false;
  // The answer comes as input: read it byte by byte, without echo, and
  // with the same input translation the keyboard later reads in.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: flushing would throw away the user's typeahead.
  if (::tcsetattr(kInputFd, TCSANOW, &raw) != 0) return false;

  // Asked once, together with the cursor position, whose answer comes
  // after the modes' from every terminal; one that does not know a
  // question stays silent.
  s.asked = s.modes_asked ? ModeQuestions{} : QuestionsForTerminal();
  s.modes_asked = true;
  std::string request;
  if (s.asked.alt_screen) request += ModeRequest(kAltScreenMode);
  if (s.asked.margins) request += ModeRequest(kMarginsMode);
  request += "\x1b[6n";
  std::fflush(stdout);
  WriteToTerminal(request);
  s.input_before_answer = saved;
  s.answer_pending = true;
  s.answer_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReplyTimeoutMs);
  return true;
}

// Waits for the answer to the request sent (until its deadline) and takes
// what it says; the input's modes come back unless the screen has been
// taken over meanwhile (which set modes of its own).
void CollectCursorAnswer(TerminalState& s) {
  if (!s.answer_pending) return;
  s.answer_pending = false;
  std::string bytes;
  CursorReply reply;
  CursorReply probe;
  const auto deadline = s.answer_deadline;
  for (;;) {
    // Past the deadline, what is there already is still read, once.
    const bool last = std::chrono::steady_clock::now() >= deadline;
    if (!ReadAnswerInput(bytes, deadline)) break;
    reply = FindCursorReply(bytes);
    if (reply.position && s.probe_pending) {
      probe = FindCursorReply(reply.other_bytes);
      if (!probe.position && !last) continue;
    }
    if (reply.position || last) break;
  }
  if (s.screen == nullptr) ::tcsetattr(kInputFd, TCSANOW, &s.input_before_answer);
  std::string other = probe.position ? probe.other_bytes : reply.position ? reply.other_bytes : bytes;
  if (std::exchange(s.probe_pending, false) && reply.position && probe.position &&
      *probe.position != *reply.position) {
    s.alt_screen_ignored = true;
    s.no_alt_screen = true;
  }
  if (s.asked.alt_screen) {
    ModeReply mode = FindModeReply(other, kAltScreenMode);
    // 1 to 3: set or reset, or set for good; 0 unknown, 4 never settable.
    s.own_alt_screen = mode.value && *mode.value >= 1 && *mode.value <= 3;
    other = std::move(mode.other_bytes);
  }
  if (s.asked.margins) {
    ModeReply mode = FindModeReply(other, kMarginsMode);
    // Only a mode the program can switch: set or reset.
    s.answers.margins = mode.value && (*mode.value == 1 || *mode.value == 2);
    other = std::move(mode.other_bytes);
  }
  s.early_input += other;
  if (reply.position && !s.start_row) s.start_row = reply.position->first;
  // Where the screen was taken over meanwhile, the position has moved.
  s.cursor_known = s.screen == nullptr;
  s.cursor = reply.position;
}

}  // namespace

std::optional<std::pair<int, int>> Terminal::QueryCursor() {
  if (!IsTerminal() || TakenOver()) return std::nullopt;
  TerminalState& s = State();
  if (!s.answer_pending && !SendCursorRequest(s)) return std::nullopt;
  CollectCursorAnswer(s);
  return s.cursor;
}

bool Terminal::AskCursor() {
  if (!IsTerminal() || TakenOver()) return false;
  TerminalState& s = State();
  if (s.modes_asked) return false;
  // Only where the description names an alternate screen: elsewhere the
  // answer says whether there is one, which taking the screen over needs,
  // and the cursor's row is what the user's screen comes back with.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  const std::optional<DescriptionFacts> facts = DescribeTerminalType(term, kOutputFd);
  if (!facts || !facts->alt_screen) return false;
  return SendCursorRequest(s);
}

std::string Terminal::TakeEarlyInput() {
  // Keys typed ahead stand before the answer, if one is still coming.
  CollectCursorAnswer(State());
  std::string bytes;
  bytes.swap(State().early_input);
  return bytes;
}

void Terminal::WriteLines(const std::vector<std::string>& cp437_lines) {
  if (!OutputIsTerminal()) {
    std::string out;
    for (const std::string& line : cp437_lines) out += Cp437ToUtf8(line) + "\n";
    std::fflush(stdout);
    WriteToTerminal(out);
    return;
  }
  std::string out;
  TerminalState& s = State();
  if (!cp437_lines.empty()) {
    // A first line that would run past column 80 starts on the next row;
    // the later ones start in column 1 anyway. The position asked at the
    // start still holds when nothing has been written since.
    const auto cursor = s.cursor_known ? s.cursor : QueryCursor();
    if (cursor && cursor->second - 1 + static_cast<int>(cp437_lines.front().size()) > TextScreen::kCols)
      out += "\r\n";
  }
  for (const std::string& line : cp437_lines) {
    out += kLightGreyOnBlack;
    out += Cp437ToUtf8(line);
    out += kResetAttributes;
    out += "\r\n";
  }
  std::fflush(stdout);
  WriteToTerminal(out);
  s.cursor_known = false;
}

bool Terminal::TakeOver() {
  TerminalState& s = State();
  if (s.screen != nullptr) return true;
  if (s.given_back || s.take_over_failed || !IsTerminal()) return false;
  std::fflush(stdout);
  termios shell{};
  if (::tcgetattr(kOutputFd, &shell) != 0) return false;
  // While an answer is awaited the input is silent: the shell's modes are
  // the ones from before the question (ncurses, which keeps the modes it
  // finds as the shell's, is corrected at the end).
  if (s.answer_pending) shell = s.input_before_answer;
  s.shell_modes_after_answer = s.answer_pending;
  s.shell_modes = shell;
  // What a console shows now, before anything is drawn over it.
  if (const char* tty = ::ttyname(kOutputFd)) s.console_path = ConsoleMemoryPath(tty);
  if (s.console_path) s.console_memory = ReadConsoleMemory(*s.console_path);
  const char* term = std::getenv("TERM");
  // Before ncurses enters the alternate screen: does the terminal have it?
  if (AltScreenWantsProbe(term)) {
    if (s.answer_pending) {
      WriteToTerminal(kAltScreenProbe);
      s.probe_pending = true;
    } else if (s.cursor) {
      s.alt_screen_ignored = ProbeIgnoresAltScreen(*s.cursor, s.early_input);
    }
  }
  // TERM's own description, where it can address the cursor; else one of
  // the unknown terminal's, with the minimal set to draw with.
  bool minimal = false;
  if (term != nullptr && *term != '\0') {
    const std::optional<TerminalCapabilities> caps = CapabilitiesFor(term);
    const bool drawn_by_renderer = caps && ScreenRenderer::Usable(*caps);
    if (!drawn_by_renderer) TakeUtf8CharacterType();
    {
      const OneCellForCurses small(drawn_by_renderer);
      s.screen = newterm(term, stdout, stdin);
    }
    // A description without cursor addressing ("dumb") cannot show a
    // screen at all: the terminal is served as an unknown one.
    if (s.screen != nullptr && !HasCursorAddressing()) {
      endwin();
      delscreen(s.screen);
      s.screen = nullptr;
    }
  }
  for (std::size_t i = 0; s.screen == nullptr && i < kUnknownTerminalTypes.size(); ++i) {
    const OneCellForCurses small(true);
    s.screen = newterm(kUnknownTerminalTypes[i], stdout, stdin);
    minimal = s.screen != nullptr;
  }
  if (s.screen == nullptr) {
    s.take_over_failed = true;
    return false;
  }
  raw();
  noecho();
  nonl();
  typeahead(-1);
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    s.colours = COLORS;
  }
  AltScreen alt{TerminfoString("smcup"), TerminfoString("rmcup"), false};
  if (s.alt_screen_ignored) alt = {};
  if (alt.enter.empty() && s.own_alt_screen)
    alt = {std::string(kOwnAltScreenOn), std::string(kOwnAltScreenOff), true,
           s.start_row ? "\x1b[" + std::to_string(*s.start_row) + ";1H" : std::string()};
  s.no_alt_screen = alt.enter.empty();
  s.modes.TakeOver(Output(), shell, std::move(alt));
  s.cursor_known = false;
  s.minimal = minimal;
  if (TerminalCapabilities caps = RendererCapabilities(s); ScreenRenderer::Usable(caps)) {
    s.renderer.emplace(std::move(caps));
    const auto size = TerminalSize();
    s.rows = size ? size->first : TextScreen::kRows;
    s.cols = size ? size->second : TextScreen::kCols;
    s.renderer->SetSize(s.rows, s.cols);
    s.modes.SetDrawingReset(s.renderer->RegionReset());
    // ncurses sends what starts the screen (the alternate screen, the
    // modes) with its first update; the renderer draws from then on.
    const CursesWriting writing;
    refresh();
  }
  s.pair_of_attribute.fill(-1);
  s.shown_valid = false;
  s.notice_shown = false;
  s.cursor_shown = -1;
  ShowTitle(s);
  // Every wait of the main thread hands the signal notes over.
  SetAfterWake([] { Get().TakeSignalNotes(); });
  return true;
}

bool Terminal::TakenOver() const { return State().screen != nullptr; }

void Terminal::Present(TextScreen& screen) {
  Show(screen, screen.Changes());
  screen.ClearChanges();
}

void Terminal::Present(const TextScreen& screen) { Show(screen, ScreenChanges::All()); }

void Terminal::Show(const TextScreen& screen, const ScreenChanges& changes) {
  TerminalState& s = State();
  if (s.screen == nullptr) {
    if (!TakeOver()) return;
    if (!s.renderer) ChooseNormalColours(s, screen);
  }
  // A terminal that took nothing of the last update gets the whole screen
  // again once it reads; until then it is not written to.
  const bool cut_short = Output().CutShort();
  if (!TerminalTakesOutputAgain()) return;
  if (s.renderer) {
    // What the cut left of the drawing's state is unknown: all of it anew.
    std::string bytes;
    if (cut_short) {
      s.renderer->Invalidate();
      s.notice_shown = false;
      bytes = s.renderer->RegionReset();
    }
    if (s.rows < TextScreen::kRows || s.cols < TextScreen::kCols) {
      if (!s.notice_shown)
        s.notice_shown = WriteToTerminal(bytes + s.renderer->Notice(kTooSmallNotice));
      return;
    }
    s.notice_shown = false;
    // The whole update in one write.
    bytes += s.renderer->Render(screen, changes);
    if (!bytes.empty() && !WriteToTerminal(bytes)) s.renderer->Invalidate();
    if (s.answer_pending) {
      // The first screen is out; now the answer to the start's question,
      // which may add the margins to what the renderer draws with.
      const bool had_margins = s.answers.margins;
      CollectCursorAnswer(s);
      if (s.answers.margins != had_margins) {
        s.renderer->SetCapabilities(RendererCapabilities(s));
        s.modes.SetDrawingReset(s.renderer->RegionReset());
      }
    }
    return;
  }
  const CursesWriting writing;
  if (cut_short) {
    clearok(curscr, TRUE);
    s.shown_valid = false;
    s.notice_shown = false;
    s.cursor_shown = -1;
  }
  if (LINES < TextScreen::kRows || COLS < TextScreen::kCols) {
    ShowTooSmallNotice(s);
    return;
  }
  if (s.notice_shown) {
    werase(stdscr);
    s.notice_shown = false;
    s.shown_valid = false;
  }
  if (!s.shown_valid) BlankOutside(s);
  for (int row = 1; row <= TextScreen::kRows; ++row)
    for (int col = 1; col <= TextScreen::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      if (s.shown_valid && s.shown.At(row, col) == cell) continue;
      PutCell(s, row, col, cell);
      s.shown.At(row, col) = cell;
    }
  s.shown_valid = true;
  SetCursorShown(s, screen.CursorVisible());
  wmove(stdscr, screen.CursorRow() - 1, screen.CursorCol() - 1);
  refresh();
}

void Terminal::Resize() {
  TerminalState& s = State();
  if (s.screen == nullptr) return;
  const auto size = TerminalSize();
  // The terminal may have reflowed or cleared what it showed: repaint it
  // all on the next Present.
  if (s.renderer) {
    if (size) std::tie(s.rows, s.cols) = *size;
    s.renderer->SetSize(s.rows, s.cols);
    s.modes.SetDrawingReset(s.renderer->RegionReset());
    s.renderer->Invalidate();
    s.notice_shown = false;
    return;
  }
  if (size) resizeterm(size->first, size->second);
  clearok(curscr, TRUE);
  s.shown_valid = false;
  s.notice_shown = false;
  // The cursor's visibility is sent again too.
  s.cursor_shown = -1;
  werase(stdscr);
}

bool Terminal::ModelVisible() const {
  const TerminalState& s = State();
  if (s.screen == nullptr) return false;
  if (s.renderer) return s.rows >= TextScreen::kRows && s.cols >= TextScreen::kCols;
  return LINES >= TextScreen::kRows && COLS >= TextScreen::kCols;
}

void Terminal::Suspend() {
  TerminalState& s = State();
  const CursesWriting writing;
  if (s.screen != nullptr) {
    if (s.renderer) {
      // The shell gets the whole screen as its scroll region again.
      WriteToTerminal(s.renderer->Reset());
    } else {
      refresh();
    }
    // ncurses is told the cursor is shown, as it is while stopped; the
    // repaint hides it again where the model says so.
    curs_set(1);
    std::fflush(stdout);
  }
  s.modes.Suspend(s.mouse_on);
  // The shell showed its own screen meanwhile, and the size may be new.
  Resize();
}

void Terminal::Resume() {
  TerminalState& s = State();
  if (s.screen == nullptr) return;
  const CursesWriting writing;
  // Entering the alternate screen saves the cursor's visibility with the
  // cursor on some terminals, to be restored at the end: it must be the
  // shell's, shown. The repaint hides it again where the model says so.
  curs_set(1);
  std::fflush(stdout);
  s.modes.Resume(s.mouse_on);
  Resize();
}

void Terminal::TakeSignalNotes() {
  if (TakeSuspendSignal()) Suspend();
  if (TakeContinueSignal()) Resume();
  if (TakeResizeSignal()) Resize();
}

void Terminal::Bell() {
  if (TakenOver()) {
    // Through the bounded writes where the description has a bell; ncurses
    // flashes the screen where it has none.
    const std::string bell = TerminfoString("bel");
    if (!bell.empty()) {
      WriteToTerminal(bell);
    } else {
      const CursesWriting writing;
      beep();
    }
  } else if (OutputIsTerminal()) {
    WriteToTerminal("\a");
  }
}

void Terminal::SetMouseReporting(bool on) {
  TerminalState& s = State();
  if (s.screen == nullptr || s.mouse_on == on) return;
  // What ncurses still holds goes out first, so the switch lands after it.
  if (!s.renderer) {
    const CursesWriting writing;
    refresh();
  }
  std::fflush(stdout);
  WriteToTerminal(on ? kMouseOn : kMouseOff);
  s.mouse_on = on;
}

void Terminal::GiveBack(ScreenAtEnd screen, const TextScreen& last, std::string_view last_line) {
  TerminalState& s = State();
  if (s.given_back) return;
  s.given_back = true;
  SetAfterWake({});
  if (s.screen == nullptr) {
    // An answer still coming is read, so that it never reaches the shell,
    // and the input gets its modes back.
    CollectCursorAnswer(s);
    WriteLastLine(last_line, OutputIsTerminal());
    return;
  }
  // From here on no write waits long for a terminal that takes nothing.
  Output().BeginEnd();
  SetMouseReporting(false);
  WriteToTerminal(std::exchange(s.title_restore, {}));
  const bool rendered = s.renderer.has_value();
  if (s.renderer) {
    // The scroll region and margins belong to the screen the terminal goes
    // back to as well.
    WriteToTerminal(s.renderer->Reset());
    s.renderer.reset();
  }
  if (Output().CutShort()) {
    // The terminal does not read: endwin would wait on it. What undoes
    // every mode goes into its queue in place of what it did not read.
    std::string after = "\r";
    if (!last_line.empty())
      after += std::string(kLightGreyOnBlack) + Cp437ToUtf8(last_line) +
               std::string(kResetAttributes) + "\r\n";
    s.modes.Abandon(after);
    s.screen = nullptr;
    return;
  }
  const CursesWriting writing;
  // The renderer hides and shows the cursor with bytes of its own, which
  // ncurses does not see: after a suspend ncurses takes it for shown, and
  // curs_set(1) alone would send nothing. Hidden through ncurses first, it
  // is shown for sure.
  if (rendered) curs_set(0);
  curs_set(1);
  // endwin leaves the alternate screen: the terminal shows the user's
  // screen and scrollback again, with the cursor where it was at the start.
  endwin();
  // ncurses took the silent modes of the question for the shell's.
  if (s.shell_modes_after_answer) ::tcsetattr(kOutputFd, TCSADRAIN, &s.shell_modes);
  delscreen(s.screen);
  s.screen = nullptr;
  std::fflush(stdout);
  s.modes.GiveBack();
  // Leaving our own alternate screen need not put the cursor back where
  // it was (what saved it may have been overwritten): it is put there.
  if (s.own_alt_screen && screen == ScreenAtEnd::kUserScreen && s.start_row)
    WriteToTerminal("\x1b[" + std::to_string(*s.start_row) + ";1H");
  // Without an alternate screen the program's screen is still there: the
  // console's memory puts the user's back, or else a cleared screen.
  if (screen == ScreenAtEnd::kUserScreen && s.no_alt_screen &&
      !(s.console_memory && WriteConsoleMemory(*s.console_path, *s.console_memory)))
    WriteToTerminal(kClearScreen);
  if (screen == ScreenAtEnd::kProgramScreen)
    WriteToTerminal("\r" + ScreenAsText(last, s.colours));
  else
    WriteToTerminal("\r");
  WriteLastLine(last_line, true);
}

void Terminal::SetTitle(std::string_view utf8) { State().title = utf8; }

int Terminal::InputFd() const { return kInputFd; }

}  // namespace tov
