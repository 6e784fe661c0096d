// The input decoder, fed byte sequences as a terminal sends them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"
#include "platform/text_mode/keys.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = InputDecoder::Clock;
using Events = std::vector<InputEvent>;

// Feeds terminal byte sequences to the input decoder and compares the keys, mouse events and
// reports that come out. Tables of cases go through Decode, which runs a fresh decoder over the
// bytes and then flushes it; each row is tried whole and byte by byte. The later tests drive a
// decoder by hand, because they depend on the times given to Feed and Flush. Time here is a value
// passed in, counted from one fixed start, so no test sleeps or depends on the machine's speed.
// Events are appended to a vector that the caller owns.
const Clock::time_point kStart = Clock::time_point{} + 1h;

// Takes an int so that CP437 codes above 0x7F, such as 0xE1, can be written without a cast.
InputEvent Ch(int c) { return Key::Char(static_cast<std::uint8_t>(c)); }
InputEvent Ext(std::uint8_t scan_code) { return Key::Extended(scan_code); }
// Row comes before column here, but the terminal sends the column first: "\x1b[<0;10;5M" is
// expected as Mouse(kPress, 5, 10).
InputEvent Mouse(MouseEvent::Action action, int row, int col) {
  return MouseEvent{action, row, col};
}
// Valid for F1 to F10, whose scan codes follow one another: Fn(1) is 0x3B and Fn(10) is 0x44. F11
// and F12 lie outside that run (F12 is 0x86), so the tables name them directly.
constexpr std::uint8_t Fn(int n) { return static_cast<std::uint8_t>(scan::kF1 + n - 1); }
// Must stay above the tables: they copy it while they are initialised, and objects in one source
// file are initialised in the order of their definitions.
const InputEvent kEscKey = Ch(27);
constexpr auto kPress = MouseEvent::Action::kPress;
constexpr auto kDrag = MouseEvent::Action::kDrag;
constexpr auto kRelease = MouseEvent::Action::kRelease;

// Feeds the bytes at one instant, whole or one byte per Feed call, then
// lets the Esc time-out pass.
Events Decode(const std::string& bytes, bool byte_by_byte) {
  InputDecoder decoder;
  Events out;
  if (byte_by_byte) {
    // A string of length one built from the char keeps a NUL byte, which the Ctrl+@ case needs; a
    // C string would end before it. All bytes carry the same time, so the split alone cannot
    // trigger the time-out.
    for (const char c : bytes) decoder.Feed(std::string(1, c), kStart, out);
  } else {
    decoder.Feed(bytes, kStart, out);
  }
  // One second is well past the Esc time, so whatever still waits is settled here: a lone Esc
  // becomes the Esc key, Esc O becomes Alt+O, and Esc [ yields nothing.
  decoder.Flush(kStart + 1s, out);
  // An expectation rather than an assertion, since an assertion that returns early cannot be used
  // in a function that returns a value.
  EXPECT_FALSE(decoder.Deadline()) << "still pending after the time-out";
  return out;
}

struct Case {
  const char* what;
  // A std::string, not a C string, because one case holds a NUL byte and another is put together
  // at run time.
  std::string bytes;
  // In order and complete: an event too many fails the case just as a missing one does. An empty
  // list means that the bytes must yield nothing.
  Events expected;
};

