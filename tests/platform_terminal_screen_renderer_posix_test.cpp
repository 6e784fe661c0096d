// The screen renderer on the cell model: for a table of screen sequences
// (filling a pane, scrolling one pane or both, a box over the panes, the
// cursor shown and hidden) and several terminal types, the bytes it sends
// for each screen and its record of changes, replayed through libvterm,
// give every cell, colour and the cursor of each screen in turn. Panes
// scroll both as the window layer scrolls them (the model telling of the
// move) and rewritten cell by cell (the renderer told only which cells).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/control_sequence.h"
#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"
#include "platform/terminal/vga_palette.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr std::uint8_t kPane = 0x17;

// ANSI index to PC colour: blue/red and cyan/brown swap places.
constexpr std::uint8_t kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// libvterm as the terminal, 80 x 25 unless told. Without margins it plays
// a terminal that has no left and right margins (tmux, VTE, kitty ...):
// the mode that turns them on is ignored, so a margin sequence then saves
// the cursor, as there.
class Emulator {
 public:
  explicit Emulator(int rows = 25, int cols = 80, bool margins = true)
      : vt_(vterm_new(rows, cols), vterm_free), margins_(margins) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    static const VTermScreenCallbacks callbacks = {.damage = nullptr,
                                                   .moverect = nullptr,
                                                   .movecursor = nullptr,
                                                   .settermprop = SetTermProp,
                                                   .bell = nullptr,
                                                   .resize = nullptr,
                                                   .sb_pushline = nullptr,
                                                   .sb_popline = nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
  }
  void Feed(std::string bytes) {
    if (!margins_)
      for (std::size_t at; (at = bytes.find(kMarginsOn)) != std::string::npos;)
        bytes.erase(at, kMarginsOn.size());
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
  }

  // The cell as a PC character (through the CP437 table) and attribute.
  Cell At(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    // The 16 ANSI colours, or the 256-colour entries the VGA colours are
    // shown as.
    const auto pc = [](const VTermColor& c, int fallback) {
      if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
      if (c.indexed.idx < 16) return int(kAnsiToPc[c.indexed.idx]);
      for (int p = 0; p < 16; ++p)
        if (kVgaTo256[p] == c.indexed.idx) return p;
      return fallback;
    };
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : pc(cell.fg, 7);
    const int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : pc(cell.bg, 0);
    if (cell.attrs.bold) fg |= 8;
    const char32_t ch = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    return Cell{UnicodeToCp437(ch).value_or(kNoCp437Form), static_cast<std::uint8_t>(bg << 4 | fg)};
  }
  // The cell's rendition on a terminal without colours: bold and reverse,
  // and whether it is in the terminal's own colours.
  struct Rendition {
    bool bold, reverse, own_colours;
    friend bool operator==(const Rendition&, const Rendition&) = default;
  };
  Rendition RenditionAt(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return {cell.attrs.bold != 0, cell.attrs.reverse != 0,
            VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)};
  }
  std::pair<int, int> Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {pos.row + 1, pos.col + 1};
  }
  bool CursorVisible() const { return cursor_visible_; }

 private:
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = value->boolean;
    return 1;
  }
  static constexpr std::string_view kMarginsOn = "\x1b[?69h";
  std::unique_ptr<VTerm, decltype(&vterm_free)> vt_;
  VTermScreen* screen_;
  bool margins_;
  bool cursor_visible_ = true;
};

