// Bytes the renderer sends per value, per terminal: a pane filling (the
// first 20 values) and scrolling (the next 200), with values received
// only, and with values typed and echoed (both panes, one entry and one
// echo per value). The screen is the program's: the real window layer
// draws the panes and scrolls them (and so records what changed and what
// moved), the renderer turns each update into bytes. The terminals are the
// program's sets: xterm-256color where the terminal answers for its
// margins (xterm), the same TERM where it does not (tmux, VTE, kitty,
// Alacritty, Konsole), screen-256color, the Linux console, vt100 (the
// monochrome pen), and the minimal set of an unknown TERM. Each also as terminfo's set taken whole (as the
// program did before it asked the terminal), for the difference the cut
// makes. The bench prints the plain update alone too (only the characters
// that differ in each row), and beside it the two ways that move the
// whole width on a terminal without margins (a full-width scroll region,
// or delete and insert line), each with the other pane written back,
// formed from the same capabilities: "-" where the terminal type lacks
// them. These are the figures the scroll planner's rules stand on
// (scroll_planner.h): where a way is never the shortest, the planner does
// not use it. The figures depend only on the renderer,
// not on a terminal: its correctness is the tests' part; the bytes of the
// two whole-width ways are played into a terminal emulator (libvterm)
// beside the renderer's own, and must show the same after every update.
//
//     renderer_bytes_bench
//     renderer_bytes_bench --profile N [TERM [margins]]
//
// --profile runs N received values on one terminal set and nothing else,
// for an instruction count per value:
//     valgrind --tool=callgrind --toggle-collect='*ShowValues*'
//         renderer_bytes_bench --profile 2000 xterm-256color   (one line)
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"
#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"

using namespace tov;

namespace {

constexpr int kPane = 0x17;
constexpr int kFill = 20;
constexpr int kScroll = 200;
constexpr int kSendWindow = 1;
constexpr int kReceiveWindow = 2;

// The window layer asks for input only in a dialog, which the bench never
// opens.
class NoInput : public DialogInput {
 public:
  KeyOrMouse WaitEvent(const std::function<void()>&) override { return Key{}; }
  void SetMouseReporting(bool) override {}
};

// The program's main screen: title, the two panes, the status line.
struct MainScreen {
  TextScreen screen;
  NoInput input;
  WindowLayer windows{screen, input};
  int send_row = 0, receive_row = 0;

  MainScreen() {
    windows.InitWindows();
    windows.CheckStringSpace();
    screen.SetAttribute(0x70);
    screen.MoveCursor(1, 1);
    screen.WriteText(std::string(" Tovirelan") + std::string(70, ' '));
    windows.OpenWindow(2, 1, 23, 40, kPane, 2, 0);
    windows.TitleWindow(2, " SENDEN ", kPane);
    windows.OpenWindow(2, 41, 23, 40, kPane, 2, 0);
    windows.TitleWindow(2, " EMPFANGEN ", kPane);
    windows.ShowStatusLine(0, " COM1:1200,N,8,1", 0x70, 0x70);
  }
  // As the panes write: the entry and "übertragen" beside it, the value.
  void Send(int value) {
    windows.SelectWindow(kSendWindow);
    windows.SetWindowCursor(send_row + 1, 2);
    windows.WindowPrint(std::to_string(value) + ";");
    windows.SetWindowCursor(send_row + 1, 10);
    windows.WindowPrint("\x81" "bertragen");
    if (send_row < 20) ++send_row;
  }
  void Receive(int value) {
    windows.SelectWindow(kReceiveWindow);
    windows.SetWindowCursor(receive_row + 1, 2);
    windows.WindowPrint(" " + std::to_string(value));
    if (receive_row < 20) ++receive_row;
  }
};

std::size_t Show(ScreenRenderer& renderer, TextScreen& screen) {
  const std::size_t bytes = renderer.Render(screen, screen.Changes()).size();
  screen.ClearChanges();
  return bytes;
}

struct Figures {
  double fill = 0, scroll = 0;
};

// What the renderer is told: everything (moves included), or the changed
// cells only, as if nothing had moved (the plain update alone).
enum class Told { kAll, kNoMoves };

std::size_t ShowTold(ScreenRenderer& renderer, TextScreen& screen, Told told) {
  if (told == Told::kAll) return Show(renderer, screen);
  ScreenChanges changes = screen.Changes();
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    for (int r = move.top; r <= move.bottom; ++r) changes.MarkSpan(r, move.left, move.right);
  }
  changes.move_count = 0;
  const std::size_t bytes = renderer.Render(screen, changes).size();
  screen.ClearChanges();
  return bytes;
}