// Many rows end in an ordinary character such as x or a, which shows that the decoder has left the
// sequence and lost nothing after it. Literals like "\x80" "a" are split because a hex escape
// would otherwise swallow the a as another digit. In the mouse rows 32 is added to the button for
// motion and 16 for Ctrl, so 32 is a left drag and 35 is motion with no button. The overlong rows
// would give A if decoded carelessly: C1 81 is 1 * 64 + 1 = 0x41.
const std::vector<Case> kCases = {
    // Characters and control bytes.
    {"digit", "7", {Ch('7')}},
    {"capital", "A", {Ch('A')}},
    {"DEL is Backspace", "\x7f", {Ch(8)}},
    {"BS is Backspace", "\x08", {Ch(8)}},
    {"CR is Enter", "\r", {Ch(13)}},
    {"keypad Enter", "\x1bOM", {Ch(13)}},
    {"Tab", "\t", {Ch(9)}},
    {"Ctrl+C is the break key", "\x03", {BreakKey{}}},
    {"Ctrl+A is its code", "\x01", {Ch(1)}},
    {"Ctrl+@ is the PC's 0x0300", std::string(1, '\0'), {Ext(0x03)}},
    {"lone Esc", "\x1b", {kEscKey}},
    // Cursor keys: xterm normal and application mode, modifiers, rxvt.
    {"Up", "\x1b[A", {Ext(scan::kUp)}},
    {"Down", "\x1b[B", {Ext(scan::kDown)}},
    {"Right", "\x1b[C", {Ext(scan::kRight)}},
    {"Left", "\x1b[D", {Ext(scan::kLeft)}},
    {"Up, application mode", "\x1bOA", {Ext(scan::kUp)}},
    {"Left, application mode", "\x1bOD", {Ext(scan::kLeft)}},
    {"Ctrl+Up is Up", "\x1b[1;5A", {Ext(scan::kUp)}},
    {"rxvt Shift+Up is Up", "\x1b[a", {Ext(scan::kUp)}},
    {"rxvt Ctrl+Right is Right", "\x1bOc", {Ext(scan::kRight)}},
    {"Home xterm", "\x1b[H", {Ext(scan::kHome)}},
    {"End xterm", "\x1b[F", {Ext(scan::kEnd)}},
    {"Home application", "\x1bOH", {Ext(scan::kHome)}},
    {"End application", "\x1bOF", {Ext(scan::kEnd)}},
    {"Home VT220", "\x1b[1~", {Ext(scan::kHome)}},
    {"End VT220", "\x1b[4~", {Ext(scan::kEnd)}},
    {"Home rxvt", "\x1b[7~", {Ext(scan::kHome)}},
    {"End rxvt", "\x1b[8~", {Ext(scan::kEnd)}},
    {"Insert", "\x1b[2~", {Ext(scan::kInsert)}},
    {"Delete", "\x1b[3~", {Ext(scan::kDelete)}},
    {"Page Up", "\x1b[5~", {Ext(scan::kPageUp)}},
    {"Page Down", "\x1b[6~", {Ext(scan::kPageDown)}},
    {"Ctrl+Page Up is Page Up", "\x1b[5;5~", {Ext(scan::kPageUp)}},
    {"rxvt Shift+Delete is Delete", "\x1b[3$", {Ext(scan::kDelete)}},
    {"rxvt Ctrl+Insert is Insert", "\x1b[2^", {Ext(scan::kInsert)}},
    {"Shift+Tab", "\x1b[Z", {Ext(scan::kShiftTab)}},
    // Function keys in every form.
    {"F1-F4 VT100", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(Fn(1)), Ext(Fn(2)), Ext(Fn(3)), Ext(Fn(4))}},
    {"F1 with Shift", "\x1b[1;2P", {Ext(Fn(1))}},
    {"F1-F5 VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {Ext(Fn(1)), Ext(Fn(2)), Ext(Fn(3)), Ext(Fn(4)), Ext(Fn(5))}},
    {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {Ext(Fn(6)), Ext(Fn(7)), Ext(Fn(8)), Ext(Fn(9)), Ext(Fn(10))}},
    {"F11 F12", "\x1b[23~\x1b[24~", {Ext(scan::kF11), Ext(scan::kF12)}},
    {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {Ext(Fn(1)), Ext(Fn(2)), Ext(Fn(3)), Ext(Fn(4)), Ext(Fn(5))}},
    // The mouse: left button only.
    {"left press", "\x1b[<0;10;5M", {Mouse(kPress, 5, 10)}},
    {"left drag", "\x1b[<32;11;5M", {Mouse(kDrag, 5, 11)}},
    {"left release", "\x1b[<0;11;6m", {Mouse(kRelease, 6, 11)}},
    {"left press with Ctrl", "\x1b[<16;80;25M", {Mouse(kPress, 25, 80)}},
    {"right button dropped", "\x1b[<2;1;1M\x1b[<2;1;1m", {}},
    {"middle button dropped", "\x1b[<1;1;1M", {}},
    {"wheel dropped", "\x1b[<64;1;1M\x1b[<65;1;1M", {}},
    {"motion without button dropped", "\x1b[<35;3;3M", {}},
    {"mouse without position dropped", "\x1b[<0;1M", {}},
    // The terminal's answers to a cursor position and a mode request.
    {"cursor report", "\x1b[12;40R", {CursorReport{12, 40}}},
    {"mode reports among keys", "a\x1b[?1049;2$y\x1b[?69;0$yb",
     {Ch('a'), ModeReport{1049, 2}, ModeReport{69, 0}, Ch('b')}},
    {"mode report without its value dropped", "\x1b[?69$ya", {Ch('a')}},
    // UTF-8.
    {"a umlaut", "\xc3\xa4", {Ch(0x84)}},
    {"sharp s", "\xc3\x9f", {Ch(0xE1)}},
    {"box line", "\xe2\x94\x80", {Ch(0xC4)}},
    {"euro sign has no CP437 form", "\xe2\x82\xac" "a", {Ch('a')}},
    {"emoji has no CP437 form", "\xf0\x9f\x98\x80" "a", {Ch('a')}},
    {"overlong form dropped", "\xc1\x81" "a", {Ch('a')}},
    {"three-byte overlong A dropped", "\xe0\x81\x81" "a", {Ch('a')}},
    {"surrogate dropped", "\xed\xa0\x80" "a", {Ch('a')}},
    {"beyond U+10FFFF dropped", "\xf4\x90\x80\x80" "a", {Ch('a')}},
    {"stray continuation dropped", "\x80" "a", {Ch('a')}},
    {"cut short UTF-8 dropped", "\xc3" "a", {Ch('a')}},
    // Unknown and malformed sequences never leak their bytes.
    {"unknown numbered key", "\x1b[99~x", {Ch('x')}},
    {"device attributes answer", "\x1b[?1;2cx", {Ch('x')}},
    {"focus report", "\x1b[I\x1b[O", {}},
    {"keypad centre", "\x1b[E", {}},
    {"sub-parameters", "\x1b[1:2Ax", {Ch('x')}},
    {"over-long sequence", "\x1b[" + std::string(100, '1') + "~z", {Ch('z')}},
    {"bracketed paste keeps the text", "\x1b[200~12\x1b[201~", {Ch('1'), Ch('2')}},
    {"Ctrl+C inside a sequence", "\x1b[1\x03", {BreakKey{}}},
    {"Esc inside a sequence", "\x1b[1\x1b[B", {Ext(scan::kDown)}},
    {"byte above 0x7F inside a sequence", "\x1b[1\xc3\xa4", {Ch(0x84)}},
    {"Esc O cut short is Alt+O", "\x1bO", {Ext(0x18)}},
    {"Esc [ cut short dropped", "\x1b[", {}},
    {"Esc P cut short is Alt+P", "\x1bP", {Ext(0x19)}},
    {"colour answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07x", {Ch('x')}},
    {"colour answer ended by ST", "\x1b]11;rgb:0/0/0\x1b\\x", {Ch('x')}},
    {"DCS answer", "\x1bP1$r0m\x1b\\x", {Ch('x')}},
    {"string cut short by a key sequence", "\x1b]0;t\x1b[A", {Ext(scan::kUp)}},
    {"Ctrl+C inside a string", "\x1b]0;t\x03", {BreakKey{}}},
    {"keys around a sequence", "1\x1b[A2", {Ch('1'), Ext(scan::kUp), Ch('2')}},
};