// Cells that differ, for the failure message.
// A terminal of fewer than 16 colours has no bright backgrounds; one of
// none (0) shows each attribute's monochrome rendition.
std::string Differences(const Emulator& terminal, const TextScreen& want, int colours = 256) {
  std::string out;
  int count = 0;
  for (int r = 1; r <= TextScreen::kRows; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c) {
      const Cell got = terminal.At(r, c);
      Cell w = want.At(r, c);
      if (colours < 16) w.attr &= 0x7F;
      bool same_look = got.attr == w.attr;
      if (colours == 0) {
        const TerminalColour pen = ColourForAttribute(want.At(r, c).attr, 0);
        same_look = terminal.RenditionAt(r, c) == Emulator::Rendition{pen.bold, pen.reverse, true};
      }
      // 0x00 is shown as a blank.
      if (same_look && Cp437ToUnicode(got.ch) == Cp437ToUnicode(w.ch)) continue;
      if (++count <= 10)
        out += "row " + std::to_string(r) + " col " + std::to_string(c) + ": want " +
               std::to_string(w.ch) + "/" + std::to_string(w.attr) + " got " + std::to_string(got.ch) +
               "/" + std::to_string(got.attr) + "\n";
    }
  return count ? std::to_string(count) + " cells differ\n" + out : std::string();
}

// --- Screens -----------------------------------------------------------

void Frame(TextScreen& s, int top, int left, int bottom, int right, std::uint8_t attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      const bool edge_row = r == top || r == bottom, edge_col = c == left || c == right;
      std::uint8_t ch = ' ';
      if (edge_row && edge_col)
        ch = r == top ? (c == left ? 0xC9 : 0xBB) : (c == left ? 0xC8 : 0xBC);
      else if (edge_row)
        ch = 0xCD;
      else if (edge_col)
        ch = 0xBA;
      s.At(r, c) = Cell{ch, attr};
    }
}

void Put(TextScreen& s, int row, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    s.At(row, col + static_cast<int>(i)).ch = static_cast<std::uint8_t>(text[i]);
}

TextScreen MainScreen() {
  TextScreen s;
  for (int c = 1; c <= 80; ++c) s.At(1, c) = Cell{' ', 0x70};
  Put(s, 1, 2, "Tovirelan");
  Frame(s, 2, 1, 24, 40, kPane);
  Frame(s, 2, 41, 24, 80, kPane);
  Put(s, 2, 17, " SENDEN ");
  Put(s, 2, 56, " EMPFANGEN ");
  for (int c = 1; c <= 80; ++c) s.At(25, c) = Cell{' ', 0x70};
  Put(s, 25, 1, " COM1:1200,N,8,1");
  s.MoveCursor(3, 3);
  return s;
}

// The receive pane after `count` values (value k is k * 7 % 256), the 20
// latest in rows 3 to 22, as the pane shows them.
void ShowValues(TextScreen& s, int count, int first_col = 42) {
  for (int r = 3; r <= 23; ++r)
    for (int c = first_col; c < first_col + 38; ++c) s.At(r, c) = Cell{' ', kPane};
  const int from = count > 20 ? count - 20 : 0;
  for (int k = from; k < count; ++k) Put(s, 3 + k - from, first_col + 1, std::to_string(k * 7 % 256));
}

// The send pane after `count` entries, each "übertragen" (CP437 0x81).
void ShowSent(TextScreen& s, int count) {
  for (int r = 3; r <= 23; ++r)
    for (int c = 2; c <= 39; ++c) s.At(r, c) = Cell{' ', kPane};
  const int from = count > 20 ? count - 20 : 0;
  for (int k = from; k < count; ++k) {
    Put(s, 3 + k - from, 3, std::to_string(k * 7 % 256));
    Put(s, 3 + k - from, 11, "\x81" "bertragen");
  }
}

// One more value in a receive pane that shows `count` (at least 20), as
// the window layer writes it: on the last row, then the interior moves up.
void AddValue(TextScreen& s, int count, int first_col = 42) {
  Put(s, 23, first_col + 1, std::to_string(count * 7 % 256));
  s.MoveUp(3, 23, first_col, first_col + 37, 1, kPane);
}

// The same for the send pane and its entry.
void AddSent(TextScreen& s, int count) {
  Put(s, 23, 3, std::to_string(count * 7 % 256));
  Put(s, 23, 11, "\x81" "bertragen");
  s.MoveUp(3, 23, 2, 39, 1, kPane);
}

