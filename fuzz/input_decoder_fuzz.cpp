// The terminal input decoder on any bytes. Properties:
// - input split into pieces (arriving at the same moment) decodes as the
//   whole does, events and pending state alike;
// - every event is well formed: a key is one character or code 0 and a
//   scan code; a mouse event lies on the screen's 1-based grid;
// - once the Esc time-out has passed, nothing is pending.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/terminal/input_decoder.h"

using tov::InputDecoder;
using tov::InputEvent;
using tov::fuzz::Check;

namespace {

std::vector<InputEvent> Decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
                               InputDecoder::Clock::time_point now) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    decoder.Feed(bytes.substr(from, cut - from), now, events);
    from = cut;
  }
  decoder.Feed(bytes.substr(from), now, events);
  const auto later = now + InputDecoder::kEscTimeout;
  decoder.Flush(later, events);
  Check(!decoder.Deadline(), "nothing is pending once the time-out has passed");
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte says where to cut the rest: every (n + 1)th byte.
  const std::size_t step = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::size_t> cuts;
  for (std::size_t at = step; at < bytes.size(); at += step) cuts.push_back(at);

  const auto now = InputDecoder::Clock::time_point{} + std::chrono::hours(1);
  const std::vector<InputEvent> whole = Decode(bytes, {}, now);
  Check(Decode(bytes, cuts, now) == whole, "split input decodes as the whole input");

  for (const InputEvent& event : whole) {
    if (const auto* key = std::get_if<tov::Key>(&event)) {
      const bool character = key->text.size() == 1;
      const bool extended = key->text.size() == 2 && key->text[0] == 0;
      Check(character || extended, "a key is one character or code 0 and a scan code");
    } else if (const auto* mouse = std::get_if<tov::MouseEvent>(&event)) {
      Check(mouse->row >= 1 && mouse->col >= 1, "a mouse event lies on the screen's grid");
    }
  }
  return 0;
}
