// Telnet framing for a remote serial port (RFC 854 framing, RFC 2217 option).
//
// TelnetParser is a byte-wise state machine for what a Telnet peer sends:
// it is fed one byte at a time and keeps its state from one read of the
// connection to the next, so a command split across reads is still one
// command. Each byte fed either completes one event or none:
//
//   kData            a data byte (IAC IAC is one data byte 0xFF)
//   kCommand         IAC and a command of two bytes (NOP, BRK, GA ...)
//   kNegotiation     IAC WILL|WONT|DO|DONT and the option
//   kSubnegotiation  IAC SB option value IAC SE; IAC IAC inside the value is
//                    one 0xFF. Values longer than kMaxValue are cut there.
//   kOverlong        a subnegotiation whose value runs past kMaxSubnegotiation
//                    bytes without its IAC SE: the peer has lost the framing
//                    (or never had it), and what follows cannot be told from
//                    data. The bytes after it are read as data again; the
//                    caller gives up on the peer.
//
// Because the events come out in the order of the stream, a message that
// sits between two data bytes (a line-state notification before the byte it
// concerns) is seen exactly there. IAC followed by anything other than IAC
// or SE inside a subnegotiation ends it unfinished; the command after that
// IAC is taken as a command of its own.
//
// AppendData and AppendSubnegotiation build what this side sends, with
// every 0xFF doubled, in data and in subnegotiation values alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tov::telnet {

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

enum class Event { kNone, kData, kCommand, kNegotiation, kSubnegotiation, kOverlong };

class TelnetParser {
 public:
  // The value kept of a subnegotiation, and the longest it may run.
  static constexpr std::size_t kMaxValue = 64;
  static constexpr std::size_t kMaxSubnegotiation = 4096;

  Event Feed(std::uint8_t byte);

  // kData: the byte. kCommand: the command. kNegotiation: WILL, WONT, DO or
  // DONT.
  std::uint8_t Byte() const { return byte_; }
  // kNegotiation and kSubnegotiation: the option.
  std::uint8_t Option() const { return option_; }
  // kSubnegotiation: the bytes after the option, 0xFF undoubled.
  std::span<const std::uint8_t> Value() const { return {value_.data(), value_size_}; }

 private:
  enum class State { kData, kIac, kVerb, kSbOption, kSbValue, kSbIac };
  // One function per state. Enter: on, no event; Give: an event, to data.
  Event InData(std::uint8_t byte);
  Event AfterIac(std::uint8_t byte);
  Event AfterVerb(std::uint8_t byte);
  Event AfterSb(std::uint8_t byte);
  Event InValue(std::uint8_t byte);
  Event AfterValueIac(std::uint8_t byte);
  Event Enter(State state);
  Event Give(Event event, std::uint8_t byte);
  State state_ = State::kData;
  std::uint8_t byte_ = 0;
  std::uint8_t option_ = 0;
  std::array<std::uint8_t, kMaxValue> value_{};
  std::size_t value_size_ = 0;
  std::size_t value_length_ = 0;  // of the whole value, kept or not
};

// Appends data bytes, each 0xFF doubled.
void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
// Appends IAC verb option.
void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// Appends IAC SB option value IAC SE, 0xFF in the value doubled.
void AppendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          std::span<const std::uint8_t> value);

}  // namespace tov::telnet
