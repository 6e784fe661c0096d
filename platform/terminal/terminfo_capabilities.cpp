// TerminalCapabilities from terminfo (see terminfo_capabilities.h).
#include "platform/terminal/terminfo_capabilities.h"

#include <term.h>
#include <unistd.h>

// term.h names every capability as a macro; these clash with the fields
// of TerminalCapabilities.
#undef cursor_address
#undef column_address
#undef row_address
#undef cursor_right
#undef cursor_left
#undef carriage_return
#undef clear_screen
#undef cursor_invisible
#undef cursor_visible
#undef scroll_forward
#undef cursor_down

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tov {

namespace {

// What setupterm returns when it found the description (curses' OK).
constexpr int kOk = 0;

// Drops terminfo's delays ("$<5>", "$<2*/>"): they are for tputs to pad
// with, and would be shown as text. No terminal the program meets needs
// the padding itself.
std::string WithoutPadding(std::string text) {
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at + 2);
    if (end == std::string::npos ||
        text.find_first_not_of("0123456789.*/", at + 2) != end) {
      at += 2;
      continue;
    }
    text.erase(at, end + 1 - at);
  }
  return text;
}

// A string capability, or nothing where the description has none.
std::string Text(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(value);
}

// tiparm interprets the parameter language afresh on every call; the
// renderer asks for the same few hundred positions over and over, so each
// result is kept.
class Memo {
 public:
  explicit Memo(std::string format) : format_(std::move(format)) {}
  const std::string& Get(int a, int b, bool two) {
    const long key = (static_cast<long>(a) << 16) ^ (b & 0xFFFF);
    auto it = made_.find(key);
    if (it == made_.end()) {
      const char* s = two ? tiparm(format_.c_str(), a, b) : tiparm(format_.c_str(), a);
      it = made_.emplace(key, s != nullptr ? WithoutPadding(s) : std::string()).first;
    }
    return it->second;
  }

 private:
  std::string format_;
  std::unordered_map<long, std::string> made_;
};

TerminalCapabilities::Param1 WithOne(const char* name) {
  std::string format = Text(name);
  if (format.empty()) return {};
  auto memo = std::make_shared<Memo>(std::move(format));
  return [memo](int a) { return memo->Get(a, 0, false); };
}

TerminalCapabilities::Param2 WithTwo(const char* name) {
  std::string format = Text(name);
  if (format.empty()) return {};
  auto memo = std::make_shared<Memo>(std::move(format));
  return [memo](int a, int b) { return memo->Get(a, b, true); };
}

}  // namespace

TerminalCapabilities CurrentCapabilities() {
  TerminalCapabilities caps;
  caps.cursor_address = WithTwo("cup");
  caps.column_address = WithOne("hpa");
  caps.row_address = WithOne("vpa");
  caps.cursor_right = WithOne("cuf");
  caps.cursor_left = WithOne("cub");
  caps.carriage_return = Text("cr");
  caps.cursor_down = Text("cud1");
  caps.cursor_back = Text("cub1");
  caps.clear_screen = Text("clear");
  caps.cursor_invisible = Text("civis");
  caps.cursor_visible = Text("cnorm");
  caps.attributes_off = Text("sgr0");
  caps.bold = Text("bold");
  caps.reverse = Text("rev");
  if (caps.reverse.empty()) caps.reverse = Text("smso");
  caps.foreground = WithOne("setaf");
  caps.background = WithOne("setab");
  const int colours = tigetnum("colors");
  caps.colours = colours > 0 ? colours : 0;
  caps.back_colour_erase = tigetflag("bce") > 0;
  caps.scroll_region = WithTwo("csr");
  caps.scroll_up = WithOne("indn");
  caps.scroll_forward = Text("ind");
  caps.margins_off = Text("mgc");
  if (!caps.margins_off.empty()) caps.left_right_margins = WithTwo("smglr");
  // A terminal that wraps at the last column at once (automatic margins
  // without the delayed wrap) would scroll when the bottom-right cell is
  // written.
  caps.wraps_at_once = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return caps;
}

bool UseDescription(const char* terminal_type, int fd) {
  TERMINAL* const saved = cur_term;
  int status = 0;
  if (setupterm(terminal_type, fd, &status) != kOk) {
    set_curterm(saved);
    return false;
  }
  if (saved != nullptr && saved != cur_term) del_curterm(saved);
  return true;
}

void DropDescription() {
  if (cur_term != nullptr) del_curterm(set_curterm(nullptr));
}

std::string DescriptionString(const char* name) { return Text(name); }

bool DescriptionFlag(const char* name) { return tigetflag(name) > 0; }

std::optional<TerminalCapabilities> CapabilitiesFor(const char* terminal_type) {
  TERMINAL* const saved = cur_term;
  int status = 0;
  if (setupterm(terminal_type, STDOUT_FILENO, &status) != kOk) {
    set_curterm(saved);
    return std::nullopt;
  }
  TerminalCapabilities caps = CurrentCapabilities();
  TERMINAL* const made = set_curterm(saved);
  if (made != saved) del_curterm(made);
  return caps;
}

}  // namespace tov
