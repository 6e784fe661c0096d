// TerminalCapabilities from terminfo (see terminfo_capabilities.h).
#include "platform/terminal/terminfo_capabilities.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/terminal/trusted_capabilities.h"

// Last: it names every capability as a macro, which would clash with the
// fields of TerminalCapabilities.
#include <term.h>
#include <unistd.h>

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

std::string Formatted(const char* text) { return text != nullptr ? WithoutPadding(text) : ""; }

// tiparm interprets the parameter language on every call: the renderer
// formats the ANSI forms itself (control_sequence.h) and asks only for the
// others.
TerminalCapabilities::Param1 WithOne(const char* name) {
  std::string format = DescriptionString(name);
  if (format.empty()) return {};
  return [format](int a) { return Formatted(tiparm(format.c_str(), a)); };
}

TerminalCapabilities::Param2 WithTwo(const char* name) {
  std::string format = DescriptionString(name);
  if (format.empty()) return {};
  return [format](int a, int b) { return Formatted(tiparm(format.c_str(), a, b)); };
}

// f() on a terminal type's description, the current one kept; empty when
// terminfo does not know the type.
template <class F>
auto OnDescription(const char* type, int fd, F f, int* status_out = nullptr)
    -> std::optional<decltype(f())> {
  TERMINAL* const saved = cur_term;
  int status = 0;
  if (setupterm(type, fd, &status) != kOk) {
    // A hardcopy type's description is made all the same.
    if (TERMINAL* const made = set_curterm(saved); made != saved) del_curterm(made);
    if (status_out != nullptr) *status_out = status;
    return std::nullopt;
  }
  auto result = f();
  TERMINAL* const made = set_curterm(saved);
  if (made != saved) del_curterm(made);
  return result;
}

}  // namespace

TerminalCapabilities CurrentCapabilities() {
  TerminalCapabilities caps;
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
            if (value.empty()) value = DescriptionString(name);  // else an earlier line filled it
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
    if (TERMINAL* const made = set_curterm(saved); made != saved) del_curterm(made);
    return false;
  }
  if (saved != nullptr && saved != cur_term) del_curterm(saved);
  return true;
}

void DropDescription() {
  if (cur_term != nullptr) del_curterm(set_curterm(nullptr));
}

std::string DescriptionString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(value);
}

bool DescriptionFlag(const char* name) { return tigetflag(name) > 0; }

std::optional<TerminalCapabilities> CapabilitiesFor(const char* terminal_type) {
  return OnDescription(terminal_type, STDOUT_FILENO, CurrentCapabilities);
}

std::optional<DescriptionFacts> DescribeTerminalType(const char* term, int fd) {
  int status = 0;
  auto facts = OnDescription(
      term, fd,
      [] {
        const std::string smcup = DescriptionString("smcup");
        const auto has = [](const char* name) { return !DescriptionString(name).empty(); };
        return DescriptionFacts{!smcup.empty(), smcup.find("\x1b[?1049h") != std::string::npos,
                                has("smglr") && has("mgc"), has("cup") && has("clear")};
      },
      &status);
  // 1: a hardcopy type, known to place no cursor.
  if (!facts && status == 1) return DescriptionFacts{};
  return facts;
}

}  // namespace tov
