// What the renderer may use of the terminal (see trusted_capabilities.h).
#include "platform/terminal/trusted_capabilities.h"

#include <string>
#include <type_traits>

namespace tov {

namespace {

// The Linux console's type and its variants (linux-16color ...).
bool LinuxConsoleType(std::string_view type) {
  // The hyphen belongs to the prefix, so a name such as linuxfoo does not match.
  return type == "linux" || type.starts_with("linux-");
}

// A minimal-set string with its numbers: of terminfo's parameter language
// these use only %i (positions counted from 1) and %p1%d, %p2%d.
std::string Expand(std::string_view format, int a, int b) {
  std::string out;
  // Stays 0 unless %i comes first, and is then added to both numbers: the cup format with a = 4, b
  // = 9 gives ESC [5;10H, while cuf, without %i, prints a unchanged.
  int offset = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
    } else if (format.substr(i, 2) == "%i") {
      offset = 1;
      ++i;
    } else {  // %pN%d
      // Any other % is taken for a full five-character %pN%d, so a format must hold no literal
      // percent sign and no cut-off parameter.
      out += std::to_string((format[i + 2] == '1' ? a : b) + offset);
      // Four here and one from the loop step over the five characters.
      i += 4;
    }
  }
  return out;
}

}  // namespace

TerminalCapabilities TrustedCapabilities(TerminalCapabilities caps, std::string_view type,
                                         const TerminalAnswers& answers) {
  for (const Capability& capability : kCapabilities) {
    const bool trusted = capability.trust == Trust::kDescribed ||
                         (capability.trust == Trust::kMarginsAnswered && answers.margins) ||
                         (capability.trust == Trust::kLinuxConsole && LinuxConsoleType(type));
    // Resetting works by field, not by table line: lines that share a field (rev and smso) need
    // the same trust rule, or the distrusted one would wipe what the other supplied.
    if (!trusted)
      std::visit([&](auto field) { caps.*field = {}; }, capability.field);
  }
  return caps;
}

TerminalCapabilities MinimalCapabilities() {
  TerminalCapabilities caps;
  for (const Capability& capability : kCapabilities) {
    if (capability.minimal == nullptr) continue;
    const std::string format = capability.minimal;
    std::visit(
        [&](auto field) {
          using Field = std::remove_reference_t<decltype(caps.*field)>;
          // The field's type decides how the table's text is read: "8" becomes the number 8 for
          // colours, and a flag is set by any text at all.
          if constexpr (std::is_same_v<Field, TerminalCapabilities::Param2>)
            caps.*field = [format](int a, int b) { return Expand(format, a, b); };
          else if constexpr (std::is_same_v<Field, TerminalCapabilities::Param1>)
            caps.*field = [format](int a) { return Expand(format, a, 0); };
          else if constexpr (std::is_same_v<Field, std::string>)
            caps.*field = format;
          else if constexpr (std::is_same_v<Field, int>)
            caps.*field = std::stoi(format);
          else
            caps.*field = true;
        },
        capability.field);
  }
  return caps;
}

}  // namespace tov
