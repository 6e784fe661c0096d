#include "platform/terminal/input_decoder.h"

#include <array>
#include <cstdint>

#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr unsigned char kBell = 0x07;
// Longer sequences than this are not keys: the rest is skipped.
constexpr std::size_t kMaxSequence = 32;

constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(scan::kF1 + n - 1); }

// A key named by the final byte of a sequence: code 0 and a scan code, or
// (scan 0) a character.
struct FinalKey {
  char final;
  std::uint8_t scan;
  char ch;
};

// Esc [ ... final: xterm cursor keys and F1 to F4 with modifiers, the
// rxvt shifted cursor keys (small letters), Shift+Tab.
constexpr auto kCsiKeys = std::to_array<FinalKey>({
    {'A', scan::kUp, 0},   {'B', scan::kDown, 0},  {'C', scan::kRight, 0}, {'D', scan::kLeft, 0},
    {'F', scan::kEnd, 0},  {'H', scan::kHome, 0},  {'P', F(1), 0},         {'Q', F(2), 0},
    {'R', F(3), 0},        {'S', F(4), 0},         {'Z', scan::kShiftTab, 0},
    {'a', scan::kUp, 0},   {'b', scan::kDown, 0},  {'c', scan::kRight, 0}, {'d', scan::kLeft, 0},
});

// Esc O final: cursor keys in application mode, F1 to F4 (VT100 PF keys),
// the rxvt control cursor keys and the keypad in application mode.
constexpr auto kSs3Keys = std::to_array<FinalKey>({
    {'A', scan::kUp, 0},  {'B', scan::kDown, 0}, {'C', scan::kRight, 0}, {'D', scan::kLeft, 0},
    {'F', scan::kEnd, 0}, {'H', scan::kHome, 0}, {'P', F(1), 0},         {'Q', F(2), 0},
    {'R', F(3), 0},       {'S', F(4), 0},        {'a', scan::kUp, 0},    {'b', scan::kDown, 0},
    {'c', scan::kRight, 0}, {'d', scan::kLeft, 0},
    {'M', 0, '\r'}, {'X', 0, '='}, {'j', 0, '*'}, {'k', 0, '+'}, {'l', 0, ','}, {'m', 0, '-'},
    {'n', 0, '.'},  {'o', 0, '/'}, {'p', 0, '0'}, {'q', 0, '1'}, {'r', 0, '2'}, {'s', 0, '3'},
    {'t', 0, '4'},  {'u', 0, '5'}, {'v', 0, '6'}, {'w', 0, '7'}, {'x', 0, '8'}, {'y', 0, '9'},
});

// Esc [ n ~ (VT220; rxvt ends it with ^, @ or $ when modifiers are held).
struct NumberedKey {
  int number;
  std::uint8_t scan;
};
constexpr auto kNumberedKeys = std::to_array<NumberedKey>({
    {1, scan::kHome},  {2, scan::kInsert},   {3, scan::kDelete}, {4, scan::kEnd},
    {5, scan::kPageUp}, {6, scan::kPageDown}, {7, scan::kHome},   {8, scan::kEnd},
    {11, F(1)}, {12, F(2)}, {13, F(3)}, {14, F(4)}, {15, F(5)}, {17, F(6)},
    {18, F(7)}, {19, F(8)}, {20, F(9)}, {21, F(10)}, {23, scan::kF11}, {24, scan::kF12},
});

// Control bytes that do not stand for their own character code.
enum class ControlMeaning { kBreak, kBackspace, kEnter, kCtrlAt };
struct ControlByte {
  unsigned char byte;
  ControlMeaning meaning;
};
constexpr auto kControlBytes = std::to_array<ControlByte>({
    {0x03, ControlMeaning::kBreak},
    {0x08, ControlMeaning::kBackspace},
    {0x7F, ControlMeaning::kBackspace},
    {0x0D, ControlMeaning::kEnter},
    {0x00, ControlMeaning::kCtrlAt},
});