// The bytes for the screen as its record says it changed; the record is
// then cleared, as the terminal module does.
std::string RenderChanges(ScreenRenderer& renderer, TextScreen& screen) {
  std::string bytes(renderer.Render(screen, screen.Changes()));
  screen.ClearChanges();
  return bytes;
}

using Step = std::function<void(TextScreen&)>;

struct Case {
  const char* name;
  std::vector<Step> steps;  // each changes the screen; all are checked
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"main screen, then a pane fills", {[](TextScreen&) {}}});
  for (int n = 1; n <= 22; ++n)
    cases.back().steps.push_back([n](TextScreen& s) { ShowValues(s, n); s.MoveCursor(3 + std::min(n, 20), 42); });

  Case receive{"receive pane scrolling", {[](TextScreen& s) { ShowValues(s, 20); }}};
  for (int n = 21; n <= 30; ++n) receive.steps.push_back([n](TextScreen& s) { ShowValues(s, n); });
  // Several values in one update: the pane moves by more than one row.
  receive.steps.push_back([](TextScreen& s) { ShowValues(s, 33); });
  cases.push_back(receive);

  Case told{"receive pane scrolling as the window layer scrolls it",
            {[](TextScreen& s) { ShowValues(s, 20); }}};
  for (int n = 20; n < 30; ++n)
    told.steps.push_back([n](TextScreen& s) {
      AddValue(s, n);
      s.MoveCursor(23, 42);
    });
  // Several values in one update, and a write beside the pane between
  // two of its moves.
  told.steps.push_back([](TextScreen& s) {
    AddValue(s, 30);
    s.At(10, 20) = Cell{'#', 0x1E};
    AddValue(s, 31);
    AddValue(s, 32);
  });
  // A cell of the pane written after it moved, and one before.
  told.steps.push_back([](TextScreen& s) {
    s.At(12, 50).ch = '*';
    AddValue(s, 33);
    s.At(7, 60) = Cell{'+', 0x4F};
  });
  cases.push_back(told);

  // After a scroll the cursor stands on the region's bottom row, where
  // the new value was written; the next change is the cell right below
  // it, one line feed away, which there would scroll the region again.
  // Without the pane's right edge, a terminal that erases in the colours
  // being written in has nothing after the value to write on that row.
  Case below{"a cell below a scrolled region, written from its bottom row",
             {[](TextScreen& s) {
               ShowValues(s, 20);
               for (int r = 2; r <= 24; ++r) s.At(r, 80) = Cell{' ', kPane};
             }}};
  for (int n = 20; n < 23; ++n)
    below.steps.push_back([n](TextScreen& s) {
      AddValue(s, n);
      Put(s, 23, 43, "<->");
      s.At(24, 46) = Cell{static_cast<std::uint8_t>('0' + n % 10), kPane};
      s.SetCursorVisible(false);
    });
  cases.push_back(below);

  // A column beside the values that shows one mark all down the pane,
  // kept as the pane scrolls, then not written with the next value: the
  // blank coming up from below takes its place on the bottom row only.
  Case mark{"a column of marks beside the values that stops",
            {[](TextScreen& s) {
              ShowValues(s, 20);
              for (int r = 3; r <= 22; ++r) s.At(r, 70).ch = '|';
            }}};
  for (int n = 20; n < 23; ++n)
    mark.steps.push_back([n](TextScreen& s) {
      s.At(23, 70).ch = '|';
      AddValue(s, n);
    });
  for (int n = 23; n < 26; ++n) mark.steps.push_back([n](TextScreen& s) { AddValue(s, n); });
  cases.push_back(mark);

  Case both{"both panes scrolling as the window layer scrolls them",
            {[](TextScreen& s) { ShowValues(s, 20); ShowSent(s, 20); }}};
  for (int n = 20; n < 26; ++n) {
    both.steps.push_back([n](TextScreen& s) { AddSent(s, n); s.MoveCursor(23, 3); });
    both.steps.push_back([n](TextScreen& s) { AddValue(s, n); s.MoveCursor(23, 42); });
  }
  // An entry whose text differs from the word every row shows, scrolled
  // and then scrolled on.
  both.steps.push_back([](TextScreen& s) {
    Put(s, 23, 3, "300");
    Put(s, 23, 11, "Wert zu gro\xE1");
    s.MoveUp(3, 23, 2, 39, 1, kPane);
  });
  both.steps.push_back([](TextScreen& s) { AddSent(s, 25); });
  both.steps.push_back([](TextScreen& s) { AddSent(s, 25); });
  // Both in one update, then more moves than the record keeps apart.
  both.steps.push_back([](TextScreen& s) { AddSent(s, 26); AddValue(s, 26); });
  both.steps.push_back([](TextScreen& s) {
    for (int n = 27; n < 31; ++n) {
      AddSent(s, n);
      AddValue(s, n);
    }
  });
  cases.push_back(both);

  Case echo{"both panes busy", {[](TextScreen& s) { ShowValues(s, 20); ShowSent(s, 20); }}};
  for (int n = 21; n <= 28; ++n) {
    echo.steps.push_back([n](TextScreen& s) { ShowSent(s, n); s.MoveCursor(23, 3); });
    echo.steps.push_back([n](TextScreen& s) { ShowValues(s, n); s.MoveCursor(23, 42); });
  }
  cases.push_back(echo);

  cases.push_back({"a box over both panes, then gone, cursor hidden and shown",
                   {[](TextScreen& s) { ShowValues(s, 25); ShowSent(s, 22); },
                    [](TextScreen& s) {
                      Frame(s, 9, 20, 15, 60, 0x4F);
                      Put(s, 11, 25, "Zeit\x81" "berschreitung am COM-Port");
                      for (int c = 22; c <= 62; ++c) s.At(16, c).attr = 0x08;
                      s.SetCursorVisible(false);
                    },
                    [](TextScreen& s) {
                      ShowValues(s, 26);
                      Frame(s, 2, 1, 24, 40, kPane);
                      ShowSent(s, 22);
                      s.SetCursorVisible(true);
                      s.MoveCursor(24, 80);
                    },
                    [](TextScreen& s) { s.At(25, 80) = Cell{'X', 0x1E}; s.MoveCursor(1, 1); }}});

  cases.push_back({"every attribute and glyph",
                   {[](TextScreen& s) {
                     for (int i = 0; i < 256; ++i)
                       s.At(3 + i / 38, 2 + i % 38) = Cell{static_cast<std::uint8_t>(i),
                                                          static_cast<std::uint8_t>(i)};
                   }}});
  return cases;
}

