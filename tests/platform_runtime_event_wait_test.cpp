// Waiting for an event: wake-ups from other threads, signals, deadlines.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
    WaitForEvent(-1, Clock::now());
    TakeInterruptSignal();
  }
};

TEST_F(EventWaitTest, WakeFromAnotherThreadEndsTheWait) {
  std::thread receive_path([] {
    std::this_thread::sleep_for(50ms);
    WakeMainThread();
  });
  const auto start = Clock::now();
  WaitForEvent(-1, start + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  receive_path.join();
}

TEST_F(EventWaitTest, WakeBeforeTheWaitIsNotLostAndIsTakenOnce) {
  WakeMainThread();
  WakeMainThread();
  auto start = Clock::now();
  WaitForEvent(-1, start + 10s);
  EXPECT_LT(Clock::now() - start, 5s);
  // Both wake-ups were taken: the next wait lasts until its deadline.
  start = Clock::now();
  WaitForEvent(-1, start + 100ms);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 3s);
}

TEST_F(EventWaitTest, TerminationSignalsEndTheProgramOnceWithTheUserScreen) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    ASSERT_EQ(raise(signal), 0);
    try {
      WaitForEvent(-1, std::nullopt);
      ADD_FAILURE() << "signal " << signal << " did not end the wait";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_EQ(end.screen, ScreenAtEnd::kUserScreen);
    }
    EXPECT_NO_THROW(CheckTermination()) << "the end is thrown once";
  }
}

TEST_F(EventWaitTest, TerminationSignalDuringTheWaitEndsIt) {
  std::thread sender([] {
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGTERM);
  });
  const auto start = Clock::now();
  EXPECT_THROW(WaitForEvent(-1, start + 10s), ProcessEnd);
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
    WaitForEvent(-1, start + 10s);
    EXPECT_LT(Clock::now() - start, 5s) << "signal " << signal;
  }
}

TEST_F(EventWaitTest, InterruptSignalIsNotedOnce) {
  EXPECT_FALSE(TakeInterruptSignal());
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(TakeInterruptSignal());
  EXPECT_FALSE(TakeInterruptSignal());
}

// The waits that do not watch the terminal run the screen hook only when a
// screen signal came, and leave its note for the hook to take.
TEST_F(EventWaitTest, ScreenSignalHookRunsOnlyAfterAScreenSignal) {
  int runs = 0;
  bool noted = false;
  SetScreenSignalHook([&] {
    ++runs;
    noted = TakeResizeSignal();
  });
  TakeResizeSignal();
  ActOnScreenSignals();
  EXPECT_EQ(runs, 0);
  raise(SIGWINCH);
  WaitForEvent(-1, Clock::now() + 1s);
  ActOnScreenSignals();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(noted);
  // Taken: the next slice has nothing to act on.
  ActOnScreenSignals();
  EXPECT_EQ(runs, 1);
  SetScreenSignalHook({});
}

}  // namespace
}  // namespace tov
