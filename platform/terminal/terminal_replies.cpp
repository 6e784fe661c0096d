// The terminal's answers to the start's questions (see terminal_replies.h).
#include "platform/terminal/terminal_replies.h"

namespace tov {

void TerminalReplies::AskCursor(Clock::time_point now) {
  cursor_awaited_ = true;
  cursor_.reset();
  deadline_ = now + kTimeout;
}

void TerminalReplies::AskProbe(Clock::time_point now) {
  // A start's answer whose time is up is not the probe's.
  if (!Awaited(now)) cursor_awaited_ = false;
  probe_awaited_ = true;
  deadline_ = now + kTimeout;
}

void TerminalReplies::Take(const CursorReport& report, Clock::time_point now) {
  if (!Awaited(now)) return;
  const std::pair position{report.row, report.col};
  if (cursor_awaited_) {
    cursor_ = position;
    cursor_awaited_ = false;
  } else if (probe_awaited_) {
    probe_ = position;
    probe_awaited_ = false;
  }
}

void TerminalReplies::Take(const ModeReport& report, Clock::time_point now) {
  // The mode answers come before the start's cursor position.
  if (!cursor_awaited_ || !Awaited(now)) return;
  if (report.mode == kAltScreenMode) alt_screen_ = report.value;
  if (report.mode == kMarginsMode) margins_ = report.value;
}

bool TerminalReplies::Awaited(Clock::time_point now) const {
  return (cursor_awaited_ || probe_awaited_) && now < deadline_;
}

}  // namespace tov
