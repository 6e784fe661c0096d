// The user's terminal, drawn by the screen renderer (see terminal.h).
//
// The terminal's description comes from terminfo (terminfo_capabilities.h),
// its modes are set here with termios, and every byte goes out through the
// bounded writes (terminal_output.h); the keyboard module reads the input.
// The state of the one terminal lives here, in this file.
#include "platform/terminal/terminal.h"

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
#include <memory>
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
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"

namespace tov {

namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;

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

// After an update was cut short: whether the terminal takes output again.
// Until it does, nothing is drawn, and the next wait wakes as soon as it
// does, so the whole screen is shown again without a key or a byte first.
bool TerminalTakesOutputAgain() {
  if (!Output().CutShort() || Output().Ready()) return true;
  WatchOutputOnce(Output().Fd());
  return false;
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

struct TerminalState {
  // Draws every update once the screen is taken over; null before the
  // take-over and after the give-back.
  std::unique_ptr<ScreenRenderer> screen;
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
  // The colours the renderer draws in (0: the monochrome pen), for the
  // screen printed at the end.
  int colours = 8;
  bool notice_shown = false;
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
  bool answer_collecting = false;
  std::chrono::steady_clock::time_point answer_deadline;
  termios input_before_answer{};
  // The cursor's row as first answered, before anything was written.
  std::optional<int> start_row;
  bool minimal = false;  // the renderer has the unknown type's set
  // The terminal's size.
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

TerminalState& State() {
  static TerminalState state;
  return state;
}

// Shows the title, where the description says the terminal takes one.
void ShowTitle(TerminalState& s) {
  if (s.title.empty() || !s.title_restore.empty()) return;
  const std::string tsl = DescriptionString("tsl");
  const std::string fsl = DescriptionString("fsl");
  const TitleSupport support = TitleSupportFrom(DescriptionFlag("XT"),
                                                tsl.empty() ? nullptr : tsl.c_str(),
                                                fsl.empty() ? nullptr : fsl.c_str());
  const std::string bytes = TitleSetBytes(support, s.title);
  if (bytes.empty()) return;
  std::fflush(stdout);
  WriteToTerminal(bytes);
  s.title_restore = TitleRestoreBytes(support);
  s.modes.SetTitle(bytes, s.title_restore);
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
// given out in UTF-8 as everything the program writes is. The renderer
// and the plain text output write UTF-8 themselves and need no character
// type; its tables, like collation, time, number and money formats, would
// only cost memory.
void Terminal::SetUpLocale() {
  std::setlocale(LC_MESSAGES, "");
  bind_textdomain_codeset("libc", "UTF-8");
}

namespace {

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

// The input made raw and silent for a terminal's answer, which comes as
// input: read byte by byte, without echo, with the same translation the
// keyboard later reads in. The modes before are kept in `saved`. TCSANOW,
// not TCSAFLUSH: flushing would throw away the user's typeahead.
bool InputRawForAnswer(termios& saved) {
  if (::tcgetattr(kInputFd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return ::tcsetattr(kInputFd, TCSANOW, &raw) == 0;
}

// The probe on its own, when the start's answer has come already: true
// when the terminal ignores the alternate screen; the cursor is then put
// back at `start`. Bytes the user typed meanwhile are kept in `typed`.
bool ProbeIgnoresAltScreen(std::pair<int, int> start, std::string& typed) {
  termios saved{};
  if (!InputRawForAnswer(saved)) return false;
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
  if (!InputRawForAnswer(saved)) return false;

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
  if (!s.answer_pending || s.answer_collecting) return;
  // Still awaited while this wait reads it: the keyboard leaves the input
  // alone until then, also where it reads in this wait (a step's keys).
  s.answer_collecting = true;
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
  s.answer_pending = s.answer_collecting = false;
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

bool Terminal::AnswerAwaited() const { return State().answer_pending; }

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

namespace {

// The steps of the take-over, in the order they run.

// The shell's modes, to be put back at the end: while an answer is
// awaited the input is silent, and the modes from before the question
// are the shell's.
bool TakeShellModes(const TerminalState& s, termios& shell) {
  if (::tcgetattr(kOutputFd, &shell) != 0) return false;
  if (s.answer_pending) shell = s.input_before_answer;
  return true;
}

// What a console shows now, before anything is drawn over it.
void KeepConsoleMemory(TerminalState& s) {
  if (const char* tty = ::ttyname(kOutputFd)) s.console_path = ConsoleMemoryPath(tty);
  if (s.console_path) s.console_memory = ReadConsoleMemory(*s.console_path);
}

// Before the alternate screen is entered: does the terminal really have
// the one its description names? With the start's answer still coming,
// the probe's answer follows it (CollectCursorAnswer).
void ProbeAltScreen(TerminalState& s, const char* term) {
  if (!AltScreenWantsProbe(term)) return;
  if (s.answer_pending) {
    WriteToTerminal(kAltScreenProbe);
    s.probe_pending = true;
  } else if (s.cursor) {
    s.alt_screen_ignored = ProbeIgnoresAltScreen(*s.cursor, s.early_input);
  }
}

// TERM's description, where it can address the cursor and clear the
// screen; else the minimal set, with a plain type's description where the
// database has one (terminfo_capabilities.h).
bool LoadDescription(TerminalState& s, const char* term) {
  s.minimal = LoadTerminalDescription(term, kOutputFd) != DescriptionLoaded::kOwn;
  return true;
}

// The input while the program holds the terminal: every byte as it comes
// (the keyboard decodes them), no echo, no signals or flow control from
// keys, no carriage return or line feed translated either way.
bool EnterProgramModes(const termios& shell) {
  termios program = shell;
  program.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  program.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  program.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  program.c_cc[VMIN] = 1;
  program.c_cc[VTIME] = 0;
  return ::tcsetattr(kOutputFd, TCSANOW, &program) == 0;
}

// The alternate screen to enter: the description's, unless the terminal
// ignores it; where it names none, ours where the terminal answered that
// it has one; else none.
AltScreen AltScreenToEnter(TerminalState& s) {
  AltScreen alt{DescriptionString("smcup"), DescriptionString("rmcup"), false};
  if (s.alt_screen_ignored) alt = {};
  if (alt.enter.empty() && s.own_alt_screen)
    alt = {std::string(kOwnAltScreenOn), std::string(kOwnAltScreenOff), true,
           s.start_row ? "\x1b[" + std::to_string(*s.start_row) + ";1H" : std::string()};
  s.no_alt_screen = alt.enter.empty();
  return alt;
}

// The renderer with what it may draw with, at the terminal's size.
void StartRenderer(TerminalState& s) {
  TerminalCapabilities caps = RendererCapabilities(s);
  s.colours = ScreenRenderer::Monochrome(caps) ? 0 : caps.colours;
  s.screen = std::make_unique<ScreenRenderer>(std::move(caps));
  const auto size = TerminalSize();
  s.rows = size ? size->first : TextScreen::kRows;
  s.cols = size ? size->second : TextScreen::kCols;
  s.screen->SetSize(s.rows, s.cols);
  s.modes.SetDrawingReset(s.screen->RegionReset());
  s.notice_shown = false;
}

}  // namespace

bool Terminal::TakeOver() {
  TerminalState& s = State();
  if (s.screen) return true;
  if (s.given_back || s.take_over_failed || !IsTerminal()) return false;
  std::fflush(stdout);
  termios shell{};
  if (!TakeShellModes(s, shell)) return false;
  KeepConsoleMemory(s);
  const char* term = std::getenv("TERM");
  ProbeAltScreen(s, term);
  if (!LoadDescription(s, term) || !EnterProgramModes(shell)) {
    s.take_over_failed = true;
    return false;
  }
  s.modes.TakeOver(Output(), shell, AltScreenToEnter(s));
  s.cursor_known = false;
  StartRenderer(s);
  ShowTitle(s);
  // Every wait of the main thread hands the signal notes over.
  SetAfterWake([] { Get().TakeSignalNotes(); });
  return true;
}

bool Terminal::TakenOver() const { return State().screen != nullptr; }

void Terminal::Show(const TextScreen& screen, const ScreenChanges& changes) {
  TerminalState& s = State();
  if (!s.screen && !TakeOver()) return;
  // A terminal that took nothing of the last update gets the whole screen
  // again once it reads; until then it is not written to.
  const bool cut_short = Output().CutShort();
  if (!TerminalTakesOutputAgain()) return;
  // What the cut left of the drawing's state is unknown: all of it anew.
  std::string reset;
  if (cut_short) {
    s.screen->Invalidate();
    s.notice_shown = false;
    reset = s.screen->RegionReset();
  }
  if (s.rows < TextScreen::kRows || s.cols < TextScreen::kCols) {
    if (!s.notice_shown) s.notice_shown = WriteToTerminal(reset + s.screen->Notice(kTooSmallNotice));
    return;
  }
  s.notice_shown = false;
  // The whole update in one write, from the renderer's own buffer: an
  // update allocates nothing (only the rare one after a cut is joined).
  const std::string_view update = s.screen->Render(screen, changes);
  bool written = true;
  if (!reset.empty())
    written = WriteToTerminal(reset.append(update));
  else if (!update.empty())
    written = WriteToTerminal(update);
  if (!written) s.screen->Invalidate();
  if (s.answer_pending) {
    // The first screen is out; now the answer to the start's question,
    // which may add the margins to what the renderer draws with.
    const bool had_margins = s.answers.margins;
    CollectCursorAnswer(s);
    if (s.answers.margins != had_margins) {
      s.screen->SetCapabilities(RendererCapabilities(s));
      s.modes.SetDrawingReset(s.screen->RegionReset());
    }
  }
}

void Terminal::Resize() {
  TerminalState& s = State();
  if (!s.screen) return;
  // The terminal may have reflowed or cleared what it showed: repaint it
  // all on the next Present.
  if (const auto size = TerminalSize()) std::tie(s.rows, s.cols) = *size;
  s.screen->SetSize(s.rows, s.cols);
  s.modes.SetDrawingReset(s.screen->RegionReset());
  s.screen->Invalidate();
  s.notice_shown = false;
}

bool Terminal::ModelVisible() const {
  const TerminalState& s = State();
  return s.screen && s.rows >= TextScreen::kRows && s.cols >= TextScreen::kCols;
}

void Terminal::Suspend() {
  TerminalState& s = State();
  // The shell gets the whole screen as its scroll region again.
  if (s.screen) WriteToTerminal(s.screen->Reset());
  std::fflush(stdout);
  s.modes.Suspend(s.mouse_on);
  // The shell showed its own screen meanwhile, and the size may be new.
  Resize();
}

void Terminal::Resume() {
  TerminalState& s = State();
  if (!s.screen) return;
  // Entering the alternate screen saves the cursor's visibility with the
  // cursor on some terminals, to be restored at the end: it must be the
  // shell's, shown. The repaint hides it again where the model says so.
  std::fflush(stdout);
  WriteToTerminal(DescriptionString("cnorm"));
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
    // The description's bell, or its flash where it has none.
    std::string bell = DescriptionString("bel");
    if (bell.empty()) bell = DescriptionString("flash");
    if (!bell.empty()) WriteToTerminal(bell);
  } else if (OutputIsTerminal()) {
    WriteToTerminal("\a");
  }
}

void Terminal::SetMouseReporting(bool on) {
  TerminalState& s = State();
  if (!s.screen || s.mouse_on == on || (on && !MouseReportingAllowed())) return;
  std::fflush(stdout);
  WriteToTerminal(on ? kMouseOn : kMouseOff);
  s.mouse_on = on;
}

void Terminal::GiveBack(ScreenAtEnd screen, const TextScreen& last, std::string_view last_line) {
  TerminalState& s = State();
  if (s.given_back) return;
  s.given_back = true;
  SetAfterWake({});
  if (!s.screen) {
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
  // The scroll region and margins belong to the screen the terminal goes
  // back to as well. The cursor goes to the top left: without an
  // alternate screen the program's screen is printed there over itself.
  WriteToTerminal(s.screen->Reset() + s.screen->Home());
  s.screen.reset();
  if (Output().CutShort()) {
    // The terminal does not read. What undoes every mode goes into its
    // queue in place of what it did not read.
    std::string after = "\r";
    if (!last_line.empty())
      after += std::string(kLightGreyOnBlack) + Cp437ToUtf8(last_line) +
               std::string(kResetAttributes) + "\r\n";
    s.modes.Abandon(after);
    return;
  }
  std::fflush(stdout);
  // The alternate screen is left: the terminal shows the user's screen and
  // scrollback again, with the cursor where it was at the start; the
  // shell's modes come back.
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
