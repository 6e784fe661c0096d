#include "app/program.h"

#include <cstdio>
#include <utility>

#include "app/command_line.h"
#include "app/exit_program.h"
#include "app/help_box.h"
#include "app/kit_hooks.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"
#include "platform/terminal/terminal.h"

namespace tov {

Program::Program(ProgramParts parts)
    : parts_(std::move(parts)),
      windows_(parts_.screen, parts_.dialog_input),
      main_screen_(windows_, parts_.screen, PortName),
      channel_(parts_.open_port, parts_.clock),
      trap_(windows_, {[this] { Beep(); }, [this] { channel_.CloseChannel(); },
                       [this] { ExitProgram(); }}),
      send_pane_(windows_, channel_, Key),
      receive_pane_(windows_, channel_),
      loop_(parts_.keys, Key,
            {[this] { send_pane_.HandleSendKey(); }, [this] { return channel_.ReceiveCount(); },
             [this] { receive_pane_.DrainReceiveBuffer(); }, [this] { ExitProgram(); }}) {
  InstallKitHooks(windows_, parts_.screen);
}

Program::~Program() {
  // The trap refers to this program; it must not outlive it.
  InstallTrapHandler({});
}

void Program::Start(std::string_view command_tail) {
  // InitWindows, CheckStringSpace (which ends the program itself when the
  // space is short), SelectColourScheme 1 and the two dialog settings.
  main_screen_.StartWindowLayer();
  // From here on every run-time error goes to the trap.
  trap_.Install();
  const CommandLineChoice choice = ChoosePort(command_tail);
  PortName = choice.PortName;
  // The help box needs no terminal of its own (it also goes to a pipe), and
  // it comes before the screen is saved or any port is touched.
  if (choice.ShowHelp) ShowHelpBox();
  // Everything from here on needs a terminal to show the screen and to
  // answer the error dialog.
  if (!parts_.is_terminal()) EndWithoutTerminal();
  RunStep(step::kBuildMainScreen, [this] { main_screen_.BuildMainScreen(); });
  // The open may wait over a second for the peer's handshake lines; the
  // user sees the main screen meanwhile, not the shell.
  if (parts_.show_screen) parts_.show_screen();
  RunStep(step::kOpenChannel, [this] { channel_.OpenChannel(PortName); });
}

void Program::Run() { loop_.Run(); }

void Program::ExitProgram() { tov::ExitProgram(main_screen_); }

void Program::Beep() {
  if (parts_.bell) parts_.bell();
  parts_.clock.WaitTicks(kBeepTicks);
}

void Program::EndWithoutTerminal() {
  std::fputs("tovirelan: kein Terminal – das Programm braucht ein Terminal mit 80 x 25 Zeichen.\n",
             stderr);
  throw ProcessEnd{1, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
