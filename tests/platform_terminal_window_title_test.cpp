// The window title's bytes for each kind of terminal description, a
// title that tries to end its OSC early, and titles cut at their limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/terminal/window_title.h"

namespace tov {
namespace {

TEST(WindowTitle, TheDescriptionSaysWhetherAndHowATitleIsSent) {
  const struct {
    const char* name;
    bool xt;
    const char* tsl;
    const char* fsl;
    const char* set;  // the bytes for "T"
    const char* restore;
  } cases[] = {
      {"xterm-compatible (XT)", true, nullptr, nullptr, "\x1b[22;0t\x1b]0;T\x07", "\x1b[23;0t"},
      {"a status line that sets the title", false, "\x1b]2;", "\x07", "\x1b[22;0t\x1b]2;T\x07",
       "\x1b[23;0t"},
      {"tsl before XT", true, "\x1b]2;", "\x1b\\", "\x1b[22;0t\x1b]2;T\x1b\\", "\x1b[23;0t"},
      {"a hardware status line is no title", false, "\x1b[25;1H", "\x1b[u", "", ""},
      {"tsl without fsl", false, "\x1b]0;", nullptr, "", ""},
      {"no title support", false, nullptr, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TitleSupport support = TitleSupportFrom(c.xt, c.tsl, c.fsl);
    EXPECT_EQ(TitleSetBytes(support, "T"), c.set);
    EXPECT_EQ(TitleRestoreBytes(support), c.restore);
  }
}

TEST(WindowTitle, ATitleCannotEndItsSequenceOrStartAnother) {
  const TitleSupport xterm = TitleSupportFrom(true, nullptr, nullptr);
  // BEL, ESC, ST and the C1 control CSI (U+009B) all become '?'.
  EXPECT_EQ(TitleSetBytes(xterm, "Tovirelan COM1 = /dev/a\x07\x1b]0;x\x1b\\\xc2\x9b ü"),
            "\x1b[22;0t\x1b]0;Tovirelan COM1 = /dev/a??]0;x?\\? ü\x07");
  // Bytes that are no UTF-8 become '?' too.
  EXPECT_EQ(TitleSetBytes(xterm, "a\xff\xc3"), "\x1b[22;0t\x1b]0;a??\x07");
  EXPECT_EQ(TitleSetBytes(xterm, ""), "");
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(WindowTitle, ALongTitleIsCutAtItsLimitOfCharacters) {
  const TitleSupport xterm = TitleSupportFrom(true, nullptr, nullptr);
  const std::size_t limit = kMaxTitleCharacters;
  const std::string a159(limit - 1, 'a');
  const struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one more", std::string(limit + 1, 'a'), a159 + "…"},
      {"a 100 kB device path", "Tovirelan COM1 = /dev/" + std::string(100000, 'x'),
       ("Tovirelan COM1 = /dev/" + std::string(100000, 'x')).substr(0, limit - 1) + "…"},
      // Characters, not bytes: a two-byte "ü" is one.
      {"multi-byte characters at the limit", Repeated("ü", limit), ""},
      {"cut within multi-byte characters", a159 + "üü", a159 + "…"},
      // A character made printable counts as the one it stands for.
      {"an escape at the cut", a159 + "\x1b", a159 + "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = c.shown.empty() ? c.title : c.shown;
    EXPECT_EQ(TitleSetBytes(xterm, c.title), "\x1b[22;0t\x1b]0;" + shown + "\x07");
  }
}

}  // namespace
}  // namespace tov