// --- Terminals ---------------------------------------------------------

struct Terminal {
  const char* name;
  std::function<TerminalCapabilities()> make;
  bool margins = true;  // the emulator has left and right margins
};

// The least the renderer works with: addresses, colours, a clear.
TerminalCapabilities Bare() {
  TerminalCapabilities caps;
  caps.cursor_address = [](int r, int c) {
    return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
  };
  caps.foreground = [](int i) { return "\x1b[38;5;" + std::to_string(i) + "m"; };
  caps.background = [](int i) { return "\x1b[48;5;" + std::to_string(i) + "m"; };
  caps.clear_screen = "\x1b[H\x1b[2J";
  caps.attributes_off = "\x1b[m";
  caps.colours = 256;
  return caps;
}

std::vector<Terminal> Terminals() {
  const auto from_terminfo = [](const char* type) {
    return [type] {
      auto caps = CapabilitiesFor(type);
      if (!caps) ADD_FAILURE() << type << " unknown to terminfo";
      return caps.value_or(Bare());
    };
  };
  // As the program uses them: cut to what the terminal has.
  const auto trusted = [from_terminfo](const char* type, bool margins_answered) {
    return [=] {
      return TrustedCapabilities(from_terminfo(type)(), type, TerminalAnswers{margins_answered});
    };
  };
  return {
      {"xterm-256color (margins, bce)", from_terminfo("xterm-256color")},
      {"screen-256color (scroll region, no margins, no bce)", from_terminfo("screen-256color")},
      {"xterm (8 colours, bold)", from_terminfo("xterm")},
      {"linux (bce, no margins, 8 colours)", from_terminfo("linux")},
      {"bare (addresses and colours only)", Bare},
      {"xterm-256color, margins answered", trusted("xterm-256color", true)},
      {"xterm-256color on a terminal without margins (tmux, VTE, kitty ...)",
       trusted("xterm-256color", false), false},
      {"xterm on a terminal without margins", trusted("xterm", false), false},
      {"linux as the console has it", trusted("linux", false), false},
      {"an unknown type's minimal set, no margins", MinimalCapabilities, false},
      {"vt100 (no colours: bold and reverse, padded strings)", trusted("vt100", false), false},
  };
}

