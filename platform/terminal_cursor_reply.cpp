// Finding the cursor position answer in the input (see terminal_cursor_reply.h).
#include "platform/terminal_cursor_reply.h"

namespace tov {

namespace {

// The outcome of matching "\x1b[<digits>;<digits>R" at the start of s.
enum class Match { kNo, kPartial, kFull };

struct Parsed {
  Match match = Match::kNo;
  std::size_t length = 0;
  int row = 0;
  int col = 0;
};

// A number of at most four digits; the terminal has no more rows than that,
// and a longer run of digits is user input, not an answer.
constexpr int kMaxDigits = 4;

Parsed MatchReply(std::string_view s) {
  Parsed p;
  std::size_t i = 0;
  const auto at_end = [&] { return i >= s.size(); };
  if (s[i++] != '\x1b') return p;
  if (at_end()) return {Match::kPartial};
  if (s[i++] != '[') return p;
  int* numbers[] = {&p.row, &p.col};
  const char terminators[] = {';', 'R'};
  for (int k = 0; k < 2; ++k) {
    int digits = 0;
    while (!at_end() && s[i] >= '0' && s[i] <= '9') {
      if (++digits > kMaxDigits) return p;
      *numbers[k] = *numbers[k] * 10 + (s[i++] - '0');
    }
    if (at_end()) return {Match::kPartial};
    if (digits == 0 || s[i++] != terminators[k]) return p;
  }
  p.match = Match::kFull;
  p.length = i;
  return p;
}

}  // namespace

CursorReply FindCursorReply(std::string_view bytes) {
  CursorReply reply;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const Parsed p = MatchReply(bytes.substr(i));
    if (p.match == Match::kFull) {
      reply.position = std::make_pair(p.row, p.col);
      reply.other_bytes += bytes.substr(i + p.length);
      return reply;
    }
    if (p.match == Match::kPartial) {
      reply.incomplete = true;
      reply.other_bytes += bytes.substr(i);
      return reply;
    }
    reply.other_bytes += bytes[i];
  }
  return reply;
}

}  // namespace tov
