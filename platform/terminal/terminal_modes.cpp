// The terminal's modes and their hand-overs (see terminal_modes.h).
#include "platform/terminal/terminal_modes.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kCursorShown = "\x1b[?25h";
// Leaves the cursor at the top of a cleared screen.
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

}  // namespace

bool MouseReportingAllowed() {
  const char* screen_session = std::getenv("STY");
  return screen_session == nullptr || *screen_session == '\0';
}

void TerminalModes::TakeOver(TerminalOutput& output, const termios& shell, AltScreen alt) {
  output_ = &output;
  fd_ = output.Fd();
  shell_ = shell;
  alt_ = std::move(alt);
  if (::tcgetattr(fd_, &program_) != 0) program_ = shell_;
  std::string enter = alt_.enter;
  enter += kKeypadOn;
  output_->Write(enter);
  HoldForEmergency();
}

void TerminalModes::HoldForEmergency() const { HoldTerminal(fd_, EndBytes(), shell_); }

void TerminalModes::SetDrawingReset(std::string bytes) {
  drawing_reset_ = std::move(bytes);
  if (Held()) HoldForEmergency();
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

std::string TerminalModes::EndBytes() const {
  std::string bytes = LeaveBytes() + alt_.cursor_back;
  if (alt_.leave.empty()) bytes += kClearScreen;
  return bytes;
}

void TerminalModes::SetTitle(std::string show, std::string restore) {
  title_show_ = std::move(show);
  title_restore_ = std::move(restore);
  if (Held()) HoldForEmergency();
}

void TerminalModes::Suspend(bool mouse_on) {
  if (!Held()) {
    StopAsSuspended();
    return;
  }
  {
    // A crash between these would undo the program's modes twice.
    const CrashSignalsHeldOff held_off;
    output_->Write(LeaveBytes());
    Sys("tcsetattr", [&] { return ::tcsetattr(fd_, TCSADRAIN, &shell_); });
    given_to_shell_ = true;
    // The shell has the terminal now: a crash while stopped (or as the
    // process is continued) must not leave screens or pop titles again.
    ReleaseTerminal();
  }
  StopAsSuspended();
  Resume(mouse_on);
  // The SIGCONT that ended the stop asks for nothing more.
  TakeContinueSignal();
}

void TerminalModes::Resume(bool mouse_on) {
  if (!Held()) return;
  // A crash between these would leave the program's modes in place.
  const CrashSignalsHeldOff held_off;
  Sys("tcsetattr", [&] { return ::tcsetattr(fd_, TCSADRAIN, &program_); });
  // The screen and the title are entered again only where they were given
  // to the shell: after a stop the program did not see they are still
  // ours, and entering them again would push what the end pops once. The
  // modes are sent either way; the shell may have set its own.
  const bool screens = std::exchange(given_to_shell_, false);
  std::string enter = screens ? alt_.enter : std::string();
  enter += kKeypadOn;
  if (mouse_on) enter += kMouseOn;
  if (screens) enter += title_show_;
  output_->Write(enter);
  HoldForEmergency();
}

void TerminalModes::GiveBack() {
  if (!Held()) return;
  std::string bytes(kKeypadOff);
  bytes += kResetAttributes;
  bytes += kCursorShown;
  bytes += alt_.leave;
  // After the alternate screen is left too: some terminals bring back with
  // the normal screen the visibility saved when it was entered.
  bytes += kCursorShown;
  output_->Write(bytes);
  // Not waiting for the output to drain: the end is not kept waiting on a
  // terminal that has just stopped reading.
  ::tcsetattr(fd_, TCSANOW, &shell_);
  ReleaseTerminal();
  fd_ = -1;
}

void TerminalModes::Abandon(std::string_view after) {
  if (!Held()) return;
  ReleaseTerminal();
  output_->Push(EndBytes() + std::string(after));
  ::tcsetattr(fd_, TCSANOW, &shell_);
  fd_ = -1;
}

}  // namespace tov
