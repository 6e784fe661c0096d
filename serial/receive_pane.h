// The receive pane: the right window (window 2, " EMPFANGEN ") that shows
// every received byte as its decimal value, one per line, in the order of
// arrival.
//
// The event loop calls DrainReceiveBuffer when a receive event waits
// (ReceiveWaiting: a byte, or a device that went away). It takes and shows
// bytes until none is waiting, including those that arrive meanwhile. A
// value is written at window column 2 as a blank and its decimal digits
// (" 0" to " 255"). ReceiveRow stops at 20, so from the 21st
// value on the pane scrolls and always shows the last 20 values in rows 1
// to 20 with row 21 blank.
//
// Each ReadByte runs under the error trap as step kReadByte. A read that
// fails (57 line error, 69 bytes lost) consumes nothing and writes nothing,
// so OK in the error dialog reads that byte again and the drain goes on.
// A device that went away fails the read with 57 even with nothing
// waiting, in the same trap and dialog; OK opens the port anew (68 while
// it is missing), and the bytes received before are still shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_kit/window_layer.h"
#include "serial/serial_channel.h"

namespace tov {

class ReceivePane {
 public:
  static constexpr int kWindow = 2;
  static constexpr int kValueColumn = 2;
  static constexpr int kLastRow = 20;  // ReceiveRow stops here

  ReceivePane(WindowLayer& windows, SerialChannel& channel);

  // Shows every waiting byte; the caller has seen a receive event waiting.
  void DrainReceiveBuffer();

  std::string ReceivedChar;  // the byte just taken, as a one-character text
  int ReceiveRow = 0;        // 0 to 20; the next value goes to row ReceiveRow + 1

 private:
  WindowLayer& windows_;
  SerialChannel& channel_;
};

// The text a received value is shown as: one blank, then the decimal
// digits without leading zeros (" 0", " 65", " 255"), formed in `text`.
std::string_view ReceivedValueText(std::uint8_t value, std::array<char, 4>& text);

}  // namespace tov
