// Waiting for an event: wake-ups from other threads, signals, deadlines.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test starts with no wake-up or signal left over.
class EventWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    WaitForEvent(Clock::now());
    TakeInterruptSignal();
  }
};

TEST_F(EventWaitTest, WakeFromAnotherThreadEndsTheWait) {
  std::thread receive_path([] {
    std::this_thread::sleep_for(50ms);
    WakeMainThread();
  });
  const auto start = Clock::now();
  WaitForEvent(start + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  receive_path.join();
}

TEST_F(EventWaitTest, WakeBeforeTheWaitIsNotLostAndIsTakenOnce) {
  WakeMainThread();
  WakeMainThread();
  auto start = Clock::now();
  WaitForEvent(start + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  // Both wake-ups were taken: the next wait lasts until its deadline.
  start = Clock::now();
  WaitForEvent(start + 100ms);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 3s);
}

TEST_F(EventWaitTest, TerminationSignalsEndTheProgramOnceWithTheUserScreen) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    ASSERT_EQ(raise(signal), 0);
    const std::optional<ProcessEnd> end = EndOf([] { WaitForEvent(std::nullopt); });
    ASSERT_TRUE(end) << "signal " << signal << " did not end the wait";
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(end->screen, ScreenAtEnd::kUserScreen);
    EXPECT_NO_THROW(CheckTermination()) << "the end is thrown once";
  }
}

TEST_F(EventWaitTest, TerminationSignalDuringTheWaitEndsIt) {
  std::thread sender([] {
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGTERM);
  });
  const auto start = Clock::now();
  EXPECT_THROW(WaitForEvent(start + 10s), ProcessEnd);
  EXPECT_LT(Clock::now() - start, 5s);
  sender.join();
}

TEST_F(EventWaitTest, CheckTerminationSeesAHangUp) {
  EXPECT_NO_THROW(CheckTermination());
  NoteHangUp();
  EXPECT_THROW(CheckTermination(), ProcessEnd);
}

TEST_F(EventWaitTest, InterruptAndResizeSignalsWakeTheWait) {
  for (const int signal : {SIGINT, SIGWINCH}) {
    ASSERT_EQ(raise(signal), 0);
    const auto start = Clock::now();
    WaitForEvent(start + 10s);
    EXPECT_LT(Clock::now() - start, 5s) << "signal " << signal;
  }
}

TEST_F(EventWaitTest, InterruptSignalIsNotedOnce) {
  EXPECT_FALSE(TakeInterruptSignal());
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(TakeInterruptSignal());
  EXPECT_FALSE(TakeInterruptSignal());
}

// A pipe whose ends close with the test.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
  void Put() { EXPECT_EQ(write(write_end, "x", 1), 1); }
  void Take() {
    char byte;
    EXPECT_EQ(read(read_end, &byte, 1), 1);
  }
};

// Every watch that exists is watched at once, each with its own handler;
// one that has ended or been disabled is not.
TEST_F(EventWaitTest, EveryWatchThatExistsIsWatchedAndItsHandlerRunsInTheWait) {
  Pipe first, second, third;
  std::vector<std::string> ran;
  EventWatch watch_first(first.read_end, EventWatch::Ready::kInput, [&] {
    ran.push_back("first");
    first.Take();
  });
  EventWatch watch_second(second.read_end, EventWatch::Ready::kInput, [&] {
    ran.push_back("second");
    second.Take();
  });
  second.Put();
  WaitForEvent(Clock::now() + 10s);
  EXPECT_EQ(ran, (std::vector<std::string>{"second"}));

  {
    EventWatch watch_third(third.read_end, EventWatch::Ready::kInput, [&] { ran.push_back("third"); });
  }
  third.Put();  // its watch has ended: the wait runs to its deadline
  watch_first.SetEnabled(false);
  first.Put();
  ran.clear();
  WaitForEvent(Clock::now() + 50ms);
  EXPECT_TRUE(ran.empty());
  watch_first.SetEnabled(true);
  WaitForEvent(Clock::now() + 10s);
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));

  // Room to write is a readiness of its own.
  bool room = false;
  EventWatch writable(first.write_end, EventWatch::Ready::kOutput, [&] { room = true; });
  WaitForEvent(Clock::now() + 10s);
  EXPECT_TRUE(room);
}

