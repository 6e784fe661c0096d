// The send pane: the left window (window 1, " SENDEN ") where the user types
// a decimal number from 0 to 255 and sends it with Enter as one raw byte.
//
// HandleSendKey is called by the event loop for every key but Esc, with the
// key in CurrentKey. Digits build EntryText (at most three), Backspace takes
// the last one back, Enter sends the value and marks the line "übertragen",
// or "Wert zu groß" for a value above 255, which is not sent. Each finished
// entry takes one line; from the 21st on the pane scrolls (SendRow stops at
// 20 and WindowPrint's line end scrolls the last row).
//
// The send is the one step here that can fail (24 when the peer does not
// raise CTS and DSR in time). It runs under the error trap as step
// kSendByte, before anything of the line changes, so OK in the error dialog
// sends that byte again, once, and the line is then finished normally.
#pragma once

#include <string>

#include "platform/text_mode/keys.h"
#include "platform/window_kit/window_layer.h"
#include "serial/serial_channel.h"

namespace tov {

class SendPane {
 public:
  static constexpr int kWindow = 1;
  // The entry's digits start here; the result word starts at kResultColumn.
  static constexpr int kEntryColumn = 2;
  static constexpr int kResultColumn = 10;
  static constexpr int kMaxDigits = 3;
  static constexpr int kLastRow = 20;  // SendRow stops here

  // The pane reads the event loop's current key through `key`.
  SendPane(WindowLayer& windows, SerialChannel& channel, const CurrentKey& key);

  // Handles the key in CurrentKey (never Esc).
  void HandleSendKey();

  std::string EntryText;  // the digits typed on the current line (CP437)
  int SendRow = 0;        // 0 to 20; the current line is window row SendRow + 1
  int SendValue = 0;      // the value of EntryText at the last Enter

 private:
  void AppendDigit();
  void FinishEntry();
  void RemoveDigit();

  WindowLayer& windows_;
  SerialChannel& channel_;
  const CurrentKey& key_;
};

}  // namespace tov
