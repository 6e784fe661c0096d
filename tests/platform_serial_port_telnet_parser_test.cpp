// The Telnet parser as a table of byte streams and the events they give,
// each stream also fed in two parts split at every position; the bound of
// a subnegotiation; and the sending side's doubling of 0xFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/serial_port/telnet_parser.h"

namespace tov::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One event as text: "D41" data, "C241" command, "WILL 44" and the like,
// "SB 44: 65 00" a subnegotiation with its value.
std::string Describe(Event event, const TelnetParser& p) {
  char text[16];
  switch (event) {
    case Event::kData:
      std::snprintf(text, sizeof text, "D%02x", p.Byte());
      return text;
    case Event::kCommand:
      return "C" + std::to_string(p.Byte());
    case Event::kNegotiation: {
      static const char* const kVerbs[] = {"WILL", "WONT", "DO", "DONT"};
      return std::string(kVerbs[p.Byte() - kWill]) + " " + std::to_string(p.Option());
    }
    case Event::kSubnegotiation: {
      std::string s = "SB " + std::to_string(p.Option()) + ":";
      for (const std::uint8_t b : p.Value()) {
        std::snprintf(text, sizeof text, " %02x", b);
        s += text;
      }
      return s;
    }
    case Event::kOverlong:
      return "OVERLONG";
    case Event::kNone:
      break;
  }
  return {};
}

void FeedInto(TelnetParser& p, const Bytes& bytes, std::size_t from, std::size_t to,
              std::vector<std::string>& events) {
  for (std::size_t i = from; i < to; ++i) {
    const Event e = p.Feed(bytes[i]);
    if (e != Event::kNone) events.push_back(Describe(e, p));
  }
}

TEST(TelnetParser, GivesEachEventInStreamOrderWhereverTheStreamIsSplit) {
  const struct {
    const char* what;
    Bytes stream;
    std::vector<std::string> events;
  } cases[] = {
      {"data, among them the values a text mode would change", {0x00, 0x0D, 0x1A, 0x41},
       {"D00", "D0d", "D1a", "D41"}},
      {"a doubled 0xFF is one data byte", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, {"Dff", "Dff", "D41"}},
      {"a server's greeting",
       {0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C},
       {"WILL 1", "WILL 3", "DO 0", "WILL 44"}},
      {"agreement and a modem state",
       {0xFF, 0xFD, 0x2C, 0xFF, 0xFA, 0x2C, 0x6B, 0x88, 0xFF, 0xF0, 0xFF, 0xFE, 0x01},
       {"DO 44", "SB 44: 6b 88", "DONT 1"}},
      {"0xFF doubled inside a value (65535 baud)",
       {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0},
       {"SB 44: 65 00 00 ff ff"}},
      {"a line state between two data bytes stays between them",
       {0x41, 0xFF, 0xFA, 0x2C, 0x6A, 0x08, 0xFF, 0xF0, 0x42},
       {"D41", "SB 44: 6a 08", "D42"}},
      {"two-byte commands", {0xFF, 0xF1, 0x41, 0xFF, 0xF9}, {"C241", "D41", "C249"}},
      {"a subnegotiation without a value", {0xFF, 0xFA, 0x2C, 0xFF, 0xF0, 0x07},
       {"SB 44:", "D07"}},
      {"a subnegotiation cut short by another command",
       {0xFF, 0xFA, 0x2C, 0x6B, 0xFF, 0xFD, 0x03, 0x41}, {"DO 3", "D41"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      SCOPED_TRACE(split);
      TelnetParser p;
      std::vector<std::string> events;
      FeedInto(p, c.stream, 0, split, events);
      FeedInto(p, c.stream, split, c.stream.size(), events);
      EXPECT_EQ(events, c.events);
    }
  }
}

TEST(TelnetParser, CutsAnOverlongValueAndCarriesOn) {
  Bytes stream = {kIac, kSb, kOptionComPort};
  for (int i = 0; i < 100; ++i) stream.push_back(static_cast<std::uint8_t>('a'));
  stream.insert(stream.end(), {kIac, kSe, 0x42});
  TelnetParser p;
  std::vector<std::string> events;
  FeedInto(p, stream, 0, stream.size(), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "D42");
}

// A subnegotiation may run to its bound, with doubled 0xFF counted once;
// one value byte more is the peer's fault, reported once, and what follows
// is data again.
TEST(TelnetParser, ASubnegotiationPastItsBoundIsReportedOnce) {
  const std::size_t bound = TelnetParser::kMaxSubnegotiation;
  const struct {
    const char* what;
    std::size_t value_bytes;
    bool doubled;       // the value is 0xFF, sent doubled
    bool ended;         // IAC SE after the value
    std::size_t after;  // value bytes read as data after the report
  } cases[] = {
      {"at the bound", bound, false, true, 0},
      {"at the bound, doubled", bound, true, true, 0},
      {"one past it", bound + 1, false, false, 0},
      {"one past it, doubled", bound + 1, true, false, 0},
      {"far past it", 3 * bound, false, false, 2 * bound - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = {kIac, kSb, kOptionComPort};
    for (std::size_t i = 0; i < c.value_bytes; ++i) {
      stream.push_back(c.doubled ? kIac : 'a');
      if (c.doubled) stream.push_back(kIac);
    }
    if (c.ended) stream.insert(stream.end(), {kIac, kSe});
    stream.push_back(0x42);
    TelnetParser p;
    std::vector<std::string> events;
    FeedInto(p, stream, 0, stream.size(), events);
    // Of a value only its start is kept: only the event's kind counts.
    if (!events.empty() && events[0].starts_with("SB 44:")) events[0] = "SB 44:";
    std::vector<std::string> expected = {c.ended ? "SB 44:" : "OVERLONG"};
    expected.insert(expected.end(), c.after, "D61");
    expected.push_back("D42");
    EXPECT_EQ(events, expected);
  }
}

TEST(TelnetFraming, DoublesEvery0xFFInDataAndInValuesAndParsesBack) {
  Bytes out;
  const Bytes data = {0x00, 0x0D, 0x1A, 0xFF, 0xFF, 0x41};
  AppendData(out, data);
  EXPECT_EQ(out, (Bytes{0x00, 0x0D, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}));

  out.clear();
  const Bytes baud = {0x01, 0x00, 0x00, 0xFF, 0xFF};
  AppendSubnegotiation(out, kOptionComPort, baud);
  EXPECT_EQ(out, (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));

  // Every byte value comes back as itself.
  out.clear();
  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  AppendData(out, all);
  TelnetParser p;
  Bytes back;
  for (const std::uint8_t b : out)
    if (p.Feed(b) == Event::kData) back.push_back(p.Byte());
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace tov::telnet