TEST(ScreenRenderer, BytesSentReplayedThroughAnEmulatorGiveEachScreen) {
  for (const Terminal& type : Terminals()) {
    const TerminalCapabilities caps = type.make();
    ASSERT_TRUE(ScreenRenderer::Usable(caps)) << type.name;
    const int colours = ScreenRenderer::Monochrome(caps) ? 0 : caps.colours;
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(type.name) + ": " + c.name);
      ScreenRenderer renderer(caps);
      Emulator terminal(25, 80, type.margins);
      TextScreen screen = MainScreen();
      for (std::size_t step = 0; step < c.steps.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        c.steps[step](screen);
        const std::string bytes = RenderChanges(renderer, screen);
        terminal.Feed(bytes);
        ASSERT_EQ(Differences(terminal, screen, colours), "");
        if (screen.CursorVisible()) {
          EXPECT_EQ(terminal.Cursor(), std::make_pair(screen.CursorRow(), screen.CursorCol()));
        } else {
          // Hidden, it waits in the top row, where a smaller window keeps
          // the rows around it.
          EXPECT_EQ(terminal.Cursor().first, 1);
        }
        if (!caps.cursor_invisible.empty()) {
          EXPECT_EQ(terminal.CursorVisible(), screen.CursorVisible());
        }
        // Nothing changed: nothing to send.
        EXPECT_EQ(RenderChanges(renderer, screen), "");
      }
    }
  }
}

TEST(ScreenRenderer, AScrolledPaneCostsAFewBytesWhereTheTerminalScrolls) {
  // Figures, not timings: how many bytes one more value costs once the
  // pane is full, on a terminal with margins (that answered for them), on
  // one with a scroll region and background-colour erase only, and on one
  // with a scroll region alone, where values that differ in most digits
  // from row to row cost less scrolled than written row by row (about 130).
  struct Expect {
    const char* type;
    bool margins_answered;
    std::size_t receive_only;  // at most, bytes per value
    bool varied = false;       // values scattered, not counting up
  } expects[] = {{"xterm-256color", true, 25}, {"linux", false, 41}, {"xterm-256color", false, 110, true}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.type);
    ScreenRenderer renderer(
        TrustedCapabilities(*CapabilitiesFor(e.type), e.type, TerminalAnswers{e.margins_answered}));
    Emulator terminal;
    TextScreen screen = MainScreen();
    ShowValues(screen, 20);
    terminal.Feed(RenderChanges(renderer, screen));
    // Varied values are measured once the whole pane holds them.
    const int first_measured = e.varied ? 42 : 22;
    for (int n = 21; n < first_measured + 4; ++n) {
      if (e.varied) {
        // As the receive pane writes them: a blank, then the digits.
        Put(screen, 23, 43, " " + std::to_string(33 + (n * 37 + 11) % 94) + "  ");
        screen.MoveUp(3, 23, 42, 79, 1, kPane);
      } else {
        AddValue(screen, n - 1);
      }
      const std::string bytes = RenderChanges(renderer, screen);
      terminal.Feed(bytes);
      ASSERT_EQ(Differences(terminal, screen), "");
      if (n >= first_measured) {
        EXPECT_LE(bytes.size(), e.receive_only) << "value " << n << ": " << testing::PrintToString(bytes);
      }
    }
  }
}

