// The keyboard's key buffer, its Ctrl+C rule, and reading a real terminal
// device (a pseudo-terminal) without waiting.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/terminal/keyboard.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = InputDecoder::Clock;

std::string TextOf(const std::optional<Key>& key) { return key ? key->text : "(none)"; }

// Expects the read to end the program as Ctrl+Break does.
void ExpectBreakEnd(Keyboard& keyboard) {
  const std::optional<ProcessEnd> end = EndOf([&] { keyboard.ReadKeyNoWait(); });
  ASSERT_TRUE(end) << "the key read did not end the program";
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_EQ(end->screen, ScreenAtEnd::kProgramScreen);
}

// The dialog's wait shows the screen before a key typed ahead answers it,
// though it does not sleep.
TEST(KeyboardTest, TheDialogsWaitShowsTheScreenAlsoWhenAKeyIsWaiting) {
  int shown = 0;
  SetBeforeSleep([&] { ++shown; });
  Keyboard keyboard(-1);
  keyboard.Feed("\r", Clock::now());
  const KeyOrMouse event = keyboard.WaitKeyOrMouse({});
  SetBeforeSleep({});
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(std::holds_alternative<Key>(event));
  EXPECT_EQ(std::get<Key>(event).code, kKeyEnter);
}

TEST(KeyboardTest, KeysComeOutOneAtATimeInTheOrderTypedWithoutMouseEvents) {
  Keyboard keyboard(-1);
  keyboard.Feed("1\x1b[<0;2;3M\x1b[B" "2", Clock::now());
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "1");
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), std::string({'\0', '\x50'}));
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "2");
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "(none)");
}

TEST(KeyboardTest, FifteenKeysWaitAndTheRestAreDroppedWithARateLimitedBeep) {
  int beeps = 0;
  Keyboard keyboard(-1, [&beeps] { ++beeps; });
  const Clock::time_point start = Clock::now();
  // A paste of 100 kB: 15 keys are kept, the rest dropped with one beep.
  std::string paste;
  for (int i = 0; i < 10000; ++i) paste += "123456789\r";
  keyboard.Feed(paste, start);
  EXPECT_EQ(beeps, 1);
  // Pasted again within the beep's interval: no second beep ...
  keyboard.Feed(paste, start + Keyboard::kDroppedKeyBellInterval / 2);
  EXPECT_EQ(beeps, 1);
  // ... one again once it has passed.
  keyboard.Feed("9", start + Keyboard::kDroppedKeyBellInterval);
  EXPECT_EQ(beeps, 2);
  // Mouse reports have a buffer of their own: they take no key's place,
  // and a full one drops them without a beep.
  for (int i = 0; i < 40; ++i) keyboard.Feed("\x1b[<32;2;3M", start);
  EXPECT_EQ(beeps, 2);
  // Ctrl+C is never dropped, however full the buffer.
  keyboard.Feed("\x03", start + Keyboard::kDroppedKeyBellInterval * 3);
  EXPECT_TRUE(keyboard.BreakNoted());
  EXPECT_EQ(beeps, 2);
  ExpectBreakEnd(keyboard);

  // The first 15 of the paste, in order; then room for more.
  Keyboard fresh(-1, [&beeps] { ++beeps; });
  fresh.Feed(paste, start);
  std::string kept;
  while (const auto key = fresh.ReadKeyNoWait()) kept += key->text;
  EXPECT_EQ(kept, paste.substr(0, Keyboard::kKeyBufferSize));
  fresh.Feed("\x1b[A", start + 1s);
  EXPECT_EQ(TextOf(fresh.ReadKeyNoWait()), std::string({'\0', '\x48'}));
}

TEST(KeyboardTest, CtrlCIsNotedAndActedOnAtTheNextKeyReadThatFindsAKey) {
  Keyboard keyboard(-1);
  keyboard.Feed("\x03", Clock::now());
  EXPECT_TRUE(keyboard.BreakNoted());
  // No key waiting: the loop goes on, the note stays.
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(keyboard.ReadKeyNoWait());
  EXPECT_TRUE(keyboard.BreakNoted());

  keyboard.Feed("ab", Clock::now());
  ExpectBreakEnd(keyboard);
  // Every waiting key was thrown away with the note.
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
  EXPECT_FALSE(keyboard.BreakNoted());
}

TEST(KeyboardTest, CtrlCTypedAfterWaitingKeysEndsBeforeTheyAreTaken) {
  Keyboard keyboard(-1);
  keyboard.Feed("12\x03", Clock::now());
  ExpectBreakEnd(keyboard);
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
}