Figures Measure(const TerminalCapabilities& caps, bool echo, Told told = Told::kAll) {
  ScreenRenderer renderer(caps);
  MainScreen main;
  Show(renderer, main.screen);
  std::size_t fill = 0, scroll = 0;
  for (int n = 1; n <= kFill + kScroll; ++n) {
    const int value = n * 7 % 256;
    std::size_t bytes = 0;
    if (echo) {
      main.Send(value);
      bytes += ShowTold(renderer, main.screen, told);
    }
    main.Receive(value);
    bytes += ShowTold(renderer, main.screen, told);
    (n <= kFill ? fill : scroll) += bytes;
  }
  return {double(fill) / kFill, double(scroll) / kScroll};
}

// The two ways that move the whole width, each alone, for the same
// screens as Measure (the model after each value): before an update with a
// move the terminal scrolls the rows of the move across all 80 columns,
// with a full-width scroll region (csr, cup to its bottom row, ind) or by
// deleting a line at the top and inserting one at the bottom (cup, dl1,
// cup, il1: no region needed, the rows below come back down); the other
// pane beside moved with it, so every cell of those rows that now differs
// is written as the renderer writes changed cells (a renderer told of no
// move, so it never scrolls on its own). To give that renderer what the
// terminal shows after the scroll, it first draws the scrolled screen,
// uncounted: the rows uncovered at the bottom are blanks in the pane's
// colours where the terminal erases in the background colour, unknown
// cells (a character the model never has) elsewhere, and the cursor where
// the scroll left it. Every cell of the moved rows is in the pane's
// colours before and after, so that draw leaves the pen as it was; the
// rows written all lie within the region, so the renderer's not knowing
// the region changes none of its moves. Rows at the move's bottom that
// already show the model stay out of the scroll.
enum class WholeWidth { kRegion, kInsertDelete };

// The insert and delete line of a terminal type (the renderer itself has
// no use for them); empty where the type lacks either.
struct LineEdits {
  std::string insert_line, delete_line;
};
std::optional<LineEdits> LineEditsFor(const char* type) {
  if (type == nullptr || !UseDescription(type, STDOUT_FILENO)) return std::nullopt;
  LineEdits edits{DescriptionString("il1"), DescriptionString("dl1")};
  DropDescription();
  if (edits.insert_line.empty() || edits.delete_line.empty()) return std::nullopt;
  return edits;
}

constexpr std::uint8_t kUnknownCell = 0;

// The scroll itself, the region set only when it changes.
void AppendScroll(const TerminalCapabilities& caps, WholeWidth way, const LineEdits& edits,
                  const ScreenChanges::Move& move, int& region_top, int& region_bottom,
                  std::string& out) {
  if (way == WholeWidth::kRegion) {
    if (region_top != move.top || region_bottom != move.bottom) {
      out += caps.scroll_region(move.top - 1, move.bottom - 1);
      region_top = move.top;
      region_bottom = move.bottom;
    }
    out += caps.cursor_address(move.bottom - 1, 0);
    if (move.lines > 1 && caps.scroll_up)
      out += caps.scroll_up(move.lines);
    else
      for (int i = 0; i < move.lines; ++i) out += caps.scroll_forward;
    return;
  }
  out += caps.cursor_address(move.top - 1, 0);
  for (int i = 0; i < move.lines; ++i) out += edits.delete_line;
  out += caps.cursor_address(move.bottom - move.lines, 0);
  for (int i = 0; i < move.lines; ++i) out += edits.insert_line;
}

