#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {
TrapHandler& Handler() {
  static TrapHandler handler;
  return handler;
}
}  // namespace

void InstallTrapHandler(TrapHandler handler) { Handler() = std::move(handler); }

void CallTrapHandler(int number, int position) {
  if (!Handler()) throw RunTimeError{number};
  Handler()(number, position);
}

}  // namespace tov
