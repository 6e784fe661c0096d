/*
 * Drops the program's name; with argc 0 the range is empty.
 */
#include <algorithm>

#include "platform/runtime/program_arguments.h"

namespace tov {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace tov
