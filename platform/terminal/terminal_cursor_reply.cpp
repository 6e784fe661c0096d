// Finding the cursor position answer in the input (see terminal_cursor_reply.h).
#include "platform/terminal/terminal_cursor_reply.h"

#include <string>

namespace tov {

namespace {

// A number of at most four digits; the terminal has no more rows than that,
// and a longer run of digits is user input, not an answer.
constexpr int kMaxDigits = 4;

struct Answer {
  std::size_t length = 0;
  int row = 0;
  int col = 0;
};

// A complete "\x1b[<digits>;<digits>R" at the start of s.
std::optional<Answer> MatchReply(std::string_view s) {
  if (!s.starts_with("\x1b[")) return std::nullopt;
  std::size_t i = 2;
  int numbers[2] = {0, 0};
  constexpr char kTerminators[2] = {';', 'R'};
  for (int k = 0; k < 2; ++k) {
    int digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (++digits > kMaxDigits) return std::nullopt;
      numbers[k] = numbers[k] * 10 + (s[i] - '0');
    }
    if (digits == 0 || i >= s.size() || s[i] != kTerminators[k]) return std::nullopt;
    ++i;
  }
  return Answer{i, numbers[0], numbers[1]};
}

// A complete "\x1b[?<mode>;<digit>$y" at the start of s: its length and value.
std::optional<std::pair<std::size_t, int>> MatchModeReply(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return std::nullopt;
  const std::size_t i = prefix.size();
  if (s.size() < i + 3 || s[i] < '0' || s[i] > '9' || s.substr(i + 1, 2) != "$y") return std::nullopt;
  return std::make_pair(i + 3, s[i] - '0');
}

}  // namespace

ModeReply FindModeReply(std::string_view bytes, int mode) {
  const std::string prefix = "\x1b[?" + std::to_string(mode) + ";";
  ModeReply reply;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (const auto answer = MatchModeReply(bytes.substr(i), prefix)) {
      reply.value = answer->second;
      reply.other_bytes += bytes.substr(i + answer->first);
      return reply;
    }
    reply.other_bytes += bytes[i];
  }
  return reply;
}

CursorReply FindCursorReply(std::string_view bytes) {
  CursorReply reply;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (const auto answer = MatchReply(bytes.substr(i))) {
      reply.position = std::make_pair(answer->row, answer->col);
      reply.other_bytes += bytes.substr(i + answer->length);
      return reply;
    }
    reply.other_bytes += bytes[i];
  }
  return reply;
}

}  // namespace tov
