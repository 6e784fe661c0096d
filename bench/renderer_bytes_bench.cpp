// Bytes the renderer sends per value, per terminal: a pane filling (the
// first 20 values) and scrolling (the next 200), with values received
// only, and with values typed and echoed (both panes, one entry and one
// echo per value). The terminals are the program's sets: xterm-256color
// where the terminal answers for its margins (xterm), the same TERM where
// it does not (tmux, VTE, kitty, Alacritty, Konsole), screen-256color, the
// Linux console, and the minimal set of an unknown TERM. Each also as
// terminfo's set taken whole (as the program did before it asked the
// terminal), for the difference the cut makes. The figures depend only on
// the renderer, not on a terminal: its correctness is the tests' part.
//
//     renderer_bytes_bench
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminfo_capabilities.h"
#include "platform/terminal/trusted_capabilities.h"
#include "platform/text_mode/text_screen.h"

using namespace tov;

namespace {

constexpr std::uint8_t kPane = 0x17;
constexpr int kFill = 20;
constexpr int kScroll = 200;

void Put(TextScreen& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    s.At(row, col + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(text[i]), attr};
}

void Frame(TextScreen& s, int left) {
  for (int r = 2; r <= 24; ++r)
    for (int c = left; c < left + 40; ++c) {
      const bool edge_row = r == 2 || r == 24, edge_col = c == left || c == left + 39;
      std::uint8_t ch = ' ';
      if (edge_row && edge_col)
        ch = r == 2 ? (c == left ? 0xC9 : 0xBB) : (c == left ? 0xC8 : 0xBC);
      else if (edge_row)
        ch = 0xCD;
      else if (edge_col)
        ch = 0xBA;
      s.At(r, c) = Cell{ch, kPane};
    }
}

TextScreen MainScreen() {
  TextScreen s;
  for (int c = 1; c <= 80; ++c) s.At(1, c) = s.At(25, c) = Cell{' ', 0x70};
  Put(s, 1, 2, "Tovirelan", 0x70);
  Frame(s, 1);
  Frame(s, 41);
  Put(s, 2, 17, " SENDEN ", kPane);
  Put(s, 2, 56, " EMPFANGEN ", kPane);
  Put(s, 25, 1, " COM1:1200,N,8,1", 0x70);
  s.MoveCursor(3, 3);
  return s;
}

// A pane after `count` values: the 20 latest in rows 3 to 22; the send
// pane's entries end in "übertragen".
void ShowPane(TextScreen& s, int count, bool send) {
  const int left = send ? 2 : 42;
  for (int r = 3; r <= 23; ++r)
    for (int c = left; c < left + 38; ++c) s.At(r, c) = Cell{' ', kPane};
  const int from = count > 20 ? count - 20 : 0;
  for (int k = from; k < count; ++k) {
    const std::string value = std::to_string(k * 7 % 256);
    Put(s, 3 + k - from, left + 1, value, kPane);
    if (send) Put(s, 3 + k - from, 11, "\x81" "bertragen", kPane);
  }
  s.MoveCursor(3 + (count < 20 ? count : 20), left + 1);
}

struct Figures {
  double fill = 0, scroll = 0;
};

Figures Measure(const TerminalCapabilities& caps, bool echo) {
  ScreenRenderer renderer(caps);
  TextScreen screen = MainScreen();
  renderer.Render(screen);
  std::size_t fill = 0, scroll = 0;
  for (int n = 1; n <= kFill + kScroll; ++n) {
    std::size_t bytes = 0;
    if (echo) {
      ShowPane(screen, n, true);
      bytes += renderer.Render(screen).size();
    }
    ShowPane(screen, n, false);
    bytes += renderer.Render(screen).size();
    (n <= kFill ? fill : scroll) += bytes;
  }
  return {double(fill) / kFill, double(scroll) / kScroll};
}

struct Terminal {
  const char* name;
  const char* type;  // nullptr: an unknown type
  bool margins_answered;
};

}  // namespace

int main() {
  const Terminal terminals[] = {
      {"xterm-256color, margins answered (xterm)", "xterm-256color", true},
      {"xterm-256color, no margins (tmux, VTE, kitty ...)", "xterm-256color", false},
      {"screen-256color (GNU screen)", "screen-256color", false},
      {"linux (the Linux console)", "linux", false},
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
  return 0;
}
