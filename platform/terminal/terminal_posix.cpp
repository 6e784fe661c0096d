// The user's terminal, drawn by the screen renderer (see terminal.h).
//
// The terminal's description comes from terminfo (terminfo_capabilities.h),
// its modes are set here with termios, and every byte goes out through the
// bounded writes (terminal_output.h); the keyboard module reads the input,
// the terminal's answers to its questions included (terminal_replies.h).
#include "platform/terminal/terminal.h"

#include <libintl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <tuple>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"
#include "platform/terminal/console_screen.h"
#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/window_title.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"

namespace tov {

namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;

constexpr std::string_view kLightGreyOnBlack = "\x1b[0;37;40m";
constexpr std::string_view kResetAttributes = "\x1b[0m";
// Leaves the cursor at the top of a cleared screen.
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
// An update longer than this goes out in slices of it.
constexpr std::size_t kUpdateSlice = 16 * 1024;

// A line of the program's own as the text mode shows it, light grey on
// black, with the attributes reset after it.
std::string GreyLine(std::string_view cp437) {
  return std::string(kLightGreyOnBlack) + Cp437ToUtf8(cp437) + std::string(kResetAttributes) +
         "\r\n";
}

constexpr const char* kTooSmallNotice = "Fenster zu klein: Tovirelan braucht 80 x 25 Zeichen.";

// Whether standard output is a terminal, asked once: it does not change
// while the program runs.
bool OutputIsTerminal() {
  static const bool is_terminal = ::isatty(kOutputFd) == 1;
  return is_terminal;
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
ModeQuestions QuestionsForTerminal(const std::optional<DescriptionFacts>& facts) {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term).starts_with("linux")) return {};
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
bool AltScreenWantsProbe(const std::optional<DescriptionFacts>& facts) {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term).starts_with("linux")) return false;
  return facts && facts->alt_screen_1049;
}

// The mode request for a private mode, as a terminal of the DEC kind takes it.
std::string ModeRequest(int mode) { return "\x1b[?" + std::to_string(mode) + "$p"; }

}  // namespace

struct Terminal::State {
  // Every write to the terminal goes through here, bounded for a terminal
  // that stops reading (terminal_output.h); made with the first.
  TerminalOutput& Output() {
    if (!output) output.emplace(kOutputFd);
    return *output;
  }
  std::optional<TerminalOutput> output;
  // Draws every update once the screen is taken over; null before the
  // take-over and after the give-back.
  std::unique_ptr<ScreenRenderer> screen;
  TerminalModes modes;
  // The answers to the start's questions, as the keyboard hands them over.
  TerminalReplies replies;
  // The margins the renderer draws with, as answered so far.
  bool margins_answered = false;
  // The alternate screen entered is ours (the terminal answered that it
  // has one its description does not name), or there is none: the user's
  // screen must then be put back another way.
  bool own_alt_screen = false;
  bool no_alt_screen = false;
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
  // An update was dropped half written for a new size.
  bool update_dropped = false;
  // The last cursor position answered is where the cursor stands: nothing
  // has been written to the terminal since it was asked.
  bool cursor_known = false;
  bool modes_asked = false;
  // The shell's modes, kept when the program first set its own (at the
  // first question, or at the take-over).
  std::optional<termios> shell_modes;
  // The cursor's row as first answered, before anything was written.
  std::optional<int> start_row;
  bool description_loaded = false;
  // What TERM's description says, looked up once (empty: TERM unset, or a
  // type terminfo does not know).
  std::optional<std::optional<DescriptionFacts>> facts;
  bool minimal = false;  // the renderer has the unknown type's set
  // The terminal's size.
  int rows = TextScreen::kRows;
  int cols = TextScreen::kCols;
};

