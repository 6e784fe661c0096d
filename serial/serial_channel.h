// SerialChannel: the one serial port the program talks through.
//
// Fixed line settings ":1200,N,8,1"; DTR and RTS raised while open; CTS and
// DSR required (HandshakeWait, 21 timer ticks) at open and before every
// byte sent. Reception runs by itself on the device's receive path, which
// stores every byte in the 256-byte ReceiveBuffer; the main thread takes
// them with ReadByte. All failures are run-time errors (RaiseError):
//
//   OpenChannel  53 a name other than COM1 to COM4 (no file is created)
//                68 port not present, 70 access refused, 55 already open
//                (by us or by another program), 7 no memory,
//                24 CTS and DSR not both on in time (DTR and RTS stay on)
//   WriteBytes   24 handshake lost; the byte and those after it not sent
//   ReadByte     57 a byte came with a line error, 69 bytes were lost to a
//                full buffer; nothing is consumed, the error is cleared
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/timer_ticks.h"
#include "platform/uart_device.h"

namespace tov {

class SerialChannel {
 public:
  static constexpr int kReceiveBufferSize = 256;
  static constexpr int kHandshakeTicks = 21;
  static constexpr std::string_view kLineSettings = ":1200,N,8,1";

  // Opens port 1 to 4 (platform: OpenPort; tests: a simulated UART).
  using PortOpener = std::function<std::unique_ptr<UartDevice>(int port)>;

  SerialChannel();  // the machine's ports and the system timer
  SerialChannel(PortOpener opener, TickClock& clock);
  ~SerialChannel();

  void OpenChannel(std::string_view port_name);
  int ReceiveCount() const;
  std::uint8_t ReadByte();
  void WriteBytes(std::string_view bytes);
  // DTR and RTS off, receive path stopped; nothing on a closed channel.
  void CloseChannel();
  void HandshakeWait();
  bool IsOpen() const;
};

}  // namespace tov
