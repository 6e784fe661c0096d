#include "serial/receive_pane.h"

#include <optional>

#include "platform/runtime/run_time_error.h"

namespace tov {

ReceivePane::ReceivePane(WindowLayer& windows, SerialChannel& channel)
    : windows_(windows), channel_(channel) {}

std::string ReceivedValueText(std::uint8_t value) { return " " + std::to_string(value); }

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
    windows_.WindowPrint(ReceivedValueText(byte));
    if (ReceiveRow < kLastRow) ++ReceiveRow;
    // A device that went away after these bytes is reported in the same
    // drain, before the loop sleeps again.
  } while (channel_.ReceiveWaiting());
}

}  // namespace tov