TEST(InputDecoderTest, DecodesEachByteSequenceWholeAndSplitAcrossFeeds) {
  // Both ways share one expected list, so where a read happens to split a sequence must not change
  // the result. The name in the message tells which row failed, and the loop goes on to the rest.
  for (const Case& c : kCases) {
    EXPECT_EQ(Decode(c.bytes, false), c.expected) << c.what << " (whole)";
    EXPECT_EQ(Decode(c.bytes, true), c.expected) << c.what << " (byte by byte)";
  }
}

// What the event loop sees: KeyText and the BIOS key word.
// Alt as terminals send it: an Esc before the key, within the Esc time.
// On the PC an Alt key never has a character code: the send pane and the
// dialog ignore it, and none of them is the Esc key.
const std::vector<Case> kAltCases = {
    {"Alt+A", "\x1b" "a", {Ext(0x1E)}},
    {"Alt+Shift+A", "\x1b" "A", {Ext(0x1E)}},
    {"Alt+1", "\x1b" "1", {Ext(0x78)}},
    {"Alt+0", "\x1b" "0", {Ext(0x81)}},
    {"Alt+minus", "\x1b-", {Ext(0x82)}},
    {"Alt+Backspace (DEL)", "\x1b\x7f", {Ext(scan::kBackspace)}},
    {"Alt+Backspace (BS)", "\x1b\x08", {Ext(scan::kBackspace)}},
    {"Alt+Enter", "\x1b\r", {Ext(scan::kEnter)}},
    {"Alt+Tab", "\x1b\t", {Ext(0xA5)}},
    {"Alt+Esc", "\x1b\x1b", {Ext(scan::kEsc)}},
    {"Alt+Esc twice", "\x1b\x1b\x1b\x1b", {Ext(scan::kEsc), Ext(scan::kEsc)}},
    {"Alt+Esc, then a lone Esc", "\x1b\x1b\x1b", {Ext(scan::kEsc), kEscKey}},
    {"Alt+Esc, then a key", "\x1b\x1b" "7", {Ext(scan::kEsc), Ch('7')}},
    {"Alt+sharp s", "\x1b\xc3\x9f", {Ext(0x82)}},
    {"Alt+a umlaut gives no key", "\x1b\xc3\xa4" "7", {Ch('7')}},
    {"Alt+euro sign gives no key", "\x1b\xe2\x82\xac" "7", {Ch('7')}},
    {"Alt+dot gives no key", "\x1b.x", {Ch('x')}},
    {"Alt+Ctrl+C gives no key", "\x1b\x03" "7", {Ch('7')}},
    {"Alt+Ctrl+A gives no key", "\x1b\x01" "7", {Ch('7')}},
    {"Alt+Up is Up", "\x1b\x1b[A", {Ext(scan::kUp)}},
    {"Alt+F1 is F1", "\x1b\x1bOP", {Ext(Fn(1))}},
    {"Alt+keypad Enter", "\x1b\x1bOM", {Ext(scan::kEnter)}},
    {"Alt+Enter then Enter", "\x1b\r\r", {Ext(scan::kEnter), Ch(13)}},
};

