// What the waits of both systems share (event_wait.h): the watches that
// exist, the two hooks, and which watches a wait found ready. Only the
// event_wait sources include this.
#pragma once

#include <optional>
#include <vector>

#include "platform/runtime/event_wait.h"

namespace tov::event_watches {

// The enabled watches now, in the order they were made.
std::vector<EventWatch*> Enabled();
// The same into `into` (cleared first), which keeps its room from one
// wait to the next.
void Enabled(std::vector<EventWatch*>& into);

// Runs the before-sleep hook unless the deadline has passed or this wait
// runs inside a hook or a handler. True when the wait is the outer one.
bool BeforeSleep(std::optional<SteadyTime> deadline);

// Runs the handlers of the ready watches that still exist and are still
// enabled, then the after-wake hook (only in the outer wait).
void AfterWake(const std::vector<EventWatch*>& ready, bool outer);

}  // namespace tov::event_watches
