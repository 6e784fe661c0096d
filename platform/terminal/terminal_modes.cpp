// The terminal's modes and their hand-overs (see terminal_modes.h).
#include "platform/terminal/terminal_modes.h"

#include <unistd.h>

#include <utility>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kScrollRegionOff = "\x1b[r";
constexpr std::string_view kMoveMarginsOff = "\x1b[?69l";

}  // namespace

void TerminalModes::TakeOver(int fd, const termios& shell, AltScreen alt) {
  fd_ = fd;
  shell_ = shell;
  alt_ = std::move(alt);
  if (::tcgetattr(fd_, &program_) != 0) program_ = shell_;
  std::string enter = alt_.ours ? alt_.enter : std::string();
  enter += kKeypadOn;
  WriteAll(fd_, enter);
  HoldTerminal(fd_, LeaveBytes(), shell_);
}

std::string TerminalModes::LeaveBytes() const {
  // The whole screen as the scroll region, left and right margins off
  // (the renderer may have set both for a pane).
  std::string bytes(kScrollRegionOff);
  bytes += kMoveMarginsOff;
  bytes += kMouseOff;
  bytes += kKeypadOff;
  bytes += kResetAttributes;
  bytes += kCursorShown;
  bytes += alt_.leave;
  return bytes;
}

void TerminalModes::Suspend(bool mouse_on) {
  if (!Held()) {
    StopAsSuspended();
    return;
  }
  WriteAll(fd_, LeaveBytes());
  ::tcsetattr(fd_, TCSADRAIN, &shell_);
  StopAsSuspended();
  Resume(mouse_on);
  // The SIGCONT that ended the stop asks for nothing more.
  TakeContinueSignal();
}

void TerminalModes::Resume(bool mouse_on) {
  if (!Held()) return;
  ::tcsetattr(fd_, TCSADRAIN, &program_);
  std::string enter = alt_.enter;
  enter += kKeypadOn;
  if (mouse_on) enter += kMouseOn;
  WriteAll(fd_, enter);
}

void TerminalModes::GiveBack() {
  if (!Held()) return;
  std::string bytes(kKeypadOff);
  if (alt_.ours) bytes += alt_.leave;
  WriteAll(fd_, bytes);
  ReleaseTerminal();
  fd_ = -1;
}

}  // namespace tov