template <typename Table>
std::optional<Key> LookUpFinal(const Table& table, char final) {
  for (const FinalKey& k : table)
    if (k.final == final)
      return k.scan != 0 ? Key::Extended(k.scan) : Key::Char(static_cast<std::uint8_t>(k.ch));
  return std::nullopt;
}

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool IsControl(unsigned char b) { return b < 0x20 || b == 0x7F; }
// Esc ] (OSC), Esc P (DCS), Esc _ (APC), Esc ^ (PM), Esc X (SOS): the
// terminal's answers in string form, never keys.
bool IsStringOpener(unsigned char b) {
  return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

// The numeric parameters "n;n;n" (an empty one is 0); empty when the text
// holds anything else, such as sub-parameters or intermediate bytes.
std::optional<std::vector<int>> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (const char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // Values are capped well below overflow; no key or cell is that big.
      if (values.back() < 100000) values.back() = values.back() * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return values;
}

std::optional<InputEvent> MouseReport(const std::vector<int>& p, char final) {
  constexpr int kButtonBits = 3, kMotion = 32, kWheelOrExtra = 64 | 128;
  if (p.size() != 3 || p[1] < 1 || p[2] < 1) return std::nullopt;
  const int b = p[0];
  // Only the left button (0); wheel and extra buttons are other buttons.
  if ((b & kButtonBits) != 0 || (b & kWheelOrExtra) != 0) return std::nullopt;
  MouseEvent m;
  m.col = p[1];
  m.row = p[2];
  m.action = final == 'm'            ? MouseEvent::Action::kRelease
             : (b & kMotion) != 0    ? MouseEvent::Action::kDrag
                                     : MouseEvent::Action::kPress;
  return m;
}

// body: what came between "Esc [" and the final byte.
std::optional<InputEvent> ControlSequence(std::string_view body, char final) {
  if (!body.empty() && body[0] == '[') {
    // Linux console F1 to F5: Esc [ [ A ... Esc [ [ E.
    if (body.size() == 1 && final >= 'A' && final <= 'E')
      return Key::Extended(F(final - 'A' + 1));
    return std::nullopt;
  }
  char prefix = 0;
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    prefix = body[0];
    body.remove_prefix(1);
  }
  // "?<mode>;<value>$y" answers a mode request (DECRQM).
  if (prefix == '?' && final == 'y' && body.ends_with('$')) {
    const auto mode = Parameters(body.substr(0, body.size() - 1));
    if (mode && mode->size() == 2) return ModeReport{(*mode)[0], (*mode)[1]};
    return std::nullopt;
  }
  const auto params = Parameters(body);
  if (!params) return std::nullopt;
  if (prefix == '<') {
    if (final == 'M' || final == 'm') return MouseReport(*params, final);
    return std::nullopt;
  }
  if (prefix != 0) return std::nullopt;
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    for (const NumberedKey& k : kNumberedKeys)
      if (k.number == (*params)[0]) return Key::Extended(k.scan);
    return std::nullopt;
  }
  // Row;column R answers a cursor position request. (xterm sends Ctrl+F3
  // the same way; the answer wins, as the program asks for it.)
  if (final == 'R' && params->size() == 2) return CursorReport{(*params)[0], (*params)[1]};
  // Modifiers ("1;5") are ignored: the plain key.
  if (const auto key = LookUpFinal(kCsiKeys, final)) return *key;
  return std::nullopt;
}

// Alt with Tab: the PC's enhanced keyboard gives code 0 and this.
constexpr std::uint8_t kAltTabScan = 0xA5;

// The key with Alt held, as the PC gives it: code 0 and a scan code, never
// a character. Alt with a letter, a digit, "-", "=" or "ß" has its Alt
// scan code; Alt with Backspace, Enter, Tab or Esc has the key's own scan
// code (Tab its Alt one); Alt with anything else gives the PC no key.
// `byte` is a CP437 character or a terminal's control byte.
std::optional<InputEvent> AltWith(unsigned char byte) {
  switch (byte) {
    case 0x08:
    case 0x7F: return Key::Extended(scan::kBackspace);
    case kEnterChar: return Key::Extended(scan::kEnter);
    case kTabChar: return Key::Extended(kAltTabScan);
    case kEscChar: return Key::Extended(scan::kEsc);
    default: break;
  }
  if (const std::uint8_t scan = AltScanCode(byte); scan != 0) return Key::Extended(scan);
  return std::nullopt;
}

