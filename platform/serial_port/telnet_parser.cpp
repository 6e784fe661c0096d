#include "platform/serial_port/telnet_parser.h"

namespace tov::telnet {

Event TelnetParser::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kData: return InData(byte);
    case State::kIac: return AfterIac(byte);
    case State::kVerb: return AfterVerb(byte);
    case State::kSbOption: return AfterSb(byte);
    case State::kSbValue: return byte == kIac ? Enter(State::kSbIac) : InValue(byte);
    case State::kSbIac: return AfterValueIac(byte);
  }
  return Event::kNone;
}

Event TelnetParser::Enter(State state) {
  state_ = state;
  return Event::kNone;
}

Event TelnetParser::Give(Event event, std::uint8_t byte) {
  state_ = State::kData;
  byte_ = byte;
  return event;
}

Event TelnetParser::InData(std::uint8_t byte) {
  return byte == kIac ? Enter(State::kIac) : Give(Event::kData, byte);
}

Event TelnetParser::AfterIac(std::uint8_t byte) {
  if (byte == kIac) return Give(Event::kData, byte);
  if (byte == kSb) return Enter(State::kSbOption);
  if (byte < kWill || byte > kDont) return Give(Event::kCommand, byte);
  byte_ = byte;
  return Enter(State::kVerb);
}

Event TelnetParser::AfterVerb(std::uint8_t byte) {
  option_ = byte;
  return Give(Event::kNegotiation, byte_);
}

Event TelnetParser::AfterSb(std::uint8_t byte) {
  // IAC SB IAC ...: no option; the IAC starts whatever follows.
  if (byte == kIac) return Enter(State::kIac);
  option_ = byte;
  value_size_ = value_length_ = 0;
  return Enter(State::kSbValue);
}

Event TelnetParser::AfterValueIac(std::uint8_t byte) {
  if (byte == kSe) return Give(Event::kSubnegotiation, byte_);
  // IAC IAC is one 0xFF of the value; anything else drops the value
  // unfinished and is read as the command after an IAC.
  return byte == kIac ? InValue(byte) : AfterIac(byte);
}

Event TelnetParser::InValue(std::uint8_t byte) {
  state_ = State::kSbValue;
  if (++value_length_ > kMaxSubnegotiation) return Give(Event::kOverlong, byte_);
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
