// The keyboard's buffer and waits, the same on every system (see
// keyboard.h). Reading the input itself is the system's part: the
// terminal's bytes in keyboard_posix.cpp, the console's input records in
// keyboard_win.cpp.
#include "platform/terminal/keyboard.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"
#include "platform/terminal/terminal.h"

namespace tov {
namespace {

// How soon a step's key look comes again while the terminal's answer is
// still to be read.
constexpr std::chrono::milliseconds kAnswerLook{20};

}  // namespace

Keyboard& Keyboard::Get() {
  static Keyboard keyboard(Terminal::Get().InputFd(), true, {});
  return keyboard;
}

Keyboard::Keyboard(int input_fd, std::function<void()> bell)
    : Keyboard(input_fd, false, std::move(bell)) {}

void Keyboard::Feed(std::string_view bytes, InputDecoder::Clock::time_point now) {
  std::vector<InputEvent> events;
  decoder_.Feed(bytes, now, events);
  Take(events, now);
}

void Keyboard::Pump() { Pump(true); }

void Keyboard::Pump(bool look) {
  // Keys typed while the terminal waited for its cursor position answer
  // come before anything read later. While the answer is still coming the
  // input is not read here: the first screen is drawn before it is waited
  // for (Terminal::Show, or a sleep of the keyboard's).
  if (takes_early_input_) {
    if (Terminal::Get().AnswerAwaited()) {
      look = false;
    } else {
      const std::string early = Terminal::Get().TakeEarlyInput();
      if (!early.empty()) Feed(early, InputDecoder::Clock::now());
    }
  }
  if (TakeInterruptSignal()) break_noted_ = true;
  // Right after a wait that saw no terminal input there is none to look
  // for: the look is saved, once.
  if (input_seen_empty_) look = false;
  input_seen_empty_ = false;
  if (look) ReadInput();
  // A lone Esc (or a sequence cut short) that has waited long enough.
  std::vector<InputEvent> events;
  const auto now = InputDecoder::Clock::now();
  decoder_.Flush(now, events);
  Take(events, now);
}

void Keyboard::Take(std::vector<InputEvent>& events, InputDecoder::Clock::time_point now) {
  for (InputEvent& event : events) {
    if (auto* key = std::get_if<Key>(&event)) {
      if (waiting_keys_ >= kKeyBufferSize) {
        Drop(true, now);
        continue;
      }
      buffer_.emplace_back(std::move(*key));
      ++waiting_keys_;
    } else if (auto* mouse = std::get_if<MouseEvent>(&event)) {
      if (buffer_.size() - waiting_keys_ >= kKeyBufferSize) continue;
      buffer_.emplace_back(*mouse);
    } else if (std::holds_alternative<BreakKey>(event)) {
      break_noted_ = true;
    }
    // Cursor position reports are answers to the terminal module's own
    // question; they are not input.
  }
  events.clear();
}

void Keyboard::Drop(bool key, InputDecoder::Clock::time_point now) {
  if (!key) return;
  if (last_drop_bell_ && now - *last_drop_bell_ < kDroppedKeyBellInterval) return;
  last_drop_bell_ = now;
  if (bell_) bell_();
}

std::optional<Key> Keyboard::ReadKeyNoWait() {
  Pump();
  std::erase_if(buffer_, [](const KeyOrMouse& e) { return std::holds_alternative<MouseEvent>(e); });
  if (buffer_.empty()) return std::nullopt;
  if (break_noted_) {
    // Ctrl+Break: the waiting keys go unhandled, the screen stays.
    buffer_.clear();
    waiting_keys_ = 0;
    break_noted_ = false;
    throw ProcessEnd{0, ScreenAtEnd::kProgramScreen, {}, "Ctrl+C"};
  }
  Key key = std::get<Key>(std::move(buffer_.front()));
  buffer_.pop_front();
  --waiting_keys_;
  return key;
}

void Keyboard::Sleep() {
  // A wait takes the cursor answer first (and the keys typed before it):
  // the input it is in would otherwise wake the wait at once. The screen
  // is drawn before (the first drawing reads the answer itself).
  if (takes_early_input_ && Terminal::Get().AnswerAwaited()) {
    RunBeforeSleep();
    const std::string early = Terminal::Get().TakeEarlyInput();
    if (!early.empty()) {
      Feed(early, InputDecoder::Clock::now());
      return;
    }
  }
  bool input = false;
  {
    // The terminal is watched only while the keyboard waits: another wait
    // (the cursor answer) reads the same descriptor for itself.
    EventWatch terminal(input_fd_, EventWatch::Ready::kInput, [&input] { input = true; });
    WaitForEvent(decoder_.Deadline());
  }
  input_seen_empty_ = false;
  Pump(input);
  // The next look (the event loop's key read) need not look either.
  input_seen_empty_ = !input;
}

void Keyboard::WaitForKeyOrData() {
  // The event loop's key read has just looked; input that came since ends
  // the wait at once, as the wait watches the terminal.
  Pump(false);
  if (buffer_.empty()) Sleep();
}

KeyOrMouse Keyboard::WaitKeyOrMouse(const std::function<void()>& idle) {
  Pump();
  // A dialog is seen before a key typed ahead answers it.
  if (!buffer_.empty()) RunBeforeSleep();
  while (buffer_.empty()) {
    Sleep();
    if (buffer_.empty() && idle) idle();
  }
  KeyOrMouse event = std::move(buffer_.front());
  buffer_.pop_front();
  if (std::holds_alternative<Key>(event)) --waiting_keys_;
  return event;
}

Keyboard::StepInput::StepInput(Keyboard& keyboard, std::function<void()> on_esc)
    : keyboard_(keyboard),
      on_esc_(std::move(on_esc)),
      watch_(keyboard.input_fd_, EventWatch::Ready::kInput, [this] { Take(); }) {
  Take();
}

void Keyboard::StepInput::Take() {
  // The terminal's answer to its start-up question is in the input: the
  // showing of the screen in the next wait reads it (and the keys before
  // it, which the next look here then takes).
  if (keyboard_.takes_early_input_ && Terminal::Get().AnswerAwaited()) {
    watch_.SetDeadline(InputDecoder::Clock::now() + kAnswerLook);
    return;
  }
  // Off for good once the step is being left by an end: the waits of the
  // unwinding (a remote port's close) must not throw a second one.
  watch_.SetEnabled(false);
  if (std::uncaught_exceptions() > 0) return;
  keyboard_.Pump();
  if (keyboard_.break_noted_ && keyboard_.waiting_keys_ > 0) keyboard_.ReadKeyNoWait();
  const auto is_esc = [](const KeyOrMouse& event) {
    const Key* key = std::get_if<Key>(&event);
    return key && !key->text.empty() && static_cast<unsigned char>(key->text[0]) == kEscChar;
  };
  if (std::ranges::any_of(keyboard_.buffer_, is_esc)) return on_esc_();
  watch_.SetEnabled(true);
  // A lone Esc is due once no sequence can follow it.
  watch_.SetDeadline(keyboard_.decoder_.Deadline());
}

}  // namespace tov
