// The program's hooks for the window layer: the cursor hook shows the text
// cursor for any value but 0 and hides it for 0.
#include <gtest/gtest.h>

#include "app/kit_hooks.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

TEST(KitHooksTest, TheCursorHookShowsForNonZeroAndHidesForZero) {
  TextScreen screen;
  KitCursorHook(screen, 1);
  EXPECT_TRUE(screen.CursorVisible());
  KitCursorHook(screen, 0);
  EXPECT_FALSE(screen.CursorVisible());
  KitCursorHook(screen, -7);
  EXPECT_TRUE(screen.CursorVisible());
}

}  // namespace
}  // namespace tov
