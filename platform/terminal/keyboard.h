// The keyboard: the terminal's input bytes decoded into PC keys and mouse
// events, kept in a key buffer like the BIOS keyboard buffer.
//
// Like the PC's, the buffer holds 15 keys. A key that comes while 15 are
// waiting is dropped, with the beep the PC gives for it, at most one beep
// every kDroppedKeyBellInterval, so a paste is not a minute of beeping. So
// a paste sends at most what fits in the buffer, memory stays flat however
// much is pasted, and Esc after it acts as soon as those few keys are
// handled. Mouse reports (only the dialog asks for them) have a buffer of
// the same size of their own, and one that comes while it is full is
// dropped without a beep: a drag sends many.
//
// Ctrl+C plays the part of Ctrl+Break: it never enters the buffer, it is
// only noted. The next key read of the event loop that finds a key waiting
// acts on the note: it throws the buffer away and ends the program with its
// screen left as it is. SIGINT is noted the same way.
//
// The keyboard is the only reader of the terminal's input, and its decoder
// the only parser: the terminal's answers to its questions come out of it
// too and go to the terminal's TerminalReplies. The terminal's descriptor
// is watched in every wait of the main thread (an EventWatch for the
// keyboard's life), and read only when the wait says it is ready, one
// chunk at a time, so a flood of input cannot keep the main thread from
// the serial port; a read never waits (the descriptor itself stays
// blocking, as other programs share it). Input that is not a terminal is
// not read at all. An end of file, a hang-up or a read error on the
// terminal ends the program as SIGHUP does (at the next wait).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime/event_wait.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_replies.h"
#include "platform/text_mode/keys.h"

namespace tov {

class Keyboard {
 public:
  // The program's keyboard: reads the terminal (Terminal::InputFd) and
  // hands its answers to the terminal.
  static Keyboard& Get();

  static constexpr std::size_t kKeyBufferSize = 15;
  static constexpr std::chrono::milliseconds kDroppedKeyBellInterval{500};

  // A keyboard that reads input_fd when it is a terminal (-1: reads
  // nothing; bytes come only through Feed). bell rings for a dropped key
  // (the terminal's bell unless given); answers, if given, takes the
  // terminal's answers (else they are dropped).
  explicit Keyboard(int input_fd, std::function<void()> bell = {},
                    TerminalReplies* answers = nullptr);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Decodes bytes as if the terminal had sent them at `now`.
  void Feed(std::string_view bytes, InputDecoder::Clock::time_point now);

  // The event loop's key read, without waiting: the oldest waiting key, or
  // none. Mouse events are dropped here (only the dialog wants them). Acts
  // on a Ctrl+C note as described above (throws ProcessEnd).
  std::optional<Key> ReadKeyNoWait();

  // Sleeps (WaitForEvent) until a key is waiting, the receive path woke
  // the main thread, or a pending lone Esc is due. Returns at once when a
  // key is already waiting.
  void WaitForKeyOrData();

  // For the error dialog: waits for the next key or left-button mouse
  // event. idle() is called each time the wait wakes up with nothing for
  // the dialog. Keys typed before the call come first; the before-sleep
  // hook runs then all the same, so the dialog is shown before one of them
  // answers it.
  KeyOrMouse WaitKeyOrMouse(const std::function<void()>& idle);

  // Waits until the terminal's answers are in or their time is up, in
  // waits that run no hook and keep an end signal for the next wait (the
  // answers must not reach the shell); keys typed meanwhile are kept.
  void AwaitAnswers();

  // For a long step of the program that is no key wait (the port's open
  // and its handshake): while it lives, after each read of the terminal's
  // input (which every wait of the main thread does), a Ctrl+C note with a
  // key waiting ends the program as ReadKeyNoWait does, and Esc among the
  // waiting keys calls on_esc (which ends it). One at a time.
  class StepInput {
   public:
    StepInput(Keyboard& keyboard, std::function<void()> on_esc);
    ~StepInput();
    StepInput(const StepInput&) = delete;
    StepInput& operator=(const StepInput&) = delete;

   private:
    friend class Keyboard;
    void Look();
    Keyboard& keyboard_;
    std::function<void()> on_esc_;
    // A lone Esc is a key once no sequence can follow it: a timer.
    EventWatch esc_due_;
    bool looking_ = false;
  };

  // Whether Ctrl+C has been noted and not yet acted on.
  bool BreakNoted() const { return break_noted_; }

 private:
  // Finishes what waited long enough (a lone Esc) and takes a Ctrl+C note;
  // the input itself is read by the waits.
  void Pump();
  // Whether input_fd is the terminal's input, which the keyboard reads.
  static bool IsTerminalInput(int input_fd);
  // What the terminal sent: read when the wait says it is ready.
  void ReadInput();
  void Sleep();
  void Take(std::vector<InputEvent>& events, InputDecoder::Clock::time_point now);
  // A key or mouse report that finds its buffer full.
  void Drop(bool key, InputDecoder::Clock::time_point now);

  int input_fd_;
  TerminalReplies* answers_;
  InputDecoder decoder_;
  std::deque<KeyOrMouse> buffer_;
  std::size_t waiting_keys_ = 0;  // of buffer_, the rest mouse reports
  std::function<void()> bell_;
  std::optional<InputDecoder::Clock::time_point> last_drop_bell_;
  bool break_noted_ = false;
  // The terminal's input in every wait; null when it is not read.
  std::unique_ptr<EventWatch> input_;
  StepInput* step_ = nullptr;  // looks at every read while it lives
};

}  // namespace tov
