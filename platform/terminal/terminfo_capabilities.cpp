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

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/terminal/trusted_capabilities.h"

namespace tov {

namespace {

// What setupterm returns when it found the description (curses' OK).
constexpr int kOk = 0;

// The descriptions taken when TERM is unset, names a type the database
// does not know or one that cannot address the cursor and clear the
// screen: they start nothing of their own (no alternate screen), and the
// renderer draws with the minimal set.
constexpr std::array<const char*, 2> kUnknownTerminalTypes = {"vt100", "xterm"};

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
  caps.colours = 0;
  for (const Capability& capability : kCapabilities) {
    const char* const name = capability.name;
    std::visit(
        [&](auto field) {
          auto& value = caps.*field;
          using Field = std::remove_reference_t<decltype(value)>;
          if constexpr (std::is_same_v<Field, TerminalCapabilities::Param2>)
            value = WithTwo(name);
          else if constexpr (std::is_same_v<Field, TerminalCapabilities::Param1>)
            value = WithOne(name);
          else if constexpr (std::is_same_v<Field, std::string>) {
            if (value.empty()) value = Text(name);  // else an earlier line filled it
          } else if constexpr (std::is_same_v<Field, int>)
            value = std::max(tigetnum(name), 0);
          else
            value = tigetflag(name) > 0;
        },
        capability.field);
  }
  // A terminal that wraps at the last column at once (automatic margins
  // without the delayed wrap) would scroll when the bottom-right cell is
  // written.
  caps.wraps_at_once = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return caps;
}

DescriptionLoaded LoadTerminalDescription(const char* term, int fd) {
  if (term != nullptr && *term != '\0' && UseDescription(term, fd) &&
      ScreenRenderer::Usable(CurrentCapabilities()))
    return DescriptionLoaded::kOwn;
  for (const char* type : kUnknownTerminalTypes)
    if (UseDescription(type, fd)) return DescriptionLoaded::kUnknownType;
  // Nothing could be read: no description stays loaded, so that its
  // strings (the alternate screen, the title, the bell) are all empty.
  DropDescription();
  return DescriptionLoaded::kNoDatabase;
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
