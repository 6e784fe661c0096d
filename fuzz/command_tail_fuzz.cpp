// The command tail from any arguments. Properties:
// - the tail is at most 127 bytes, and a prefix of the whole arguments'
//   CP437 text;
// - the help box is asked for exactly when a "?" stands in the tail;
// - the port is "COM1" for a blank tail, else empty or "COM" and at most
//   one character more, taken from the tail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_check.h"
#include "platform/text_mode/cp437.h"

using tov::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The arguments are the input's pieces between zero bytes.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const std::string tail = tov::CommandTail(args);
  Check(tail.size() <= tov::kMaxCommandTail, "the tail stays within 127 bytes");
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i > 0 ? " " : "") + args[i];
  Check(tov::Utf8ToCp437(joined).starts_with(tail), "the tail is the start of the arguments");

  const tov::CommandLineChoice choice = tov::ChoosePort(tail);
  Check(choice.ShowHelp == (tail.find('?') != std::string::npos),
        "help is shown exactly when asked for");
  if (tail.find_first_not_of(' ') == std::string::npos) {
    Check(choice.PortName == "COM1", "a blank tail opens COM1");
  } else {
    const std::string capitals = tov::ToCapitals(tail);
    Check(choice.PortName.empty() || (choice.PortName.starts_with("COM") &&
                                      choice.PortName.size() <= 4 &&
                                      capitals.find(choice.PortName) != std::string::npos),
          "the port is COM and one character of the tail");
  }
  return 0;
}
