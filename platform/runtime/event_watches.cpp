// The watches and the two hooks of the main thread's wait, the same on
// every system (event_wait.h), and the steps both systems' waits share
// (event_watches.h); the wait itself is the system's part: ppoll in
// event_wait_posix.cpp, WaitForMultipleObjects in event_wait_win.cpp.
#include "platform/runtime/event_watches.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/runtime/event_wait.h"

namespace tov {
namespace {

std::vector<EventWatch*>& Watches() {
  static std::vector<EventWatch*> watches;
  return watches;
}

std::function<void()>& BeforeSleepHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& AfterWakeHook() {
  static std::function<void()> hook;
  return hook;
}

// A wait inside a hook or a handler (the terminal's cursor answer while
// the screen is shown) runs neither hook again.
bool g_in_wait_work = false;
// Such a wait took what the wait around it waits for: a wake-up, a
// signal, bytes a handler stored. The outer wait is woken in its place
// once the hook or handler is done (not before: the inner wait would
// then end at once, again and again).
bool g_wake_owed = false;
// UninterruptedWaits that exist.
int g_end_held = 0;

void PayOwedWake(bool outermost) {
  if (outermost && std::exchange(g_wake_owed, false)) WakeMainThread();
}

class WaitWork {
 public:
  WaitWork() : was_(std::exchange(g_in_wait_work, true)) {}
  ~WaitWork() {
    g_in_wait_work = was_;
    PayOwedWake(!was_);
  }
  WaitWork(const WaitWork&) = delete;
  WaitWork& operator=(const WaitWork&) = delete;

 private:
  bool was_;
};

}  // namespace

EventWatch::EventWatch(int fd, Ready ready, std::function<void()> on_ready)
    : fd_(fd), ready_(ready), on_ready_(std::move(on_ready)) {
  Watches().push_back(this);
}

EventWatch::~EventWatch() { std::erase(Watches(), this); }

void SetBeforeSleep(std::function<void()> hook) { BeforeSleepHook() = std::move(hook); }

void SetAfterWake(std::function<void()> hook) { AfterWakeHook() = std::move(hook); }

UninterruptedWaits::UninterruptedWaits() : was_(std::exchange(g_in_wait_work, true)) { ++g_end_held; }

UninterruptedWaits::~UninterruptedWaits() {
  --g_end_held;
  g_in_wait_work = was_;
  PayOwedWake(!was_);
}

void RunBeforeSleep() {
  if (g_in_wait_work || !BeforeSleepHook()) return;
  WaitWork work;
  BeforeSleepHook()();
}

namespace event_watches {

void Enabled(std::vector<EventWatch*>& into) {
  into.clear();
  for (EventWatch* watch : Watches())
    if (watch->Enabled() && (watch->Fd() >= 0 || watch->Handle() != nullptr || watch->Deadline()))
      into.push_back(watch);
}

bool BeforeSleep(std::optional<SteadyTime> deadline) {
  if (g_in_wait_work) return false;
  const bool blocks = !deadline || *deadline > std::chrono::steady_clock::now();
  if (blocks && BeforeSleepHook()) {
    WaitWork work;
    BeforeSleepHook()();
  }
  return true;
}

std::optional<SteadyTime> SleepUntil(std::optional<SteadyTime> deadline,
                                     const std::vector<EventWatch*>& watches) {
  for (const EventWatch* watch : watches)
    if (const std::optional<SteadyTime> due = watch->Deadline(); due && (!deadline || *due < *deadline))
      deadline = due;
  return deadline;
}

void AfterWake(const std::vector<EventWatch*>& watches, std::vector<EventWatch*>& ready, bool outer,
               bool took) {
  // The clock is read only when a watch has a deadline, once.
  std::optional<SteadyTime> now;
  for (EventWatch* watch : watches) {
    if (!watch->Deadline()) continue;
    if (!now) now = std::chrono::steady_clock::now();
    if (*watch->Deadline() > *now) continue;
    watch->SetDeadline(std::nullopt);
    if (std::find(ready.begin(), ready.end(), watch) == ready.end()) ready.push_back(watch);
  }
  if (!outer && (took || !ready.empty())) g_wake_owed = true;
  {
    WaitWork work;
    for (EventWatch* watch : ready) {
      // A handler before this one may have ended or disabled it.
      const std::vector<EventWatch*>& existing = Watches();
      if (std::find(existing.begin(), existing.end(), watch) == existing.end() || !watch->Enabled())
        continue;
      watch->Notify();
    }
  }
  if (outer && AfterWakeHook()) {
    WaitWork work;
    AfterWakeHook()();
  }
}

bool EndHeldOff() { return g_end_held > 0; }

}  // namespace event_watches
}  // namespace tov
