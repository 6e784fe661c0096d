// The window title's bytes for each kind of terminal description, and a
// title that tries to end its OSC early.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tov
