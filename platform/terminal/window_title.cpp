/*
 * Builds the byte strings that set and restore a terminal's title: TitleSupportFrom picks the
 * sequences, and the other two return bytes for the caller to send.
 */
#include "platform/terminal/window_title.h"

#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr std::string_view kPushTitles = "\x1b[22;0t";
constexpr std::string_view kPopTitles = "\x1b[23;0t";
constexpr std::string_view kOscTitleStart = "\x1b]0;";
constexpr std::string_view kOscTitleEnd = "\x07";
constexpr std::string_view kOsc = "\x1b]";

}  // namespace

TitleSupport TitleSupportFrom(bool xterm_titles, const char* tsl, const char* fsl) {
  const std::string_view status_line = tsl != nullptr ? tsl : "";
  // Both strings are needed, as a title opened by tsl runs on until fsl ends it; otherwise the XT
  // flag decides.
  if (status_line.starts_with(kOsc) && fsl != nullptr && *fsl != '\0')
    return {true, std::string(status_line), fsl};
  if (xterm_titles) return {true, std::string(kOscTitleStart), std::string(kOscTitleEnd)};
  return {};
}

std::string TitleSetBytes(const TitleSupport& support, std::string_view utf8_title) {
  if (!support.supported || utf8_title.empty()) return {};
  // The push goes first, so that the stack holds the user's title and not ours.
  return std::string(kPushTitles) + support.start + PrintableUtf8(utf8_title, kMaxTitleCharacters) +
         support.end;
}

std::string TitleRestoreBytes(const TitleSupport& support) {
  if (!support.supported) return {};
  return std::string(kPopTitles);
}

}  // namespace tov
