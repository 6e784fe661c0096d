#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {
TrapHandler& Handler() {
  static TrapHandler handler;
  return handler;
}
// The reason of the failure being handed to the handler; main thread only,
// as the trap is.
std::string& Reason() {
  static std::string reason;
  return reason;
}
}  // namespace

void InstallTrapHandler(TrapHandler handler) { Handler() = std::move(handler); }

void CallTrapHandler(int number, int position, std::string_view reason) {
  if (!Handler()) throw RunTimeError{number, std::string(reason)};
  // Cleared however the handler leaves: by returning or by ending the
  // process.
  struct Clear {
    ~Clear() { Reason().clear(); }
  } clear;
  Reason() = reason;
  Handler()(number, position);
}

std::string_view FailureReason() { return Reason(); }

}  // namespace tov