// A terminal emulator (libvterm) that the bytes of a way are played
// into, beside one that gets the renderer's own: after every update both
// must show the same cells, or the way's figure is not of a correct
// update.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(TextScreen::kRows, TextScreen::kCols), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
  }
  void Feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
  // The first cell (1-based row * 100 + column) that differs; 0: none.
  int FirstDifference(const Emulator& other) const {
    for (int r = 0; r < TextScreen::kRows; ++r)
      for (int c = 0; c < TextScreen::kCols; ++c) {
        VTermScreenCell a{}, b{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &a);
        vterm_screen_get_cell(other.screen_, VTermPos{r, c}, &b);
        // An erased cell holds no character; it shows as a blank.
        const auto shown = [](const VTermScreenCell& cell) {
          return cell.chars[0] != 0 ? cell.chars[0] : std::uint32_t(' ');
        };
        if (shown(a) != shown(b) || !vterm_color_is_equal(&a.fg, &b.fg) ||
            !vterm_color_is_equal(&a.bg, &b.bg) || a.attrs.bold != b.attrs.bold ||
            a.attrs.reverse != b.attrs.reverse)
          return (r + 1) * 100 + c + 1;
      }
    return 0;
  }

 private:
  std::unique_ptr<VTerm, decltype(&vterm_free)> vt_;
  VTermScreen* screen_ = nullptr;
};

bool SameRow(const TextScreen& a, const TextScreen& b, int row) {
  for (int c = 1; c <= TextScreen::kCols; ++c)
    if (!(a.At(row, c) == b.At(row, c))) return false;
  return true;
}

bool InPaneColours(const TextScreen& screen, const ScreenChanges::Move& move) {
  for (int r = move.top; r <= move.bottom; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c)
      if (screen.At(r, c).attr != kPane) return false;
  return true;
}

// Empty where the terminal type cannot form the way.
std::optional<Figures> MeasureWholeWidth(const TerminalCapabilities& caps, WholeWidth way,
                                         const std::optional<LineEdits>& edits, bool echo) {
  if (way == WholeWidth::kRegion &&
      (!caps.scroll_region || (caps.scroll_forward.empty() && !caps.scroll_up)))
    return std::nullopt;
  if (way == WholeWidth::kInsertDelete && !edits) return std::nullopt;
  ScreenRenderer renderer(caps), reference(caps);
  Emulator terminal, reference_terminal;
  MainScreen main;
  reference_terminal.Feed(reference.Render(main.screen, main.screen.Changes()));
  terminal.Feed(renderer.Render(main.screen, main.screen.Changes()));
  main.screen.ClearChanges();
  TextScreen shown = main.screen;
  int region_top = 0, region_bottom = 0;
  std::string out;
  auto update = [&]() {
    ScreenChanges changes = main.screen.Changes();
    reference_terminal.Feed(reference.Render(main.screen, changes));
    out.clear();
    if (changes.move_count > 0) {
      TextScreen scrolled = shown;
      ScreenChanges rows;
      for (int m = 0; m < changes.move_count; ++m) {
        ScreenChanges::Move move = changes.moves[static_cast<std::size_t>(m)];
        // Rows at the bottom that show what the model has (a pane's blank
        // last row) stay out of the scroll, as the renderer keeps them.
        while (move.bottom > move.top + move.lines && SameRow(shown, main.screen, move.bottom))
          --move.bottom;
        if (!InPaneColours(shown, move) || !InPaneColours(main.screen, move)) {
          std::fprintf(stderr, "a moved row not all in the pane's colours\n");
          std::exit(1);
        }
        AppendScroll(caps, way, edits ? *edits : LineEdits{}, move, region_top, region_bottom,
                     out);
        const Cell uncovered{caps.back_colour_erase ? std::uint8_t(' ') : kUnknownCell,
                             std::uint8_t(kPane)};
        for (int r = move.top; r <= move.bottom; ++r) {
          for (int c = 1; c <= TextScreen::kCols; ++c)
            scrolled.At(r, c) =
                r + move.lines <= move.bottom ? scrolled.At(r + move.lines, c) : uncovered;
          rows.MarkSpan(r, 1, TextScreen::kCols);
        }
        scrolled.MoveCursor(move.bottom, 1);
      }
      renderer.Render(scrolled, rows);
      for (int r = 1; r <= TextScreen::kRows; ++r)
        if (rows.first[static_cast<std::size_t>(r - 1)] != 0)
          changes.MarkSpan(r, 1, TextScreen::kCols);
      changes.move_count = 0;
    }
    out += renderer.Render(main.screen, changes);
    terminal.Feed(out);
    if (const int at = terminal.FirstDifference(reference_terminal); at != 0) {
      std::fprintf(stderr, "%s: the screen differs from the renderer's at row %d, column %d\n",
                   way == WholeWidth::kRegion ? "region" : "il/dl", at / 100, at % 100);
      std::exit(1);
    }
    main.screen.ClearChanges();
    shown = main.screen;
    return out.size();
  };
  std::size_t fill = 0, scroll = 0;
  for (int n = 1; n <= kFill + kScroll; ++n) {
    const int value = n * 7 % 256;
    std::size_t bytes = 0;
    if (echo) {
      main.Send(value);
      bytes += update();
    }
    main.Receive(value);
    bytes += update();
    (n <= kFill ? fill : scroll) += bytes;
  }
  return Figures{double(fill) / kFill, double(scroll) / kScroll};
}

