/*
 * Supplies the window layer's cursor and idle callbacks.
 */
#include "app/kit_hooks.h"

namespace tov {

void KitCursorHook(TextScreen& screen, int n) { screen.SetCursorVisible(n != 0); }

void KitIdleHook() {}

void InstallKitHooks(WindowLayer& windows, TextScreen& screen) {
  // The screen is captured by reference, so it must outlive the hooks.
  windows.SetHooks([&screen](int n) { KitCursorHook(screen, n); }, [] { KitIdleHook(); });
}

}  // namespace tov