// Esc bytes pair up from the left: three of them are Alt+Esc and then a lone Esc that the flush
// releases. After two, the decoder still has to wait, since a following [A turns them into Alt+Up,
// reported as plain Up. A key without an Alt code is swallowed together with its Esc, so neither
// an Esc nor the bare character appears.
TEST(InputDecoderTest, AltKeysHaveNoCharacterAndAreNeverTheEscKey) {
  for (const Case& c : kAltCases) {
    EXPECT_EQ(Decode(c.bytes, false), c.expected) << c.what << " (whole)";
    EXPECT_EQ(Decode(c.bytes, true), c.expected) << c.what << " (byte by byte)";
  }
}

TEST(InputDecoderTest, KeysCarryTheirTextAndBiosKeyWord) {
  struct KeyCase {
    std::string bytes;
    std::string text;
    // High byte scan code, low byte character: 0x1E61 is scan code 0x1E with 'a' (0x61). The rows
    // for # and a umlaut have 0 as their scan code. Extended keys have 0 as the character, so F1
    // is 0x3B00, and their text is two bytes, NUL and then the scan code.
    std::uint16_t code;
  };
  const std::vector<KeyCase> cases = {
      {"\r", "\r", kKeyEnter},
      {"\x1bOM", "\r", kKeyEnter},
      {"\x1b", "\x1b", kKeyEsc},
      {"\t", "\t", kKeyTab},
      {"\x7f", "\b", 0x0E08},
      {"a", "a", 0x1E61},
      {"5", "5", 0x0635},
      {"#", "#", 0x0023},
      {"\xc3\xa4", "\x84", 0x0084},
      {"\x1bOP", std::string{'\0', '\x3b'}, 0x3B00},
      {"\x1b[24~", std::string{'\0', '\x86'}, 0x8600},
      {"\x1b[3~", std::string{'\0', '\x53'}, 0x5300},
      {"\x1b\r", std::string{'\0', '\x1c'}, 0x1C00},
      {"\x1b\x1b", std::string{'\0', '\x01'}, 0x0100},
  };
  for (const KeyCase& c : cases) {
    const Events events = Decode(c.bytes, false);
    // Stops the test before events[0] is touched if nothing was decoded, and also rules out a
    // second event.
    ASSERT_EQ(events.size(), 1u) << c.bytes;
    // Gives null when the event holds something other than a key, such as a mouse event, hence the
    // check before it is used.
    const Key* key = std::get_if<Key>(&events[0]);
    ASSERT_NE(key, nullptr) << c.bytes;
    EXPECT_EQ(key->text, c.text) << c.bytes;
    EXPECT_EQ(key->code, c.code) << c.bytes;
  }
}

