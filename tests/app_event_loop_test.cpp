// The event loop's pass: the order of key, send pane and receive pane, and
// Esc leaving before anything else; the loop sleeps only when no key came.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_support.h"
#include "app/event_loop.h"
#include "app/key_source.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

// Hands out scripted keys; a wait with nothing left ends the test's loop.
class ScriptedKeys : public KeySource {
 public:
  struct OutOfInput {};
  std::optional<Key> ReadKeyNoWait() override {
    if (keys.empty()) return std::nullopt;
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void WaitForKeyOrData() override {
    log.push_back("wait");
    if (keys.empty() && waits_left-- <= 0) throw OutOfInput{};
  }
  std::deque<Key> keys;
  std::vector<std::string> log;
  int waits_left = 0;
};

// Records each step of a pass.
class RecordedSteps final : public EventLoop::Steps {
 public:
  RecordedSteps(std::vector<std::string>& log, CurrentKey& key) : log_(log), key_(key) {}
  void HandleSendKey() override {
    log_.push_back("key " + std::to_string(key_.KeyCode) + " len " + std::to_string(key_.KeyText.size()));
  }
  bool ReceiveWaiting() override {
    log_.push_back("count");
    return waiting > 0;
  }
  void DrainReceiveBuffer() override {
    log_.push_back("drain");
    waiting = 0;
  }
  void ExitProgram() override {
    log_.push_back("exit");
    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}};
  }
  int waiting = 0;

 private:
  std::vector<std::string>& log_;
  CurrentKey& key_;
};

class EventLoopTest : public ::testing::Test {
 protected:
  ScriptedKeys keys;
  CurrentKey key;
  std::vector<std::string>& log = keys.log;
  RecordedSteps steps{log, key};
  int& waiting = steps.waiting;
  EventLoop loop{keys, key, steps};
};

TEST_F(EventLoopTest, APassHandlesTheKeyFirstThenTheWaitingBytes) {
  struct Case {
    std::optional<Key> key;
    int waiting;
    std::vector<std::string> calls;
    std::string key_text;
    int key_code;
  };
  const Case cases[] = {
      {std::nullopt, 0, {"count"}, "", -1},
      {std::nullopt, 3, {"count", "drain"}, "", -1},
      {Key::Char('7'), 0, {"key 55 len 1", "count"}, "7", 55},
      {Key::Char('7'), 2, {"key 55 len 1", "count", "drain"}, "7", 55},
      // Keys without a character reach the send pane as code 0 and scan code.
      {Key::Extended(0x3B), 1, {"key 0 len 2", "count", "drain"}, std::string("\0\x3B", 2), 0},
      {Key::Extended(0x48), 0, {"key 0 len 2", "count"}, std::string("\0\x48", 2), 0},
      // Character codes above 127 are 128 to 255, never negative.
      {Key::Char(0x81), 0, {"key 129 len 1", "count"}, "\x81", 129},
      {Key::Char(13), 0, {"key 13 len 1", "count"}, "\r", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + (c.key ? std::to_string(c.key->code) : std::string("none")));
    log.clear();
    if (c.key) keys.keys.push_back(*c.key);
    waiting = c.waiting;
    EXPECT_EQ(loop.RunPass(), c.key.has_value());
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(key.KeyText, c.key_text);
    EXPECT_EQ(key.KeyCode, c.key_code);
  }
}

TEST_F(EventLoopTest, AnyKeyWithCode27EndsThePassBeforeTheWaitingBytes) {
  // Esc itself, and Ctrl+[ (the same character with another scan code).
  for (const Key& esc : {Key::Char(27), Key{"\x1B", 0x1A1B}, Key{"\x1B", 0x001B}}) {
    SCOPED_TRACE(esc.code);
    log.clear();
    keys.keys = {esc, Key::Char('1')};
    waiting = 5;
    const std::optional<ProcessEnd> end = EndOf([&] { loop.RunPass(); });
    ASSERT_TRUE(end) << "the pass went on after Esc";
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(end->screen, ScreenAtEnd::kUserScreen);
    EXPECT_EQ(log, std::vector<std::string>{"exit"});
    EXPECT_EQ(key.KeyCode, 27);
  }
}

TEST_F(EventLoopTest, TheLoopSleepsOnlyAfterAPassWithoutAKey) {
  keys.keys = {Key::Char('1'), Key::Char('2')};
  waiting = 1;
  keys.waits_left = 1;
  EXPECT_THROW(loop.Run(), ScriptedKeys::OutOfInput);
  // Both keys are taken without a sleep between them; the bytes go with the
  // first pass; the sleeps come only after the pass that found nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"key 49 len 1", "count", "drain", "key 50 len 1", "count",
                                           "count", "wait", "count", "wait"}));
}

}  // namespace
}  // namespace tov
