// Tovirelan: tests a serial link byte by byte in a full-screen terminal view.
//
// main is the start-up as a script. Every end of the process arrives here
// as a ProcessEnd (or as a run-time error no trap caught); whichever it is,
// the channel is closed with DTR and RTS off and the terminal gets its
// modes back; then the line that says why the error dialog ended it, and
// the byte log's last line, before the exit code is returned.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_alone.h"
#include "app/machine_parts.h"
#include "app/program.h"
#include "errors/untrapped_error.h"
#include "platform/runtime/emergency_end.h"
#include "platform/runtime/error_line.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/program_arguments.h"
#include "platform/runtime/run_time_error.h"
#include "platform/terminal/terminal.h"
#include "platform/text_mode/text_screen.h"

namespace {

// The model's cursor starts where the terminal's stands, so the help box
// and the saved screen's cursor row are those the user sees. A terminal
// larger than 80 x 25 may report a position outside the model.
void TakeCursorPosition() {
  const auto position = tov::Terminal::Get().QueryCursor();
  if (!position) return;
  tov::TextScreen::Get().MoveCursor(std::clamp(position->first, 1, tov::TextScreen::kRows),
                           std::clamp(position->second, 1, tov::TextScreen::kCols));
}

}  // namespace

int main(int argc, char** argv) {
  tov::Terminal& terminal = tov::Terminal::Get();
  // The locale first: the terminal speaks UTF-8 whatever LANG says.
  terminal.SetUpLocale();
  tov::InstallSignalHandlers();
  // A crash still gives the terminal and the port back before it dies.
  tov::InstallCrashHandlers();

  tov::Program program{tov::MachineParts()};
  tov::ProcessEnd end;
  try {
    // Inside the try: an end signal during the cursor answer's wait ends
    // the program as any other does. Where the terminal has an alternate
    // screen, the cursor's position is not needed before the end: the
    // screen is drawn without waiting for the answer (a terminal at the end
    // of a slow link answers late).
    if (!terminal.AskCursor()) TakeCursorPosition();
    tov::InstallBeforeSleep(program);
    // As typed: on Windows from the UTF-16 command line, not the ANSI argv.
    const std::vector<std::string> args = tov::ProgramArguments(argc, argv);
    program.Start(tov::CommandTail(args), tov::FindConventionalOption(args));
    program.Run();
  } catch (const tov::ProcessEnd& ending) {
    end = ending;
  } catch (const tov::RunTimeError& error) {
    // Only a failure before the trap exists gets here.
    end = {0, tov::ScreenAtEnd::kProgramScreen, tov::UntrappedErrorLine(error.number, 0)};
  } catch (const std::exception& fault) {
    // A fault of the program itself (no memory, no thread): the terminal
    // and the port are still given back before it is reported.
    tov::RemoveBeforeSleep();
    program.CloseChannel();
    terminal.GiveBack(tov::ScreenAtEnd::kProgramScreen, tov::TextScreen::Get(), {});
    tov::WriteErrorLine(std::string("tovirelan: ") + fault.what());
    program.ReportEnd({1, tov::ScreenAtEnd::kProgramScreen, {}});
    tov::HoldConsoleIfAlone();
    return 1;
  }
  // The screen as the end left it: no wait of the close shows it again.
  tov::RemoveBeforeSleep();
  program.CloseChannel();
  terminal.GiveBack(end.screen, tov::TextScreen::Get(), end.last_line);
  // After the give-back, so that the line stays below the user's screen.
  program.ReportEnd(end);
  // A console made for the program alone (Windows' Explorer) stays open
  // until a key, so that the last lines can be read.
  tov::HoldConsoleIfAlone();
  return end.exit_code;
}
