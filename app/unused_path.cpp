#include "app/unused_path.h"

#include <array>

#include "app/exit_reason.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

// What a port variable takes that a user may type on the command line.
constexpr std::array<std::string_view, 2> kDevicePrefixes = {"/dev/", "rfc2217://"};

// The first word of the tail that looks like a device; empty when none.
std::string_view FirstDevice(std::string_view tail) {
  while (!tail.empty()) {
    const std::size_t start = tail.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    tail.remove_prefix(start);
    const std::string_view word = tail.substr(0, tail.find(' '));
    for (std::string_view prefix : kDevicePrefixes)
      if (word.starts_with(prefix) && word.size() > prefix.size()) return word;
    tail.remove_prefix(word.size());
  }
  return {};
}

}  // namespace

std::string UnusedPathLine(std::string_view command_tail, std::string_view port_name) {
  const int port = PortNumberOf(port_name);
  const std::string_view device = FirstDevice(command_tail);
  if (port == 0 || device.empty()) return {};
  const std::string shown = PrintableUtf8(Cp437ToUtf8(device));
  const std::string number = std::to_string(port);
  std::string line = "tovirelan: \"" + shown +
                     "\" on the command line was not used (it chooses only the port); map it: "
                     "TOVIRELAN_COM" + number + "=" + shown + " tovirelan";
  if (port != 1) line += " /COM" + number;
  return line;
}

}  // namespace tov
