// What the waits of both systems share (event_wait.h): the watches that
// exist, the two hooks, and which watches a wait found ready. Defined in
// event_watches.cpp, with the watches, the hooks and UninterruptedWaits of
// event_wait.h; the wait itself is each system's event_wait twin, the only
// sources that include this.
#pragma once

#include <optional>
#include <vector>

#include "platform/runtime/event_wait.h"

namespace tov::event_watches {

// The enabled watches now, in the order they were made, into `into`
// (cleared first, so it keeps its room from one wait to the next): those
// with a descriptor or a handle, and those without that have a deadline.
void Enabled(std::vector<EventWatch*>& into);

// Runs the before-sleep hook unless the deadline has passed or this wait
// runs inside a hook or a handler. True when the wait is the outer one.
bool BeforeSleep(std::optional<SteadyTime> deadline);

// The time the wait may sleep until: the caller's deadline or the
// earliest deadline of the watches, whichever comes first.
std::optional<SteadyTime> SleepUntil(std::optional<SteadyTime> deadline,
                                     const std::vector<EventWatch*>& watches);

// Runs the handlers of the ready watches and of those whose deadline has
// come (each once, if it still exists and is still enabled), then the
// after-wake hook (only in the outer wait). took: the wait took a wake-up
// or a signal; in a wait that is not the outer one, that and any handler
// run wake the outer wait once the hook or handler around it is done.
void AfterWake(const std::vector<EventWatch*>& watches, std::vector<EventWatch*>& ready,
               bool outer, bool took);

// True while UninterruptedWaits exist: no end is thrown.
bool EndHeldOff();

}  // namespace tov::event_watches
