#include "app/help_box.h"

#include <string>
#include <vector>

#include "platform/text_mode/cp437.h"
#include "platform/runtime/process_end.h"
#include "platform/terminal/terminal.h"

namespace tov {
namespace {

constexpr std::array<std::string_view, 6> kHelpBox = {
    " ╔════════════════════════════════════════════╗ "_cp437,
    " ║     Folgende Parameter sind möglich:       ║ "_cp437,
    " ╠════════════════════════════════════════════╣ "_cp437,
    " ║ /COM1..4 Anwahl der Schnittstelle   [COM1] ║ "_cp437,
    " ║ /?       Dieser Hilfetext                  ║ "_cp437,
    " ╚════════════════════════════════════════════╝ "_cp437,
};

constexpr bool AllLinesHaveWidth() {
  for (std::string_view line : kHelpBox)
    if (line.size() != kHelpBoxWidth) return false;
  return true;
}
static_assert(AllLinesHaveWidth(), "every line of the help box is 48 characters wide");

}  // namespace

const std::array<std::string_view, 6>& HelpBoxLines() { return kHelpBox; }

void ShowHelpBox() {
  Terminal::Get().WriteLines(std::vector<std::string>(kHelpBox.begin(), kHelpBox.end()));
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
