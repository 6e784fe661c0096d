// The program's arguments on Windows (see program_arguments.h).
#include <windows.h>

#include "platform/runtime/program_arguments.h"

namespace tov {

std::vector<std::string> ProgramArguments(int, char**) {
  std::u16string line;
  for (const wchar_t* c = GetCommandLineW(); *c != L'\0'; ++c) line += static_cast<char16_t>(*c);
  return SplitCommandLine(line);
}

}  // namespace tov