TEST(KeyboardTest, InterruptSignalIsNotedLikeCtrlC) {
  InstallSignalHandlers();
  Keyboard keyboard(-1);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
  EXPECT_TRUE(keyboard.BreakNoted());
  keyboard.Feed("x", Clock::now());
  ExpectBreakEnd(keyboard);
}

TEST(KeyboardTest, DialogWaitGivesTheWaitingKeysAndMouseEventsInOrder) {
  Keyboard keyboard(-1);
  // The Ctrl+C note is for the event loop, not the dialog.
  keyboard.Feed("\x03\x1b[<0;4;3Mk\x1b[<0;4;3m", Clock::now());
  const std::function<void()> no_idle;
  EXPECT_EQ(keyboard.WaitKeyOrMouse(no_idle),
            KeyOrMouse(MouseEvent{MouseEvent::Action::kPress, 3, 4}));
  EXPECT_EQ(keyboard.WaitKeyOrMouse(no_idle), KeyOrMouse(Key::Char('k')));
  EXPECT_EQ(keyboard.WaitKeyOrMouse(no_idle),
            KeyOrMouse(MouseEvent{MouseEvent::Action::kRelease, 3, 4}));
  EXPECT_TRUE(keyboard.BreakNoted());
}

TEST(KeyboardTest, WaitForKeyOrDataReturnsAtOnceWhenAKeyIsWaiting) {
  Keyboard keyboard(-1);
  keyboard.Feed("7", Clock::now());
  // Should the wait sleep anyway, this wakes it so the test fails, not hangs.
  std::atomic<bool> returned{false};
  std::thread watchdog([&returned] {
    for (auto slept = 0ms; slept < 3s && !returned; slept += 10ms) std::this_thread::sleep_for(10ms);
    if (!returned) WakeMainThread();
  });
  const auto start = Clock::now();
  keyboard.WaitForKeyOrData();
  returned = true;
  EXPECT_LT(Clock::now() - start, 2s);
  watchdog.join();
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "7");
}

// A raw pseudo-terminal: the keyboard reads its slave side, the test types
// on the master side.
class KeyboardOnTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The pty hands bytes over a moment later; wait until they are there.
    pollfd ready{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
  }
  int master_ = -1;
  int slave_ = -1;
};

// The keyboard reads the terminal when the main thread's wait says it has
// input, and then only what is there.
TEST_F(KeyboardOnTerminalTest, ReadsWhatWasTypedOnceTheWaitSeesIt) {
  Keyboard keyboard(slave_);
  EXPECT_FALSE(keyboard.ReadKeyNoWait()) << "nothing typed yet";
  Type("\x1b[A5");
  keyboard.WaitForKeyOrData();
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), std::string({'\0', '\x48'}));
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "5");
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
}

TEST_F(KeyboardOnTerminalTest, LoneEscArrivesOnceTheTimeOutHasPassed) {
  Keyboard keyboard(slave_);
  Type("\x1b");
  keyboard.WaitForKeyOrData();
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
  std::this_thread::sleep_for(InputDecoder::kEscTimeout + 15ms);
  const auto key = keyboard.ReadKeyNoWait();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->code, kKeyEsc);
}

// The answers to the terminal's questions go to the terminal's replies,
// never into the key buffer; the keys around them stay keys.
TEST_F(KeyboardOnTerminalTest, TheTerminalsAnswersAreNoKeys) {
  TerminalReplies replies;
  Keyboard keyboard(slave_, {}, &replies);
  replies.AskCursor(std::chrono::steady_clock::now());
  Type("a\x1b[?69;2$y\x1b[12;3Rb");
  keyboard.AwaitAnswers();
  ASSERT_TRUE(replies.Cursor());
  EXPECT_EQ(*replies.Cursor(), std::make_pair(12, 3));
  EXPECT_TRUE(replies.Margins());
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "a");
  EXPECT_EQ(TextOf(keyboard.ReadKeyNoWait()), "b");
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
}

TEST_F(KeyboardOnTerminalTest, HangUpEndsTheProgramLikeSighup) {
  Keyboard keyboard(slave_);
  close(master_);
  master_ = -1;
  // The wait that sees the hang-up, or the next one, ends the program.
  const std::optional<ProcessEnd> end = EndOf([&] {
    keyboard.WaitForKeyOrData();
    keyboard.WaitForKeyOrData();
  });
  ASSERT_TRUE(end) << "a hung-up terminal did not end the program";
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_EQ(end->screen, ScreenAtEnd::kUserScreen);
}

TEST(KeyboardInputTest, InputThatIsNotATerminalIsNeverRead) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "a", 1), 1);
  Keyboard keyboard(pipe_fds[0]);
  EXPECT_FALSE(keyboard.ReadKeyNoWait());
  char byte = 0;
  EXPECT_EQ(read(pipe_fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace tov
