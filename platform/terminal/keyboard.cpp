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

Keyboard& Keyboard::Get() {
  static Keyboard keyboard(Terminal::Get().InputFd(), {}, &Terminal::Get().Replies());
  return keyboard;
}

Keyboard::Keyboard(int input_fd, std::function<void()> bell, TerminalReplies* answers)
    : input_fd_(IsTerminalInput(input_fd) ? input_fd : -1),
      answers_(answers),
      bell_(bell ? std::move(bell) : [] { Terminal::Get().Bell(); }) {
  if (input_fd_ >= 0)
    input_ = std::make_unique<EventWatch>(input_fd_, EventWatch::Ready::kInput, [this] { ReadInput(); });
}

Keyboard::~Keyboard() = default;

void Keyboard::Feed(std::string_view bytes, InputDecoder::Clock::time_point now) {
  std::vector<InputEvent> events;
  decoder_.Feed(bytes, now, events);
  Take(events, now);
}

void Keyboard::Pump() {
  if (TakeInterruptSignal()) break_noted_ = true;
  // A lone Esc (or a sequence cut short) that has waited long enough; with
  // nothing pending there is nothing to time (and no clock to read).
  if (!decoder_.Deadline()) return;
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
    } else if (answers_ == nullptr) {
      // An answer to nobody's question: not input.
    } else if (auto* cursor = std::get_if<CursorReport>(&event)) {
      answers_->Take(*cursor, now);
    } else if (auto* mode = std::get_if<ModeReport>(&event)) {
      answers_->Take(*mode, now);
    }
  }
  events.clear();
  if (step_ != nullptr) step_->Look();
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
  WaitForEvent(decoder_.Deadline());
  Pump();
}

void Keyboard::WaitForKeyOrData() {
  Pump();
  if (buffer_.empty()) Sleep();
}

void Keyboard::AwaitAnswers() {
  if (answers_ == nullptr || !input_) return;
  const UninterruptedWaits to_the_end;
  while (answers_->Awaited(InputDecoder::Clock::now())) WaitForEvent(answers_->Deadline());
  Pump();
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
    : keyboard_(keyboard), on_esc_(std::move(on_esc)), esc_due_(-1, EventWatch::Ready::kInput, [this] { Look(); }) {
  keyboard_.step_ = this;
  Look();
}

Keyboard::StepInput::~StepInput() { keyboard_.step_ = nullptr; }

void Keyboard::StepInput::Look() {
  // Not again from the waits of what it started (Esc's end closing a
  // remote port), nor once the step is being left by an end: those waits
  // must not throw a second one.
  if (looking_ || std::uncaught_exceptions() > 0) return;
  looking_ = true;
  keyboard_.Pump();
  if (keyboard_.break_noted_ && keyboard_.waiting_keys_ > 0) keyboard_.ReadKeyNoWait();
  const auto is_esc = [](const KeyOrMouse& event) {
    const Key* key = std::get_if<Key>(&event);
    return key && !key->text.empty() && static_cast<unsigned char>(key->text[0]) == kEscChar;
  };
  if (std::ranges::any_of(keyboard_.buffer_, is_esc)) return on_esc_();
  esc_due_.SetDeadline(keyboard_.decoder_.Deadline());
  looking_ = false;
}

}  // namespace tov
