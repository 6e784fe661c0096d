#include "serial/receive_pane.h"

#include <charconv>
#include <optional>

#include "platform/runtime/run_time_error.h"

namespace tov {

ReceivePane::ReceivePane(WindowLayer& windows, SerialChannel& channel)
    : windows_(windows), channel_(channel) {}

std::string_view ReceivedValueText(std::uint8_t value, std::array<char, 4>& text) {
  text[0] = ' ';
  const char* end = std::to_chars(text.data() + 1, text.data() + text.size(), unsigned{value}).ptr;
  return {text.data(), static_cast<std::size_t>(end - text.data())};
}

void ReceivePane::DrainReceiveBuffer() {
  windows_.SelectWindow(kWindow);
  do {
    // A failed read consumed nothing, so OK reads the same byte again. A
    // device that went away fails the read (57) with nothing waiting too;
    // once OK has opened it again, there may be nothing to show.
    const std::optional<std::uint8_t> read =
        RunStep(step::kReadByte, [&] { return channel_.ReadWaitingByte(); });
    if (!read) return;
    const std::uint8_t byte = *read;
    ReceivedChar.assign(1, static_cast<char>(byte));
    windows_.SetWindowCursor(ReceiveRow + 1, kValueColumn);
    std::array<char, 4> text;
    windows_.WindowPrint(ReceivedValueText(byte, text));
    if (ReceiveRow < kLastRow) ++ReceiveRow;
    // A device that went away after these bytes is reported in the same
    // drain, before the loop sleeps again.
  } while (channel_.ReceiveWaiting());
}

}  // namespace tov
