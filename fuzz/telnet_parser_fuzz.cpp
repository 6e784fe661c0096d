// The Telnet parser on any bytes from a peer. Properties:
// - the stream fed in two parts, the parser copied between them, gives the
//   events the whole stream gives (its state is all in the parser);
// - the data out is the stream with IAC IAC collapsed and the commands,
//   negotiations and subnegotiations taken out, as a reading of the
//   grammar written out here on its own says;
// - the subnegotiation bound holds: a value kept is at most kMaxValue
//   bytes, and a subnegotiation is reported as overlong exactly when its
//   value runs past kMaxSubnegotiation bytes;
// - data framed by AppendData parses back to itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/serial_port/telnet_parser.h"

namespace telnet = tov::telnet;
using telnet::Event;
using telnet::TelnetParser;
using tov::fuzz::Check;

namespace {

struct Outcome {
  std::vector<std::uint8_t> data;
  std::vector<std::vector<std::uint8_t>> values;  // of each subnegotiation
  std::size_t overlong = 0;
  bool operator==(const Outcome&) const = default;
};

void Feed(TelnetParser& parser, std::span<const std::uint8_t> bytes, Outcome& out) {
  for (const std::uint8_t byte : bytes) {
    switch (parser.Feed(byte)) {
      case Event::kData:
        out.data.push_back(parser.Byte());
        break;
      case Event::kSubnegotiation: {
        const auto value = parser.Value();
        Check(value.size() <= TelnetParser::kMaxValue, "a value kept is within kMaxValue");
        out.values.emplace_back(value.begin(), value.end());
        break;
      }
      case Event::kOverlong:
        ++out.overlong;
        break;
      case Event::kCommand:
      case Event::kNegotiation:
      case Event::kNone:
        break;
    }
  }
}

// The grammar read over the whole stream at once: the data bytes, and how
// many subnegotiations ran past the bound.
Outcome Reference(std::span<const std::uint8_t> s) {
  Outcome out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // At an IAC: what it starts, from s[i] on (the byte after the IAC).
  while (i < n) {
    if (s[i] != telnet::kIac) {
      out.data.push_back(s[i++]);
      continue;
    }
    ++i;  // the IAC
    if (i >= n) break;
    const std::uint8_t verb = s[i++];
    if (verb == telnet::kIac) {
      out.data.push_back(telnet::kIac);
    } else if (verb >= telnet::kWill && verb <= telnet::kDont) {
      ++i;  // the option
    } else if (verb == telnet::kSb) {
      // IAC SB IAC: no option; that IAC starts what follows.
      if (i >= n || s[i] == telnet::kIac) continue;
      ++i;  // the option
      std::vector<std::uint8_t> value;
      std::size_t length = 0;
      bool over = false;
      for (;;) {
        if (i >= n) break;
        std::uint8_t byte = s[i];
        if (byte == telnet::kIac) {
          if (i + 1 >= n) {
            i = n;
            break;
          }
          if (s[i + 1] == telnet::kSe) {
            i += 2;
            out.values.push_back(value);
            break;
          }
          if (s[i + 1] != telnet::kIac) break;  // ends unfinished: s[i] is an IAC again
          ++i;                                  // a doubled 0xFF: one value byte
        }
        ++i;
        if (++length > TelnetParser::kMaxSubnegotiation) {
          over = true;
          break;
        }
        if (value.size() < TelnetParser::kMaxValue) value.push_back(byte);
      }
      if (over) ++out.overlong;
    }
    // Any other verb is a two-byte command, already taken.
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  TelnetParser whole_parser;
  Outcome whole;
  Feed(whole_parser, stream, whole);

  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  TelnetParser first;
  Outcome split;
  Feed(first, stream.first(cut), split);
  TelnetParser second = first;
  Feed(second, stream.subspan(cut), split);
  Check(split == whole, "a stream split anywhere gives what the whole gives");

  Check(whole == Reference(stream), "the events follow the grammar");

  std::vector<std::uint8_t> framed;
  telnet::AppendData(framed, stream);
  TelnetParser back_parser;
  Outcome back;
  Feed(back_parser, framed, back);
  Check(back.data == std::vector<std::uint8_t>(stream.begin(), stream.end()) &&
            back.values.empty() && back.overlong == 0,
        "framed data parses back to itself");
  return 0;
}
