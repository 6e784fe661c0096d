/*
 * Splits a Telnet byte stream into events, one byte per Feed, and builds framed bytes for the
 * other direction. Feed leaves its results in members that later bytes overwrite, so the caller
 * must read them before feeding on.
 */
#include "platform/serial_port/telnet_parser.h"

namespace tov::telnet {

Event TelnetParser::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kData:
      if (byte == kIac) {
        state_ = State::kIac;
        return Event::kNone;
      }
      byte_ = byte;
      return Event::kData;
    case State::kIac:
      if (byte == kIac) {
        state_ = State::kData;
        byte_ = byte;
        return Event::kData;
      }
      if (byte == kSb) {
        state_ = State::kSbOption;
        return Event::kNone;
      }
      // The four verbs are contiguous, 251 to 254, and an option byte must follow.
      if (byte >= kWill && byte <= kDont) {
        state_ = State::kVerb;
        byte_ = byte;
        return Event::kNone;
      }
      state_ = State::kData;
      byte_ = byte;
      return Event::kCommand;
    case State::kVerb:
      state_ = State::kData;
      option_ = byte;
      return Event::kNegotiation;
    case State::kSbOption:
      // IAC SB IAC ...: no option; the IAC starts whatever follows.
      if (byte == kIac) {
        state_ = State::kIac;
        return Event::kNone;
      }
      option_ = byte;
      value_size_ = 0;
      value_length_ = 0;
      state_ = State::kSbValue;
      return Event::kNone;
    case State::kSbValue:
      if (byte == kIac) {
        // Held back until the next byte shows whether it is a doubled 0xFF or the end.
        state_ = State::kSbIac;
        return Event::kNone;
      }
      break;
    case State::kSbIac:
      if (byte == kSe) {
        state_ = State::kData;
        return Event::kSubnegotiation;
      }
      if (byte != kIac) {
        // Not a well-formed end: the subnegotiation is dropped and this byte
        // is read as the command after an IAC.
        state_ = State::kIac;
        // Recurses once at most, as kIac never calls Feed. After IAC SB 44 1 IAC, a WILL thus
        // leads to kVerb.
        return Feed(byte);
      }
      state_ = State::kSbValue;
      break;
  }
  // A value byte (kSbValue, or an undoubled 0xFF from kSbIac).
  if (++value_length_ > kMaxSubnegotiation) {
    // Reached on value byte 4097, which is itself dropped.
    state_ = State::kData;
    return Event::kOverlong;
  }
  // Bytes past the first 64 are counted but not kept.
  if (value_size_ < kMaxValue) value_[value_size_++] = byte;
  return Event::kNone;
}

void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  for (const std::uint8_t byte : data) {
    out.push_back(byte);
    // 1, 0xFF, 2 becomes 1, 0xFF, 0xFF, 2. As out may reallocate, data must not point into it.
    if (byte == kIac) out.push_back(kIac);
  }
}

void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {kIac, verb, option});
}

void AppendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          std::span<const std::uint8_t> value) {
  out.insert(out.end(), {kIac, kSb, option});
  AppendData(out, value);
  // Appended directly, since doubling this IAC would turn the end mark into a value byte.
  out.insert(out.end(), {kIac, kSe});
}

}  // namespace tov::telnet