TEST(ScreenRenderer, ALargerTerminalKeepsTheCellsBeyondTheModelBlank) {
  for (const char* type : {"xterm-256color", "screen-256color"}) {
    SCOPED_TRACE(type);
    ScreenRenderer renderer(*CapabilitiesFor(type));
    renderer.SetSize(30, 100);
    Emulator terminal(30, 100);
    terminal.Feed("\x1b[44mdirt\x1b[28;90Hdirt");
    TextScreen screen = MainScreen();
    for (int n = 18; n <= 24; ++n) {
      if (n > 20)
        AddValue(screen, n - 1);
      else
        ShowValues(screen, n);
      terminal.Feed(RenderChanges(renderer, screen));
      ASSERT_EQ(Differences(terminal, screen), "");
      for (int r = 1; r <= 30; ++r)
        for (int c = r <= 25 ? 81 : 1; c <= 100; ++c)
          ASSERT_EQ(terminal.At(r, c), (Cell{' ', 0x07})) << r << "," << c;
    }
  }
}

// A terminal that wraps as soon as its last column is written (automatic
// margins without the delayed wrap) would scroll everything up by a row at
// its bottom-right cell: the model's last cell is left blank on an 80 x 25
// terminal, and written on a larger one, where it is not the corner.
TEST(ScreenRenderer, ATerminalThatWrapsAtOnceNeverGetsItsBottomRightCellWritten) {
  TerminalCapabilities caps = MinimalCapabilities();
  caps.wraps_at_once = true;
  for (const auto& [rows, cols] : {std::pair{25, 80}, std::pair{30, 100}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    ScreenRenderer renderer(caps);
    renderer.SetSize(rows, cols);
    Emulator terminal(rows, cols, false);
    TextScreen screen = MainScreen();
    screen.At(25, 80) = Cell{'X', 0x1E};
    terminal.Feed(RenderChanges(renderer, screen));
    screen.At(25, 79) = Cell{'Y', 0x1E};
    terminal.Feed(RenderChanges(renderer, screen));
    if (rows == 25) {
      EXPECT_EQ(terminal.At(25, 80).ch, ' ');
      screen.At(25, 80) = terminal.At(25, 80);
    }
    EXPECT_EQ(Differences(terminal, screen, 8), "");
  }
}

// The renderer formats the ANSI forms itself: for every capability with
// numbers of the program's terminal types, and for forms it must leave to
// the capability (padding, another order), the bytes and their count are
// the capability's own, over the positions a screen has.
TEST(ControlSequence, GivesTheCapabilitysOwnBytes) {
  std::vector<std::pair<std::string, TerminalCapabilities>> sets;
  for (const char* type : {"xterm-256color", "xterm", "screen-256color", "linux", "vt100"})
    if (auto caps = CapabilitiesFor(type)) sets.emplace_back(type, *caps);
  sets.emplace_back("minimal", MinimalCapabilities());
  TerminalCapabilities odd;
  odd.cursor_address = [](int r, int c) { return "\x1b[" + std::to_string(c + 1) + ";" + std::to_string(r + 1) + "H"; };
  odd.column_address = [](int c) { return "\x1b[" + std::to_string(c + 1) + "G$<2>"; };
  sets.emplace_back("swapped and padded", odd);
  for (const auto& [name, caps] : sets) {
    SCOPED_TRACE(name);
    const std::vector<std::pair<const char*, TerminalCapabilities::Param1>> ones = {
        {"hpa", caps.column_address}, {"vpa", caps.row_address}, {"cuf", caps.cursor_right},
        {"cub", caps.cursor_left},    {"indn", caps.scroll_up}};
    for (const auto& [what, f] : ones) {
      if (!f) continue;
      const ControlSequence seq(f);
      for (int a = 0; a < 300; ++a) {
        std::string out;
        seq.Append(out, a);
        ASSERT_EQ(out, f(a)) << what << " " << a;
        ASSERT_EQ(seq.Length(a), out.size()) << what << " " << a;
      }
    }
    const std::vector<std::pair<const char*, TerminalCapabilities::Param2>> twos = {
        {"cup", caps.cursor_address}, {"csr", caps.scroll_region}, {"smglr", caps.left_right_margins}};
    for (const auto& [what, f] : twos) {
      if (!f) continue;
      const ControlSequence seq(f);
      for (int a = 0; a < 120; a += 7)
        for (int b = 0; b < 250; b += 3) {
          std::string out;
          seq.Append(out, a, b);
          ASSERT_EQ(out, f(a, b)) << what << " " << a << "," << b;
          ASSERT_EQ(seq.Length(a, b), out.size()) << what << " " << a << "," << b;
        }
    }
  }
  // The forms checked are formatted directly where they are ANSI's.
  EXPECT_TRUE(ControlSequence(MinimalCapabilities().cursor_address).Direct());
  EXPECT_FALSE(ControlSequence(odd.cursor_address).Direct());
  EXPECT_FALSE(ControlSequence(odd.column_address).Direct());
}

// --- The description the terminal is drawn by -------------------------

// TERM's own description where it can draw; else the minimal set, with a
// plain type's description while the database has one, and with none at
// all where the database cannot be read (a private mount namespace with
// every terminfo directory covered by an empty one).
TEST(TerminalDescription, FallsBackToTheMinimalSetWhereTermOrTheDatabaseFails) {
  const struct {
    const char* term;
    DescriptionLoaded loaded;
  } cases[] = {{"xterm-256color", DescriptionLoaded::kOwn},
               {"no-such-terminal", DescriptionLoaded::kUnknownType},
               {"dumb", DescriptionLoaded::kUnknownType},
               {nullptr, DescriptionLoaded::kUnknownType},
               {"", DescriptionLoaded::kUnknownType}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "(unset)");
    EXPECT_EQ(LoadTerminalDescription(c.term, STDOUT_FILENO), c.loaded);
    EXPECT_FALSE(DescriptionString("clear").empty());
  }
  DropDescription();

  // Without a database, in a child: the mounts stay its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/lib/terminfo",
                            "/usr/share/terminfo", "/usr/local/share/terminfo"}) {
      struct stat st{};
      if (stat(dir, &st) == 0 && mount("none", dir, "tmpfs", 0, nullptr) != 0) _exit(77);
    }
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    setenv("HOME", "/nonexistent", 1);
    const bool no_database = LoadTerminalDescription("xterm-256color", STDOUT_FILENO) ==
                             DescriptionLoaded::kNoDatabase;
    // No description is left loaded: its strings are all empty.
    const bool empty = DescriptionString("smcup").empty() && DescriptionString("clear").empty() &&
                       !DescriptionFlag("am");
    _exit(no_database ? (empty ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the fallback not told; 2: a description left loaded";
  // What such a terminal is drawn with, the minimal set, needs no database
  // either: its sequences are formatted here (the replay above covers it).
  EXPECT_EQ(MinimalCapabilities().cursor_address(11, 43), "\x1b[12;44H");
  EXPECT_EQ(MinimalCapabilities().foreground(3), "\x1b[33m");
}

}  // namespace
}  // namespace tov
