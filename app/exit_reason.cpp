#include "app/exit_reason.h"

#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/system_port.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr std::string_view kProgram = "tovirelan: ";
// A device value is echoed at most this long, as the window title is.
constexpr std::size_t kMaxDeviceEcho = 160;

// The tail without its leading and trailing blanks.
std::string_view Trimmed(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For a tail of blank, /COM7, blank, first is 1 and the last is 5, giving 5 characters.
  return tail.substr(first, tail.find_last_not_of(' ') - first + 1);
}

std::string NamesNoPortLine(const ExitFacts& facts) {
  const std::string_view argument = Trimmed(facts.command_tail);
  std::string line(kProgram);
  line += argument.empty() ? std::string("the command line")
                           : "\"" + PrintableUtf8(Cp437ToUtf8(argument)) + "\"";
  // How to map a device in the user's shell is the system's to say.
  line += " names no port (COM1 to COM4): " + std::to_string(facts.number) + " " +
          Cp437ToUtf8(facts.text) + "; " + PortMappingHint(PrintableUtf8(Cp437ToUtf8(argument)));
  return line;
}

}  // namespace

int PortNumberOf(std::string_view port_name) {
  // The length test comes first, since port_name[3] is read below; "COM" and "COM12" both give 0.
  if (port_name.size() != 4 || !port_name.starts_with("COM")) return 0;
  const char digit = port_name[3];
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

std::string ExitReasonLine(const ExitFacts& facts) {
  if (facts.number == error::kFileNotFound && facts.port == 0) return NamesNoPortLine(facts);
  std::string line(kProgram);
  line += Cp437ToUtf8(facts.port_name);
  if (facts.port != 0)
    line +=
        " = " + (facts.device.empty() ? std::string("(no device)")
                                     : PrintableUtf8(facts.device, kMaxDeviceEcho));
  line += ": " + std::to_string(facts.number) + " " + Cp437ToUtf8(facts.text);
  if (!facts.reason.empty()) line += " (" + PrintableUtf8(facts.reason) + ")";
  return line;
}

}  // namespace tov
