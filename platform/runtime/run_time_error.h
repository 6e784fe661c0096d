// Numbered run-time errors and the trap that catches them.
//
// Every failure in this program is a run-time error with a number from 1 to
// 255 (24 "Zeitüberschreitung am COM-Port", 68 "Gerät nicht verfügbar", ...).
// A failing operation throws RunTimeError; it never returns an error code.
//
// A step that the user may retry is run through RunStep. When the step
// throws, the installed trap handler is called with the error number and the
// step's position number. The handler either returns, and RunStep runs the
// very same step again from its beginning (nothing before it is repeated),
// or it does not return (it ends the process by throwing ProcessEnd). With
// no handler installed the error propagates to the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tov {

struct RunTimeError {
  int number;
  // Why, in the system's own words where it gave any (an errno's text, what
  // a check found: "Permission denied; the user is not in the group
  // dialout"); empty otherwise. Never shown in the dialog: it goes to the
  // line left on standard error after the dialog's Esc and to the byte log.
  std::string reason = {};
};

[[noreturn]] inline void RaiseError(int number, std::string reason = {}) {
  throw RunTimeError{number, std::move(reason)};
}

// The numbers of the run-time errors this program raises itself; the
// German texts for them are in the error trap's message table.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kNoMemory = 7;
inline constexpr int kTimeout = 24;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kAlreadyOpen = 55;
inline constexpr int kDeviceIo = 57;
inline constexpr int kNotAvailable = 68;
inline constexpr int kOverflow = 69;
inline constexpr int kAccessRefused = 70;
}  // namespace error

// The trap handler: error number and the failed step's position number
// (0 when not known). Returning means: run the failed step again.
using TrapHandler = std::function<void(int number, int position)>;

// Installs the handler (an empty one uninstalls it).
void InstallTrapHandler(TrapHandler handler);
// Calls the handler, or rethrows RunTimeError{number, reason} when none is
// installed. While the handler runs, FailureReason() gives the reason.
void CallTrapHandler(int number, int position, std::string_view reason = {});

// The reason of the failure the trap handler was called for, while it runs
// (empty outside a call): the handler keeps what it needs of it.
std::string_view FailureReason();

// Runs step() until it completes without a run-time error; every failure
// goes to the trap handler first. Returns what step() returns.
template <class Step>
decltype(auto) RunStep(int position, Step&& step) {
  for (;;) {
    try {
      return std::forward<Step>(step)();
    } catch (const RunTimeError& error) {
      CallTrapHandler(error.number, position, error.reason);
    }
  }
}

// Position numbers of the steps that can fail, as reported in the line of a
// failure that cannot be trapped. Each module uses its own range.
namespace step {
inline constexpr int kBuildMainScreen = 8;
inline constexpr int kOpenChannel = 9;
inline constexpr int kRestoreScreen = 11;
inline constexpr int kRestoreCursor = 12;
inline constexpr int kSendByte = 22;
inline constexpr int kReadByte = 23;
}  // namespace step

}  // namespace tov
