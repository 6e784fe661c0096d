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

void TerminalModes::SetDrawingReset(std::string bytes) {
  drawing_reset_ = std::move(bytes);
  if (Held()) HoldTerminal(fd_, LeaveBytes(), shell_);
}

std::string TerminalModes::LeaveBytes() const {
  std::string bytes = drawing_reset_;
  bytes += kMouseOff;
  bytes += kKeypadOff;
  bytes += kResetAttributes;
  bytes += kCursorShown;
  // Before the alternate screen is left: a description may save and
  // restore the title with it, around ours.
  bytes += title_restore_;
  bytes += alt_.leave;
  return bytes;
}

void TerminalModes::SetTitle(std::string show, std::string restore) {
  title_show_ = std::move(show);
  title_restore_ = std::move(restore);
  if (Held()) HoldTerminal(fd_, LeaveBytes(), shell_);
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
  enter += title_show_;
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