// A handler that disables another ready watch keeps that one's handler
// from running in the same wait.
TEST_F(EventWaitTest, AWatchDisabledByAnEarlierHandlerDoesNotRun) {
  Pipe first, second;
  bool second_ran = false;
  std::optional<EventWatch> watch_second;
  EventWatch watch_first(first.read_end, EventWatch::Ready::kInput, [&] {
    first.Take();
    watch_second->SetEnabled(false);
  });
  watch_second.emplace(second.read_end, EventWatch::Ready::kInput, [&] { second_ran = true; });
  first.Put();
  second.Put();
  WaitForEvent(Clock::now() + 10s);
  EXPECT_FALSE(second_ran);
}

// Before sleeping: once per wait that blocks, not for one whose deadline has
// passed. After waking: after the handlers, with the signal notes there to
// take, so a resize in any wait is acted on in that wait. A wait inside a
// hook runs neither.
TEST_F(EventWaitTest, TheHooksFrameEveryWaitAndAWaitInsideAHookRunsNone) {
  Pipe input;
  std::vector<std::string> order;
  SetBeforeSleep([&] {
    order.push_back("before");
    WaitForEvent(Clock::now());  // as the terminal's cursor answer would
  });
  SetAfterWake([&] { order.push_back(TakeResizeSignal() ? "after, resized" : "after"); });
  EventWatch watch(input.read_end, EventWatch::Ready::kInput, [&] {
    order.push_back("handler");
    input.Take();
  });
  TakeResizeSignal();

  WaitForEvent(Clock::now() - 1s);
  EXPECT_EQ(order, (std::vector<std::string>{"after"}));
  order.clear();
  input.Put();
  WaitForEvent(Clock::now() + 10s);
  EXPECT_EQ(order, (std::vector<std::string>{"before", "handler", "after"}));
  order.clear();
  std::thread resize([] {
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGWINCH);
  });
  WaitForEvent(std::nullopt);
  resize.join();
  EXPECT_EQ(order, (std::vector<std::string>{"before", "after, resized"}));
  SetBeforeSleep({});
  SetAfterWake({});
}

// A watch's deadline wakes the wait at that time even though its
// descriptor stays quiet and the caller's deadline is far; the handler then
// runs once, and the deadline is gone.
TEST_F(EventWaitTest, AWatchsDeadlineRunsItsHandlerOnceAtThatTime) {
  Pipe quiet;
  int ran = 0;
  EventWatch watch(quiet.read_end, EventWatch::Ready::kInput, [&] { ++ran; });
  const auto start = Clock::now();
  watch.SetDeadline(start + 100ms);
  WaitForEvent(start + 10s);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(ran, 1);
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 5s);
  EXPECT_FALSE(watch.Deadline());
  WaitForEvent(Clock::now() + 50ms);
  EXPECT_EQ(ran, 1) << "the deadline ran its handler again";

  // A disabled watch's deadline wakes nothing.
  watch.SetDeadline(Clock::now());
  watch.SetEnabled(false);
  WaitForEvent(Clock::now() + 50ms);
  EXPECT_EQ(ran, 1);
}

// Waits that must run to their end: no hook runs, an end signal ends no
// wait (each sleeps its time: it does not spin on the pending end), and
// the first wait after them throws the end. What they took wakes the wait
// after them, which also waits for it.
TEST_F(EventWaitTest, UninterruptedWaitsRunNoHookAndKeepTheEndForTheNextWait) {
  int hooks = 0;
  SetBeforeSleep([&] { ++hooks; });
  SetAfterWake([&] { ++hooks; });
  {
    const UninterruptedWaits to_the_end;
    ASSERT_EQ(raise(SIGTERM), 0);
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      EXPECT_FALSE(EndOf([&] { WaitForEvent(start + 100ms); })) << "wait " << i;
      EXPECT_NO_THROW(CheckTermination());
      if (i > 0) {
        EXPECT_GE(Clock::now() - start, 100ms) << "wait " << i << " ended at once";
      }
    }
    WakeMainThread();
    WaitForEvent(Clock::now() + 10s);  // takes the wake-up
  }
  EXPECT_EQ(hooks, 0);
  const auto start = Clock::now();
  const std::optional<ProcessEnd> end = EndOf([] { WaitForEvent(std::nullopt); });
  EXPECT_TRUE(end) << "the end was lost";
  EXPECT_LT(Clock::now() - start, 5s);
  // The wake-up they took was given back: this wait ends at once.
  WaitForEvent(Clock::now() + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  SetBeforeSleep({});
  SetAfterWake({});
}

}  // namespace
}  // namespace tov