TEST(InputDecoderTest, LoneEscIsTheEscKeyOnlyAfterTheTimeOut) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b", kStart, out);
  // Esc alone is ambiguous: it may be the key itself or the start of a sequence or an Alt key, so
  // it is held back.
  EXPECT_TRUE(out.empty());
  // Must be an assertion, because the next line dereferences the optional.
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), kStart + InputDecoder::kEscTimeout);

  // 24 and 26 ms lie either side of the 25 ms limit; what happens at exactly 25 ms is left open.
  decoder.Flush(kStart + 24ms, out);
  EXPECT_TRUE(out.empty()) << "Esc reported before 25 ms";
  decoder.Flush(kStart + 26ms, out);
  EXPECT_EQ(out, Events{kEscKey});
  // Once the key is out nothing waits, so an event loop has no time-out left to wake up for.
  EXPECT_FALSE(decoder.Deadline());
}

TEST(InputDecoderTest, BytesWithinTheTimeOutContinueTheSequenceLaterOnesDoNot) {
  {
    InputDecoder decoder;
    Events out;
    decoder.Feed("\x1b", kStart, out);
    // One millisecond inside the limit, so the three bytes still make one Up key.
    decoder.Feed("[A", kStart + 24ms, out);
    EXPECT_EQ(out, Events{Ext(scan::kUp)});
  }
  {
    // No Flush ran in between: the late bytes still end the Esc first.
    InputDecoder decoder;
    Events out;
    decoder.Feed("\x1b", kStart, out);
    // Feed has to compare its own time with the waiting Esc before it takes the new bytes.
    // Otherwise a late [A would join the Esc and come out as Up.
    decoder.Feed("[A", kStart + 26ms, out);
    EXPECT_EQ(out, (Events{kEscKey, Ch('['), Ch('A')}));
  }
  {
    // Esc, then Enter or Esc after the time-out: two keys, not Alt.
    InputDecoder decoder;
    Events out;
    decoder.Feed("\x1b", kStart, out);
    decoder.Feed("\r", kStart + 30ms, out);
    decoder.Feed("\x1b", kStart + 60ms, out);
    decoder.Feed("\x1b", kStart + 90ms, out);
    // Each byte comes 30 ms after the one before, so each Feed first releases an Esc that is
    // waiting. The last Esc has no byte after it and needs this flush.
    decoder.Flush(kStart + 120ms, out);
    EXPECT_EQ(out, (Events{kEscKey, Ch(13), kEscKey, kEscKey}));
  }
  {
    // The time-out counts from the last byte, not the first.
    InputDecoder decoder;
    Events out;
    decoder.Feed("\x1b[", kStart, out);
    decoder.Feed("1;5", kStart + 20ms, out);
    // 40 ms is past the limit counted from the first byte but only 20 ms after the second feed,
    // whose deadline is 45 ms. Nothing may be dropped yet.
    decoder.Flush(kStart + 40ms, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(*decoder.Deadline(), kStart + 20ms + InputDecoder::kEscTimeout);
    // Completes "\x1b[1;5A", Ctrl+Up, which is reported as plain Up.
    decoder.Feed("A", kStart + 40ms, out);
    EXPECT_EQ(out, Events{Ext(scan::kUp)});
    EXPECT_FALSE(decoder.Deadline());
  }
}

TEST(InputDecoderTest, SequenceCutShortIsDroppedAtTheTimeOut) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[1;", kStart, out);
  // Unlike a lone Esc, an unfinished sequence gives no key when its time is up; its bytes are
  // discarded.
  decoder.Flush(kStart + 26ms, out);
  decoder.Feed("5A", kStart + 30ms, out);
  // The decoder is back at its start state, so the late rest of the sequence is read as two typed
  // characters.
  EXPECT_EQ(out, (Events{Ch('5'), Ch('A')}));
}

TEST(InputDecoderTest, NothingPendingHasNoDeadline) {
  InputDecoder decoder;
  Events out;
  EXPECT_FALSE(decoder.Deadline());
  // Plain characters and a finished sequence are reported within Feed itself, so they leave no
  // deadline behind.
  decoder.Feed("ab\x1b[A", kStart, out);
  EXPECT_FALSE(decoder.Deadline());
  // 0xC3 opens a two-byte character, so the decoder has to wait for the second byte under a
  // deadline, as it does after an Esc.
  decoder.Feed("\xc3", kStart, out);
  EXPECT_TRUE(decoder.Deadline()) << "half a UTF-8 character waits too";
}

}  // namespace
}  // namespace tov