namespace {

// Writes to the terminal, or to the pipe that standard output is. A
// terminal that is gone (EIO after a hang-up, EPIPE) counts as a hang-up,
// the same end as after SIGHUP. False when not all of it went out.
bool WriteToTerminal(Terminal::State& s, std::string_view bytes) {
  if (OutputIsTerminal()) return s.Output().Write(bytes);
  const SysResult written = WriteAll(kOutputFd, bytes);
  if (written.error == EIO || written.error == EPIPE) NoteHangUp();
  return written.ok() && static_cast<std::size_t>(written.value) == bytes.size();
}

// After an update was cut short: whether the terminal takes output again.
// Until it does, nothing is drawn, and the next wait wakes as soon as it
// does, so the whole screen is shown again without a key or a byte first.
bool TerminalTakesOutputAgain(Terminal::State& s) {
  if (!s.Output().CutShort() || s.Output().Ready()) return true;
  WatchOutputOnce(s.Output().Fd());
  return false;
}

// What the renderer draws with: TERM's set as far as the terminal has it
// (what it answered at the start included), or the unknown type's.
TerminalCapabilities RendererCapabilities(const Terminal::State& s) {
  const char* term = std::getenv("TERM");
  TerminalCapabilities caps =
      s.minimal ? MinimalCapabilities()
                : TrustedCapabilities(CurrentCapabilities(), term != nullptr ? term : "",
                                      TerminalAnswers{s.margins_answered});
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

// Shows the title, where the description says the terminal takes one.
void ShowTitle(Terminal::State& s) {
  if (s.title.empty() || !s.title_restore.empty()) return;
  const std::string tsl = DescriptionString("tsl");
  const std::string fsl = DescriptionString("fsl");
  const TitleSupport support = TitleSupportFrom(DescriptionFlag("XT"),
                                                tsl.empty() ? nullptr : tsl.c_str(),
                                                fsl.empty() ? nullptr : fsl.c_str());
  const std::string bytes = TitleSetBytes(support, s.title);
  if (bytes.empty()) return;
  std::fflush(stdout);
  WriteToTerminal(s, bytes);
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

void WriteLastLine(Terminal::State& s, std::string_view cp437, bool on_terminal) {
  if (cp437.empty()) return;
  if (on_terminal)
    WriteToTerminal(s, GreyLine(cp437));
  else
    WriteToTerminal(s, Cp437ToUtf8(cp437) + "\n");
}

}  // namespace

Terminal::Terminal() : state_(std::make_unique<State>()) {}

Terminal::~Terminal() = default;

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

// The program's modes for the terminal: every byte as it comes (the
// keyboard decodes them, the answers to the terminal's questions among
// them), no echo, no signals or flow control from keys, no carriage return
// or line feed translated on input. Once the screen is taken over, none on
// output either; before, a line the program writes still ends as the
// shell's do. TCSANOW, not TCSAFLUSH: flushing would throw away the
// user's typeahead. The shell's modes are kept the first time.
bool EnterProgramModes(Terminal::State& s, bool screen) {
  if (!s.shell_modes) {
    termios shell{};
    if (::tcgetattr(kOutputFd, &shell) != 0) return false;
    s.shell_modes = shell;
  }
  termios program = *s.shell_modes;
  program.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  program.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  if (screen) program.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  program.c_cc[VMIN] = 1;
  program.c_cc[VTIME] = 0;
  return ::tcsetattr(kOutputFd, TCSANOW, &program) == 0;
}

// TERM's description's facts, looked up the first time they are needed.
const std::optional<DescriptionFacts>& Facts(Terminal::State& s) {
  if (!s.facts) {
    const char* term = std::getenv("TERM");
    s.facts = term != nullptr && *term != '\0' ? DescribeTerminalType(term, kOutputFd) : std::nullopt;
  }
  return *s.facts;
}

// Whether TERM names a description that cannot address the cursor and
// clear the screen. Unset, unknown or unreadable is not such a type: it
// gets the minimal set.
bool CannotAddress(Terminal::State& s) { return Facts(s) && !Facts(s)->places_cursor; }

// TERM's description, where it can address the cursor and clear the
// screen; else one of the unknown terminal's, drawn with the minimal set;
// where no description can be read at all (no terminfo database), none,
// and the minimal set too. Loaded once, at the first question or the
// refusal's look, before the terminal's own output description takes a
// descriptor: where few are left, the database can still be read.
void LoadDescription(Terminal::State& s) {
  if (std::exchange(s.description_loaded, true)) return;
  // One that cannot is refused (ScreenRefusal), and never loaded.
  const char* term = CannotAddress(s) ? nullptr : std::getenv("TERM");
  s.minimal = LoadTerminalDescription(term, kOutputFd) != DescriptionLoaded::kOwn;
}

// Sends the cursor position request (with the start's mode questions,
// once), the input in the program's modes for the answer, which the
// keyboard reads; false where it cannot. A terminal that cannot address
// the cursor is asked nothing: it would print the question.
bool SendCursorRequest(Terminal::State& s) {
  LoadDescription(s);
  if (CannotAddress(s) || !EnterProgramModes(s, s.screen != nullptr)) return false;
  // The keyboard reads from now on: its watch sees the answer come.
  Keyboard::Get();
  // Asked once, together with the cursor position, whose answer comes
  // after the modes' from every terminal; one that does not know a
  // question stays silent.
  const ModeQuestions asked = s.modes_asked ? ModeQuestions{} : QuestionsForTerminal(Facts(s));
  s.modes_asked = true;
  std::string request;
  if (asked.alt_screen) request += ModeRequest(TerminalReplies::kAltScreenMode);
  if (asked.margins) request += ModeRequest(TerminalReplies::kMarginsMode);
  request += "\x1b[6n";
  std::fflush(stdout);
  WriteToTerminal(s, request);
  s.replies.AskCursor(std::chrono::steady_clock::now());
  return true;
}

// Where the cursor stands, once the answers are in (or their time is up).
std::optional<std::pair<int, int>> CollectCursor(Terminal::State& s) {
  Keyboard::Get().AwaitAnswers();
  const auto cursor = s.replies.Cursor();
  if (cursor && !s.start_row) s.start_row = cursor->first;
  // Where the screen has been taken over, the position has moved since.
  s.cursor_known = s.screen == nullptr;
  return cursor;
}

}  // namespace

std::optional<std::pair<int, int>> Terminal::QueryCursor() {
  if (!IsTerminal() || TakenOver()) return std::nullopt;
  State& s = *state_;
  if (!s.replies.Awaited(std::chrono::steady_clock::now()) && !SendCursorRequest(s))
    return std::nullopt;
  return CollectCursor(s);
}

bool Terminal::AskCursor() {
  if (!IsTerminal() || TakenOver()) return false;
  State& s = *state_;
  if (s.modes_asked) return false;
  // Only where the description names an alternate screen: elsewhere the
  // answer says whether there is one, which taking the screen over needs,
  // and the cursor's row is what the user's screen comes back with.
  if (!Facts(s) || !Facts(s)->alt_screen) return false;
  return SendCursorRequest(s);
}

std::string Terminal::ScreenRefusal() {
  State& s = *state_;
  LoadDescription(s);
  if (CannotAddress(s)) {
    // TERM as typed where it is short and plain; a value made to look like
    // something else is not echoed.
    const std::string_view term = std::getenv("TERM");
    const bool plain = term.size() <= 32 && std::all_of(term.begin(), term.end(), [](char c) {
                         return c > ' ' && c < 0x7F;
                       });
    return (plain ? "TERM=" + std::string(term) : std::string("TERM")) +
           " names a terminal that cannot place the cursor; tovirelan needs a full-screen "
           "terminal (TERM=xterm-256color, vt100, linux ...)";
  }
  // The modes the take-over sets, set now: where they cannot be, the
  // terminal cannot be taken at all.
  if (!EnterProgramModes(s, false))
    return std::string("the terminal's modes cannot be set: ") + std::strerror(errno);
  return {};
}

TerminalReplies& Terminal::Replies() { return state_->replies; }

void Terminal::WriteLines(const std::vector<std::string>& cp437_lines) {
  State& s = *state_;
  if (!OutputIsTerminal()) {
    std::string out;
    for (const std::string& line : cp437_lines) out += Cp437ToUtf8(line) + "\n";
    std::fflush(stdout);
    WriteToTerminal(s, out);
    return;
  }
  std::string out;
  if (!cp437_lines.empty()) {
    // A first line that would run past column 80 starts on the next row;
    // the later ones start in column 1 anyway. The position asked at the
    // start still holds when nothing has been written since.
    const auto cursor = s.cursor_known ? s.replies.Cursor() : QueryCursor();
    if (cursor && cursor->second - 1 + static_cast<int>(cp437_lines.front().size()) > TextScreen::kCols)
      out += "\r\n";
  }
  for (const std::string& line : cp437_lines) out += GreyLine(line);
  std::fflush(stdout);
  WriteToTerminal(s, out);
  s.cursor_known = false;
}

namespace {

// The steps of the take-over, in the order they run.

// What a console shows now, before anything is drawn over it.
void KeepConsoleMemory(Terminal::State& s) {
  if (const char* tty = ::ttyname(kOutputFd)) s.console_path = ConsoleMemoryPath(tty);
  if (s.console_path) s.console_memory = ReadConsoleMemory(*s.console_path);
}

// Before the alternate screen is entered: does the terminal really have
// the one its description names? Its answer follows the start's, and the
// keyboard hands it over whenever it comes (TerminalReplies).
void ProbeAltScreen(Terminal::State& s) {
  if (!AltScreenWantsProbe(Facts(s))) return;
  WriteToTerminal(s, kAltScreenProbe);
  s.replies.AskProbe(std::chrono::steady_clock::now());
}

// The alternate screen to enter: the description's, unless the terminal
// ignores it; where it names none, ours where the terminal answered that
// it has one; else none.
AltScreen AltScreenToEnter(Terminal::State& s) {
  AltScreen alt{DescriptionString("smcup"), DescriptionString("rmcup"), false};
  if (s.replies.AltScreenIgnored()) alt = {};
  if (alt.enter.empty() && s.replies.OwnAltScreen())
    alt = {std::string(kOwnAltScreenOn), std::string(kOwnAltScreenOff), true,
           s.start_row ? "\x1b[" + std::to_string(*s.start_row) + ";1H" : std::string()};
  s.own_alt_screen = alt.ours;
  s.no_alt_screen = alt.enter.empty();
  return alt;
}

// The renderer with what it may draw with, at the terminal's size.
void StartRenderer(Terminal::State& s) {
  s.margins_answered = s.replies.Margins();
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
  State& s = *state_;
  if (s.screen) return true;
  if (s.given_back || s.take_over_failed || !IsTerminal()) return false;
  std::fflush(stdout);
  KeepConsoleMemory(s);
  ProbeAltScreen(s);
  LoadDescription(s);
  if (!EnterProgramModes(s, true)) {
    // A terminal that cannot be taken is as good as gone: the program ends
    // as after a hang-up, never runs on unseen.
    s.take_over_failed = true;
    NoteHangUp();
    return false;
  }
  s.modes.TakeOver(s.Output(), *s.shell_modes, AltScreenToEnter(s));
  s.cursor_known = false;
  StartRenderer(s);
  ShowTitle(s);
  // Every wait of the main thread hands the signal notes over.
  SetAfterWake([] { Get().TakeSignalNotes(); });
  return true;
}

bool Terminal::TakenOver() const { return state_->screen != nullptr; }

void Terminal::Show(const TextScreen& screen, const ScreenChanges& changes) {
  State& s = *state_;
  if (!s.screen && !TakeOver()) return;
  // The margins the start's answer told of, once it has come: drawn with
  // from this update on.
  if (s.replies.Margins() != s.margins_answered) {
    s.margins_answered = s.replies.Margins();
    s.screen->SetCapabilities(RendererCapabilities(s));
    s.modes.SetDrawingReset(s.screen->RegionReset());
  }
  // A terminal that took nothing of the last update gets the whole screen
  // again once it reads; until then it is not written to.
  const bool cut_short = s.Output().CutShort();
  if (!TerminalTakesOutputAgain(s)) return;
  // What the cut left of the drawing's state is unknown: all of it anew;
  // after an update dropped for a new size, a CAN first cancels the
  // sequence it may have left half sent.
  std::string reset;
  if (cut_short || s.update_dropped) {
    s.screen->Invalidate();
    s.notice_shown = false;
    reset = std::exchange(s.update_dropped, false) ? "\x18" : "";
    reset += s.screen->RegionReset();
  }
  if (s.rows < TextScreen::kRows || s.cols < TextScreen::kCols) {
    if (!s.notice_shown) s.notice_shown = WriteToTerminal(s, reset + s.screen->Notice(kTooSmallNotice));
    return;
  }
  s.notice_shown = false;
  // The whole update in one write, from the renderer's own buffer: an
  // update allocates nothing (only the rare one after a cut is joined).
  std::string_view update = s.screen->Render(screen, changes);
  if (!reset.empty()) update = reset.append(update);
  // A whole screen on a huge terminal (1000 x 1000: a megabyte) goes out
  // in slices, and is dropped as soon as the terminal has a new size: in a
  // resize storm only the last size is drawn in full.
  for (std::size_t at = 0; at < update.size(); at += kUpdateSlice) {
    if (at > 0 && TakeResizeSignal()) {
      s.update_dropped = true;
      Resize();
      return;
    }
    if (!WriteToTerminal(s, update.substr(at, kUpdateSlice))) {
      s.screen->Invalidate();
      return;
    }
  }
}

void Terminal::Resize() {
  State& s = *state_;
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
  const State& s = *state_;
  return s.screen && s.rows >= TextScreen::kRows && s.cols >= TextScreen::kCols;
}

void Terminal::Suspend() {
  State& s = *state_;
  // The shell gets the whole screen as its scroll region again.
  if (s.screen) WriteToTerminal(s, s.screen->Reset());
  std::fflush(stdout);
  s.modes.Suspend(s.mouse_on);
  // The shell showed its own screen meanwhile, and the size may be new.
  Resize();
}

void Terminal::Resume() {
  State& s = *state_;
  if (!s.screen) return;
  // Entering the alternate screen saves the cursor's visibility with the
  // cursor on some terminals, to be restored at the end: it must be the
  // shell's, shown. The repaint hides it again where the model says so.
  std::fflush(stdout);
  WriteToTerminal(s, DescriptionString("cnorm"));
  s.modes.Resume(s.mouse_on);
  Resize();
}

void Terminal::TakeSignalNotes() {
  if (TakeSuspendSignal()) Suspend();
  if (TakeContinueSignal()) Resume();
  if (TakeResizeSignal()) Resize();
}

void Terminal::Bell() {
  State& s = *state_;
  if (TakenOver()) {
    // The description's bell, or its flash where it has none.
    std::string bell = DescriptionString("bel");
    if (bell.empty()) bell = DescriptionString("flash");
    if (!bell.empty()) WriteToTerminal(s, bell);
  } else if (OutputIsTerminal()) {
    WriteToTerminal(s, "\a");
  }
}

void Terminal::SetMouseReporting(bool on) {
  State& s = *state_;
  if (!s.screen || s.mouse_on == on || (on && !MouseReportingAllowed())) return;
  std::fflush(stdout);
  WriteToTerminal(s, on ? kMouseOn : kMouseOff);
  s.mouse_on = on;
}

namespace {

// The steps of the give-back, in the order they run.

// What the drawing changed beyond the cells: mouse reporting, the title,
// the scroll region and margins, which belong to the screen the terminal
// goes back to as well. The cursor goes to the top left: without an
// alternate screen the program's screen is printed there over itself.
void LeaveDrawing(Terminal::State& s) {
  if (s.mouse_on) WriteToTerminal(s, kMouseOff);
  s.mouse_on = false;
  WriteToTerminal(s, std::exchange(s.title_restore, {}));
  WriteToTerminal(s, s.screen->Reset() + s.screen->Home());
  s.screen.reset();
}

// The terminal does not read. What undoes every mode goes into its queue
// in place of what it did not read.
void AbandonTerminal(Terminal::State& s, std::string_view last_line) {
  std::string after = "\r";
  if (!last_line.empty()) after += GreyLine(last_line);
  s.modes.Abandon(after);
}

// The user's screen, where leaving the alternate screen did not bring it
// back: the cursor put back on its row after our own alternate screen
// (what saved it may have been overwritten); without one, the console's
// memory, or else a cleared screen.
void PutUserScreenBack(Terminal::State& s) {
  if (s.replies.AltScreenIgnored() || s.no_alt_screen) {
    if (!(s.console_memory && WriteConsoleMemory(*s.console_path, *s.console_memory)))
      WriteToTerminal(s, kClearScreen);
  } else if (s.own_alt_screen && s.start_row) {
    WriteToTerminal(s, "\x1b[" + std::to_string(*s.start_row) + ";1H");
  }
}

}  // namespace

void Terminal::GiveBack(ScreenAtEnd screen, const TextScreen& last, std::string_view last_line) {
  State& s = *state_;
  if (s.given_back) return;
  s.given_back = true;
  SetAfterWake({});
  // An answer still coming is read first, so that it never reaches the
  // shell.
  if (s.modes_asked) Keyboard::Get().AwaitAnswers();
  if (!s.screen) {
    // The input's modes, set for the answers, are the shell's again.
    if (s.shell_modes) ::tcsetattr(kOutputFd, TCSANOW, &*s.shell_modes);
    WriteLastLine(s, last_line, OutputIsTerminal());
    return;
  }
  // From here on no write waits long for a terminal that takes nothing.
  s.Output().BeginEnd();
  LeaveDrawing(s);
  if (s.Output().CutShort()) {
    AbandonTerminal(s, last_line);
    return;
  }
  std::fflush(stdout);
  // The alternate screen is left: the terminal shows the user's screen and
  // scrollback again, with the cursor where it was at the start; the
  // shell's modes come back.
  s.modes.GiveBack();
  if (screen == ScreenAtEnd::kUserScreen) PutUserScreenBack(s);
  if (screen == ScreenAtEnd::kProgramScreen)
    WriteToTerminal(s, "\r" + ScreenAsText(last, s.colours));
  else
    WriteToTerminal(s, "\r");
  WriteLastLine(s, last_line, true);
}

void Terminal::SetTitle(std::string_view utf8) { state_->title = utf8; }

int Terminal::InputFd() const { return kInputFd; }

}  // namespace tov
