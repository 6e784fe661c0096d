// The two procedures of the program that the window layer calls.
//
// KitCursorHook shows the text cursor for n other than 0 and hides it for
// 0, without moving it; the dialog's poll loop calls it with 0 in every
// cycle. KitIdleHook runs over and over while a dialog waits and does
// nothing in this program.
#pragma once

#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"

namespace tov {

void KitCursorHook(TextScreen& screen, int n);
void KitIdleHook();

// Hands both hooks to the window layer; screen is the one it draws on.
void InstallKitHooks(WindowLayer& windows, TextScreen& screen);

}  // namespace tov
