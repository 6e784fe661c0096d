// Translation of terminal input bytes into PC keys, mouse events and the
// terminal's answers: the one parser of the terminal's input.
//
// A pure function of the bytes and the time they arrived: the tests feed it
// byte by byte. Escape sequences (cursor and function keys in their xterm,
// VT220, rxvt and Linux console forms, SGR mouse reports, the answers to
// cursor position and mode requests) become one event each; UTF-8
// characters become their CP437 character (or nothing when CP437 lacks
// them); Backspace (0x7F or 0x08) is 8, Enter and keypad Enter are 13,
// Ctrl+C is the break key. A lone Esc is
// told from the start of a sequence by time: when no further byte came
// within kEscTimeout, it is the Esc key.
//
// Rules for what is not a plain key:
// - Modifiers on cursor and function keys ("\x1b[1;5A") are ignored: the
//   key is the plain key.
// - Terminals send Alt as an Esc before the key. Esc followed within
//   kEscTimeout by a byte that opens no sequence is that key with Alt held,
//   as the PC gives it: never a character, always code 0 and a scan code.
//   Alt+letter and Alt+digit have the Alt scan codes (the letter's scan
//   code; 0x78 to 0x81 for Alt+1 ... Alt+0; "-", "=" and "ß" too);
//   Alt+Backspace 0x0E, Alt+Enter 0x1C, Alt+Tab 0xA5, and Esc Esc is
//   Alt+Esc, 0x01. Alt with any other character (ASCII or not) or control
//   byte gives the PC no key and is dropped. So only a lone Esc is the Esc
//   key. Esc before a sequence is Alt with its key: a key with a character
//   (keypad Enter) becomes its Alt key, the others are the plain key, as
//   with the modifiers below. (Esc O, Esc P and Esc X may open a sequence,
//   so they are Alt keys only once the time-out has passed with nothing
//   after them.)
// - Ctrl+@ (byte 0) is the PC's extended key 0x0300.
// - Only the left mouse button is reported: press, release and drag.
// - An unknown or malformed sequence is dropped whole; none of its bytes
//   become keys. So are the terminal's answers in string form
//   (Esc ] ... BEL, Esc P ... Esc \ and the like). A control byte inside a
//   sequence ends (and drops) it and is then decoded on its own, so Ctrl+C
//   and Esc are never lost.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text_mode/keys.h"

namespace tov {

// The terminal's answer to a cursor position request.
struct CursorReport {
  int row = 0;
  int col = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// The terminal's answer to a mode request (DECRQM) for a private mode:
// 0 not recognised, 1 set, 2 reset, 3 permanently set, 4 permanently reset.
struct ModeReport {
  int mode = 0;
  int value = 0;
  friend bool operator==(const ModeReport&, const ModeReport&) = default;
};

// Ctrl+C.
struct BreakKey {
  friend bool operator==(const BreakKey&, const BreakKey&) = default;
};

using InputEvent = std::variant<Key, MouseEvent, CursorReport, ModeReport, BreakKey>;

class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscTimeout{25};

  // Decodes bytes that arrived at `now`, appending finished events to out.
  // Bytes that come kEscTimeout or later after the previous one never
  // continue its sequence.
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<InputEvent>& out);
  // Called when time passed without input: an Esc that has waited
  // kEscTimeout (or a sequence cut short) is finished now.
  void Flush(Clock::time_point now, std::vector<InputEvent>& out);
  // When Flush must next be called; empty when nothing is pending.
  std::optional<Clock::time_point> Deadline() const;

 private:
  enum class State {
    kGround,     // between events
    kEsc,        // after Esc
    kCsi,        // after Esc [ (and Esc [ [, the Linux console's F1 to F5)
    kSs3,        // after Esc O
    kString,     // inside a terminal string (Esc ], Esc P ...)
    kStringEsc,  // after Esc inside a terminal string
    kUtf8,       // inside a UTF-8 character
    kDiscard,    // skipping the rest of an over-long sequence
  };

  void Decode(unsigned char byte, std::vector<InputEvent>& out);
  // The steps of Decode, one per state; true when the byte was taken.
  bool AfterEsc(unsigned char byte, std::vector<InputEvent>& out);
  bool InSequence(unsigned char byte, std::vector<InputEvent>& out);  // kCsi, kSs3
  bool InUtf8(unsigned char byte, std::vector<InputEvent>& out);
  bool InString(unsigned char byte);
  bool InStringEsc(unsigned char byte, std::vector<InputEvent>& out);
  bool InDiscard(unsigned char byte);
  // kGround: the byte opens an event, or is one.
  void StartEvent(unsigned char byte, std::vector<InputEvent>& out);
  void Finish(std::vector<InputEvent>& out);
  void Reset();

  State state_ = State::kGround;
  std::string pending_;           // the bytes of the unfinished event
  std::size_t utf8_length_ = 0;   // the length of the UTF-8 character in pending_
  bool alt_ = false;              // an Esc came before the pending event (Alt)
  Clock::time_point last_byte_{};  // when the last pending byte came
};

}  // namespace tov