// A sequence's key with Alt held (Esc before the sequence): a key with a
// character (keypad Enter, say) becomes its Alt key; the others, like the
// modifiers of cursor and function keys, are the plain key.
std::optional<InputEvent> AltOf(const InputEvent& event) {
  const Key* key = std::get_if<Key>(&event);
  if (key == nullptr || key->text.size() != 1) return event;
  return AltWith(static_cast<unsigned char>(key->text[0]));
}

InputEvent ControlKey(unsigned char b) {
  for (const ControlByte& c : kControlBytes) {
    if (c.byte != b) continue;
    switch (c.meaning) {
      case ControlMeaning::kBreak: return BreakKey{};
      case ControlMeaning::kBackspace: return Key::Char(kBackspaceChar);
      case ControlMeaning::kEnter: return Key::Char(kEnterChar);
      case ControlMeaning::kCtrlAt: return Key::Extended(0x03);
    }
  }
  return Key::Char(b);
}

std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void InputDecoder::Feed(std::string_view bytes, Clock::time_point now,
                        std::vector<InputEvent>& out) {
  // Bytes after a pause of kEscTimeout belong to no earlier sequence.
  Flush(now, out);
  for (const char c : bytes) Decode(static_cast<unsigned char>(c), out);
  if (state_ != State::kGround) last_byte_ = now;
}

void InputDecoder::Flush(Clock::time_point now, std::vector<InputEvent>& out) {
  if (state_ != State::kGround && now - last_byte_ >= kEscTimeout) Finish(out);
}

std::optional<InputDecoder::Clock::time_point> InputDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_byte_ + kEscTimeout;
}

void InputDecoder::Reset() {
  state_ = State::kGround;
  pending_.clear();
  alt_ = false;
}

// Time ran out on what is pending: a lone Esc is the Esc key, and two are
// Alt+Esc; Esc and a letter that could have opened a sequence ("Esc O",
// "Esc P") is that letter with Alt; anything else was cut short and is
// dropped.
void InputDecoder::Finish(std::vector<InputEvent>& out) {
  if (state_ == State::kEsc) out.emplace_back(alt_ ? Key::Extended(scan::kEsc) : Key::Char(kEscChar));
  if ((state_ == State::kSs3 || state_ == State::kString) && pending_.size() == 2)
    if (const auto alt = AltWith(static_cast<unsigned char>(pending_[1]))) out.push_back(*alt);
  Reset();
}

// One step per state: each takes the byte, or gives it back (false) to be
// decoded as the start of a new event.
void InputDecoder::Decode(unsigned char b, std::vector<InputEvent>& out) {
  bool taken = false;
  switch (state_) {
    case State::kGround: break;
    case State::kEsc: taken = AfterEsc(b, out); break;
    case State::kCsi:
    case State::kSs3: taken = InSequence(b, out); break;
    case State::kUtf8: taken = InUtf8(b, out); break;
    case State::kString: taken = InString(b); break;
    case State::kStringEsc: taken = InStringEsc(b, out); break;
    case State::kDiscard: taken = InDiscard(b); break;
  }
  if (!taken) StartEvent(b, out);
}

bool InputDecoder::AfterEsc(unsigned char b, std::vector<InputEvent>& out) {
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::kCsi : State::kSs3;
    pending_.push_back(static_cast<char>(b));
    return true;
  }
  if (IsStringOpener(b) && !alt_) {
    state_ = State::kString;
    pending_.push_back(static_cast<char>(b));
    return true;
  }
  if (b == kEscChar) {
    // Esc Esc is Alt+Esc, or Alt with the sequence that follows; a
    // third Esc starts anew.
    if (alt_) out.emplace_back(Key::Extended(scan::kEsc));
    alt_ = !alt_;
    return true;
  }
  if (alt_) {  // Alt+Esc, and the byte on its own
    out.emplace_back(Key::Extended(scan::kEsc));
    Reset();
    return false;
  }
  if (const std::size_t length = Utf8Length(b); length != 0) {
    // Alt with a character beyond ASCII, once it is whole.
    state_ = State::kUtf8;
    alt_ = true;
    utf8_length_ = length;
    pending_.assign(1, static_cast<char>(b));
    return true;
  }
  if (const auto alt = AltWith(b)) out.push_back(*alt);
  Reset();
  return true;
}