// The received values of the profile: the pane's writes and each update's
// bytes, as the program makes them for each value (the values of
// side_by_side_bench: printable characters in a scattered order). The
// bytes are summed into `checksum` (FNV-1a), so that a change meant to
// keep every byte can be checked to.
__attribute__((noinline)) std::size_t ShowValues(ScreenRenderer& renderer, MainScreen& main,
                                                 int count, std::uint64_t& checksum) {
  std::size_t bytes = 0;
  for (int n = 0; n < count; ++n) {
    main.Receive(33 + (n * 37 + 11) % 94);
    const std::string_view update = renderer.Render(main.screen, main.screen.Changes());
    main.screen.ClearChanges();
    for (const char c : update)
      checksum = (checksum ^ static_cast<unsigned char>(c)) * 1099511628211u;
    bytes += update.size();
  }
  return bytes;
}

int Profile(int count, const char* type, bool margins) {
  const std::optional<TerminalCapabilities> described = CapabilitiesFor(type);
  if (!described) {
    std::fprintf(stderr, "%s: not in terminfo\n", type);
    return 1;
  }
  ScreenRenderer renderer(TrustedCapabilities(*described, type, TerminalAnswers{margins}));
  MainScreen main;
  Show(renderer, main.screen);
  // The pane full first: the profile is of a scrolling pane.
  std::uint64_t checksum = 14695981039346656037u;
  ShowValues(renderer, main, 25, checksum);
  const std::size_t bytes = ShowValues(renderer, main, count, checksum);
  std::printf("%d values on %s%s: %.1f bytes per value, checksum %016llx\n", count, type,
              margins ? " with margins" : "", double(bytes) / count,
              static_cast<unsigned long long>(checksum));
  return 0;
}

