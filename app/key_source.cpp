/*
 * Passes the event loop's two key calls on to the one Keyboard object.
 */
#include "app/key_source.h"

#include "platform/keyboard.h"

namespace tov {

std::optional<Key> TerminalKeys::ReadKeyNoWait() { return Keyboard::Get().ReadKeyNoWait(); }

void TerminalKeys::WaitForKeyOrData() { Keyboard::Get().WaitForKeyOrData(); }

}  // namespace tov