bool InputDecoder::InSequence(unsigned char b, std::vector<InputEvent>& out) {
  const bool csi = state_ == State::kCsi;
  const std::string_view body = std::string_view(pending_).substr(2);
  // "Esc [ [" opens the Linux console's function keys.
  const bool console_open = csi && body.empty() && b == '[';
  // rxvt ends a numbered key with "$" when Shift is held.
  const bool rxvt_shift = csi && b == '$' && !body.empty() &&
                          body.find_first_not_of("0123456789") == std::string_view::npos;
  if (!console_open && !rxvt_shift && IsParameter(b)) {
    pending_.push_back(static_cast<char>(b));
    if (pending_.size() >= kMaxSequence) {
      state_ = State::kDiscard;
      pending_.clear();
    }
    return true;
  }
  if (console_open) {
    pending_.push_back('[');
    return true;
  }
  if (IsFinal(b) || rxvt_shift) {
    const char final = static_cast<char>(b);
    std::optional<InputEvent> event;
    if (csi) {
      event = ControlSequence(body, final);
    } else if (Parameters(body)) {  // "Esc O 5 A": modifiers, ignored
      if (const auto key = LookUpFinal(kSs3Keys, final)) event = *key;
    }
    if (event && alt_) event = AltOf(*event);
    if (event) out.push_back(*event);
    Reset();
    return true;
  }
  Reset();  // malformed: dropped; the byte is decoded on its own
  return false;
}

bool InputDecoder::InUtf8(unsigned char b, std::vector<InputEvent>& out) {
  if ((b & 0xC0) == 0x80) {
    pending_.push_back(static_cast<char>(b));
    if (pending_.size() == utf8_length_) {
      // An overlong form, a surrogate or a value beyond Unicode decodes
      // as U+FFFD, which has no CP437 form: it is dropped.
      std::size_t at = 0;
      if (const auto ch = UnicodeToCp437(DecodeUtf8(pending_, at))) {
        if (!alt_)
          out.emplace_back(Key::Char(*ch));
        else if (const auto alt = AltWith(*ch))
          out.push_back(*alt);
      }
      Reset();
    }
    return true;
  }
  Reset();
  return false;
}

bool InputDecoder::InString(unsigned char b) {
  // The string runs to BEL or to the string terminator "Esc \".
  if (b == kBell) {
    Reset();
    return true;
  }
  if (b == kEscChar) {
    state_ = State::kStringEsc;
    return true;
  }
  if (!IsControl(b)) {
    if (pending_.size() < kMaxSequence) pending_.push_back(static_cast<char>(b));
    return true;
  }
  Reset();
  return false;
}

bool InputDecoder::InStringEsc(unsigned char b, std::vector<InputEvent>& out) {
  Reset();
  if (b == '\\') return true;
  // Any other byte: the string was cut short; this Esc starts anew.
  state_ = State::kEsc;
  pending_.assign(1, static_cast<char>(kEscChar));
  Decode(b, out);
  return true;
}

bool InputDecoder::InDiscard(unsigned char b) {
  if (IsParameter(b)) return true;
  Reset();
  // The final byte ends the skipped sequence; anything else is decoded anew.
  return IsFinal(b);
}

// Ground: the byte starts a new event.
void InputDecoder::StartEvent(unsigned char b, std::vector<InputEvent>& out) {
  if (b == kEscChar) {
    state_ = State::kEsc;
    pending_.assign(1, static_cast<char>(kEscChar));
  } else if (IsControl(b)) {
    out.push_back(ControlKey(b));
  } else if (b < 0x80) {
    out.emplace_back(Key::Char(b));
  } else if (const std::size_t length = Utf8Length(b); length != 0) {
    state_ = State::kUtf8;
    utf8_length_ = length;
    pending_.assign(1, static_cast<char>(b));
  }
  // Anything else (a stray continuation byte, an invalid lead) is dropped.
}

}  // namespace tov