struct Terminal {
  const char* name;
  const char* type;  // nullptr: an unknown type
  bool margins_answered;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--profile") == 0)
    return Profile(std::atoi(argv[2]), argc >= 4 ? argv[3] : "xterm-256color",
                   argc >= 5 && std::strcmp(argv[4], "margins") == 0);
  const Terminal terminals[] = {
      {"xterm-256color, margins answered (xterm)", "xterm-256color", true},
      {"xterm-256color, no margins (tmux, VTE, kitty ...)", "xterm-256color", false},
      {"screen-256color (GNU screen)", "screen-256color", false},
      {"linux (the Linux console)", "linux", false},
      {"vt100 (no colours: bold and reverse)", "vt100", false},
      {"unknown TERM (the minimal set)", nullptr, false},
  };
  std::printf("bytes per value: pane filling (values 1-%d) / scrolling (values %d-%d)\n", kFill,
              kFill + 1, kFill + kScroll);
  std::printf("%-52s %17s %17s   %s\n", "terminal", "received only", "typed and echoed",
              "terminfo's set whole: the same two");
  for (const Terminal& t : terminals) {
    std::optional<TerminalCapabilities> described;
    if (t.type != nullptr) {
      described = CapabilitiesFor(t.type);
      if (!described) {
        std::printf("%-52s (not in terminfo)\n", t.name);
        continue;
      }
    }
    const TerminalCapabilities caps =
        described ? TrustedCapabilities(*described, t.type, TerminalAnswers{t.margins_answered})
                  : MinimalCapabilities();
    const Figures receive = Measure(caps, false);
    const Figures echo = Measure(caps, true);
    char whole[48] = "-";
    if (described) {
      const Figures before = Measure(*described, false);
      const Figures before_echo = Measure(*described, true);
      std::snprintf(whole, sizeof whole, "%5.1f / %5.1f  %5.1f / %5.1f", before.fill, before.scroll,
                    before_echo.fill, before_echo.scroll);
    }
    std::printf("%-52s %7.1f / %6.1f %7.1f / %6.1f   %s\n", t.name, receive.fill, receive.scroll,
                echo.fill, echo.scroll, whole);
  }
  // Each way alone, scrolling: the plain update (the renderer told of no
  // move), the two ways that move the whole width (MeasureWholeWidth), and
  // the renderer's own choice per update (with margins it scrolls the
  // pane's columns alone, which no other way here can).
  std::printf("\nscrolling, each way alone, bytes per value received only / typed and echoed:\n"
              "  plain: only the characters that differ in each row; region: full-width scroll\n"
              "  region + ind, the other pane written back; il/dl: delete line at the top,\n"
              "  insert line at the bottom, the other pane written back; -: the terminal\n"
              "  type lacks it\n");
  std::printf("%-52s %15s %15s %15s %15s  %s\n", "terminal", "plain", "region", "il/dl",
              "the program's", "shortest alone");
  for (const Terminal& t : terminals) {
    std::optional<TerminalCapabilities> described;
    if (t.type != nullptr && !(described = CapabilitiesFor(t.type))) continue;
    const TerminalCapabilities caps =
        described ? TrustedCapabilities(*described, t.type, TerminalAnswers{t.margins_answered})
                  : MinimalCapabilities();
    const std::optional<LineEdits> edits = LineEditsFor(t.type);
    struct Way {
      const char* name;
      std::optional<Figures> receive, echo;
    };
    const Way ways[] = {
        {"plain", Measure(caps, false, Told::kNoMoves), Measure(caps, true, Told::kNoMoves)},
        {"region", MeasureWholeWidth(caps, WholeWidth::kRegion, edits, false),
         MeasureWholeWidth(caps, WholeWidth::kRegion, edits, true)},
        {"il/dl", MeasureWholeWidth(caps, WholeWidth::kInsertDelete, edits, false),
         MeasureWholeWidth(caps, WholeWidth::kInsertDelete, edits, true)},
    };
    const Figures chosen = Measure(caps, false);
    const Figures chosen_echo = Measure(caps, true);
    std::printf("%-52s", t.name);
    const Way* shortest = nullptr;
    const Way* shortest_echo = nullptr;
    for (const Way& way : ways) {
      char cell[32] = "-";
      if (way.receive)
        std::snprintf(cell, sizeof cell, "%6.1f / %6.1f", way.receive->scroll, way.echo->scroll);
      std::printf(" %15s", cell);
      if (way.receive && (shortest == nullptr || way.receive->scroll < shortest->receive->scroll))
        shortest = &way;
      if (way.echo && (shortest_echo == nullptr || way.echo->scroll < shortest_echo->echo->scroll))
        shortest_echo = &way;
    }
    std::printf(" %6.1f / %6.1f  %s / %s\n", chosen.scroll, chosen_echo.scroll, shortest->name,
                shortest_echo->name);
  }
  return 0;
}
