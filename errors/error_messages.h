// ErrorMessages: the German text shown for each run-time error number.
//
// The table has 31 rows in ascending order of number, each with its CP437
// text and whether the trap closes all channels for it (55 and 62 only). A
// number without a row is shown as "Fehler Nr: " and its decimal digits.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tov {

struct ErrorMessage {
  int number;
  std::string_view text;    // CP437
  bool close_all_channels;  // run CloseAllChannels while the dialog shows it
};

// The 31 rows, in the table's (ascending) order.
std::span<const ErrorMessage> ErrorMessages();

// The row for a number, looked up in table order; nullptr when it has none.
const ErrorMessage* FindErrorMessage(int number);

// "Fehler Nr: " and the number's decimal digits (CP437).
std::string DefaultErrorText(int number);

}  // namespace tov
