#include "serial/send_pane.h"

#include "platform/text_mode/cp437.h"
#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {
bool IsDigitCode(int code) { return code >= '0' && code <= '9'; }
}  // namespace

SendPane::SendPane(WindowLayer& windows, SerialChannel& channel, const CurrentKey& key)
    : windows_(windows), channel_(channel), key_(key) {}

void SendPane::HandleSendKey() {
  windows_.SelectWindow(kWindow);
  // At most one of the three applies to a key; every other key is ignored.
  if (IsDigitCode(key_.KeyCode)) {
    AppendDigit();
  } else if (key_.KeyCode == kEnterChar) {
    FinishEntry();
  } else if (key_.KeyCode == kBackspaceChar) {
    RemoveDigit();
  }
}

void SendPane::AppendDigit() {
  if (static_cast<int>(EntryText.size()) >= kMaxDigits) return;
  EntryText += key_.KeyText;
  windows_.SetWindowCursor(SendRow + 1, kEntryColumn);
  // The trailing ";" keeps the cursor on the line, after the last digit.
  windows_.WindowPrint(EntryText + ";");
}

void SendPane::FinishEntry() {
  if (EntryText.empty()) return;
  SendValue = std::stoi(EntryText);  // at most three digits: 0 to 999
  if (SendValue <= 255) {
    // A failed send goes to the trap before the line changes, so OK sends
    // this one byte again and then finishes the line as usual.
    const std::string byte(1, static_cast<char>(SendValue));
    RunStep(step::kSendByte, [&] { channel_.WriteBytes(byte); });
    windows_.SetWindowCursor(SendRow + 1, kResultColumn);
    windows_.WindowPrint("übertragen"_cp437);
  } else {
    windows_.SetWindowCursor(SendRow + 1, kResultColumn);
    windows_.WindowPrint("Wert zu groß"_cp437);
  }
  if (SendRow < kLastRow) ++SendRow;
  EntryText.clear();
}

void SendPane::RemoveDigit() {
  if (EntryText.empty()) return;
  EntryText.pop_back();
  windows_.SetWindowCursor(SendRow + 1, kEntryColumn);
  // Three blanks wipe the removed digit whatever the entry's length was.
  windows_.WindowPrint(EntryText + "   ;");
}

}  // namespace tov
