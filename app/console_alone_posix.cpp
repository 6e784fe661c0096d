#include "app/console_alone.h"

namespace tov {

void HoldConsoleIfAlone() {}

}  // namespace tov
