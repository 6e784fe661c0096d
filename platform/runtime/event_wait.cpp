// The watches and the two hooks of the main thread's wait, the same on
// every system (see event_wait.h); the wait itself is the system's part:
// ppoll in event_wait_posix.cpp, WaitForMultipleObjects in
// event_wait_win.cpp.
#include "platform/runtime/event_wait.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/runtime/event_watches.h"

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

class WaitWork {
 public:
  WaitWork() : was_(std::exchange(g_in_wait_work, true)) {}
  ~WaitWork() { g_in_wait_work = was_; }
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

void RunBeforeSleep() {
  if (g_in_wait_work || !BeforeSleepHook()) return;
  WaitWork work;
  BeforeSleepHook()();
}

namespace event_watches {

std::vector<EventWatch*> Enabled() {
  std::vector<EventWatch*> enabled;
  Enabled(enabled);
  return enabled;
}

void Enabled(std::vector<EventWatch*>& into) {
  into.clear();
  for (EventWatch* watch : Watches())
    if (watch->Enabled() && watch->Fd() >= 0) into.push_back(watch);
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

void AfterWake(const std::vector<EventWatch*>& ready, bool outer) {
  {
    WaitWork work;
    for (EventWatch* watch : ready) {
      // A handler before this one may have ended or disabled it.
      const std::vector<EventWatch*>& now = Watches();
      if (std::find(now.begin(), now.end(), watch) == now.end() || !watch->Enabled()) continue;
      watch->Notify();
    }
  }
  if (outer && AfterWakeHook()) {
    WaitWork work;
    AfterWakeHook()();
  }
}

}  // namespace event_watches
}  // namespace tov
