/*
 * Ends the process by throwing instead of calling exit, so destructors run while the exception
 * travels up to the handler that catches it.
 */
#include "errors/untrapped_error.h"

#include "platform/runtime/process_end.h"

namespace tov {

std::string UntrappedErrorLine(int number, int position) {
  std::string line = "Error " + std::to_string(number);
  if (position != 0) line += " at pgm-ctr: " + std::to_string(position);
  return line;
}

void EndWithUntrappedError(int number, int position) {
  throw ProcessEnd{0, ScreenAtEnd::kProgramScreen, UntrappedErrorLine(number, position)};
}

}  // namespace tov
