#include "app/program.h"

#include <cstdio>
#include <utility>

#include "app/exit_program.h"
#include "app/exit_reason.h"
#include "app/help_box.h"
#include "app/kit_hooks.h"
#include "app/port_list.h"
#include "app/unused_path.h"
#include "errors/error_messages.h"
#include "platform/runtime/error_line.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {

Program::Program(ProgramParts parts)
    : parts_(std::move(parts)),
      windows_(parts_.screen, parts_.dialog_input),
      main_screen_(windows_, parts_.screen, PortName),
      channel_(parts_.open_port, parts_.clock),
      trap_(windows_,
            {[this] { Beep(); }, [this] { channel_.CloseChannel(); }, [this] { ExitFromDialog(); },
             [this](int number, std::string_view text, std::string_view reason) {
               log_.ErrorShown(number, text, reason);
             }}),
      send_pane_(windows_, channel_, Key),
      receive_pane_(windows_, channel_),
      loop_(parts_.keys, Key, loop_steps_) {
  InstallKitHooks(windows_, parts_.screen);
  // Esc typed while the port opens (a remote one may take seconds) ends
  // the program there, as on the main screen; a kept log adds its watches.
  channel_.Watch({.Sent = {}, .DuringOpen = [this] { return KeysDuringOpen(); }});
}

Program::~Program() {
  // The trap refers to this program; it must not outlive it.
  InstallTrapHandler({});
}

void Program::Start(std::string_view command_tail, ConventionalOption option) {
  command_tail_ = command_tail;
  // InitWindows, CheckStringSpace (which ends the program itself when the
  // space is short), SelectColourScheme 1 and the two dialog settings.
  main_screen_.StartWindowLayer();
  // From here on every run-time error goes to the trap.
  trap_.Install();
  // --help, -h, --version, --list and -l come before anything else of the
  // command line; every other tail is read as it stands.
  if (option == ConventionalOption::kHelp) ShowHelpBoxAndUsage();
  if (option == ConventionalOption::kVersion) ShowVersion();
  // The list reads what the system says of its devices and opens none.
  if (option == ConventionalOption::kList) ShowPortList();
  const CommandLineChoice choice = ChoosePort(command_tail);
  PortName = choice.PortName;
  // The help box needs no terminal of its own (it also goes to a pipe), and
  // it comes before the screen is saved or any port is touched.
  if (choice.ShowHelp) ShowHelpBox();
  // Everything from here on needs a terminal to show the screen and to
  // answer the error dialog.
  if (!parts_.is_terminal()) EndWithoutTerminal();
  if (const std::string why = parts_.screen_refusal ? parts_.screen_refusal() : std::string();
      !why.empty())
    EndWithoutTerminal(why);
  // A device typed beside the port is not used; the end says how to map it.
  unused_path_line_ = UnusedPathLine(command_tail, PortName);
  // A port number of two digits was cut to one; the end says how to reach it.
  cut_port_line_ = CutPortLine(command_tail);
  // A log that cannot be kept is refused while the user's screen is still
  // in front of them.
  OpenLog();
  if (parts_.set_title) parts_.set_title(WindowTitle());
  RunStep(step::kBuildMainScreen, [this] { main_screen_.BuildMainScreen(); });
  // The open may wait over a second for the peer's handshake lines; its
  // waits show the main screen meanwhile, not the shell.
  RunStep(step::kOpenChannel, [this] { channel_.OpenChannel(PortName); });
}

std::shared_ptr<void> Program::KeysDuringOpen() {
  return parts_.keys.TakeKeysDuringStep([this] {
    end_note_ = "Esc";
    ExitProgram();
  });
}

void Program::LogOpenTried(const RunTimeError* failure) {
  if (!failure) {
    log_.PortOpened(PortName, PortDevice());
    return;
  }
  const ErrorMessage* message = FindErrorMessage(failure->number);
  std::string text = std::to_string(failure->number) + " " +
                     Cp437ToUtf8(message ? message->text : DefaultErrorText(failure->number));
  if (!failure->reason.empty()) text += " (" + failure->reason + ")";
  log_.PortOpenFailed(PortName, PortDevice(), text);
}

void Program::Run() { loop_.Run(); }

void Program::LoopSteps::HandleSendKey() { p_.send_pane_.HandleSendKey(); }

bool Program::LoopSteps::ReceiveWaiting() { return p_.channel_.ReceiveWaiting(); }

void Program::LoopSteps::DrainReceiveBuffer() { p_.receive_pane_.DrainReceiveBuffer(); }

void Program::LoopSteps::ExitProgram() {
  p_.end_note_ = "Esc";
  p_.ExitProgram();
}

void Program::ExitProgram() { tov::ExitProgram(main_screen_); }

void Program::ExitFromDialog() {
  const int port = PortNumberOf(PortName);
  const std::string device = PortDevice();
  exit_line_ = ExitReasonLine({PortName, port, device, trap_.ErrorNumber, trap_.ErrorText,
                               trap_.ErrorReason, command_tail_});
  end_note_ = "Esc in the error dialog";
  ExitProgram();
}

void Program::ReportEnd(const ProcessEnd& end) {
  if (!exit_line_.empty()) WriteErrorLine(exit_line_);
  if (!unused_path_line_.empty()) WriteErrorLine(unused_path_line_);
  if (!cut_port_line_.empty()) WriteErrorLine(cut_port_line_);
  std::string how = end_note_;
  if (!end.last_line.empty()) how = Cp437ToUtf8(end.last_line);
  if (how.empty()) how = end.how;
  log_.Ended(end.exit_code, how);
  log_.Flush();
  // Once, below everything else: the user learns that the log is short.
  if (const std::string failure = log_.WriteFailure(); !failure.empty())
    WriteErrorLine("tovirelan: TOVIRELAN_LOG=" + PrintableUtf8(parts_.log_path.value_or("")) + ": " +
                   failure);
  // A console closing waits for this before the system ends the process.
  NoteEndComplete();
}

std::string Program::WindowTitle() const {
  std::string title = "Tovirelan";
  if (!PortName.empty()) title += " " + Cp437ToUtf8(PortName);
  if (PortNumberOf(PortName) != 0) {
    const std::string device = PortDevice();
    title += " = " + (device.empty() ? std::string("(no device)") : PrintableUtf8(device));
  }
  return title;
}

std::string Program::PortDevice() const {
  const int port = PortNumberOf(PortName);
  if (port == 0 || !parts_.port_device) return {};
  return parts_.port_device(port);
}

void Program::OpenLog() {
  if (!parts_.log_path) return;
  if (const auto refused = log_.Open(*parts_.log_path)) {
    WriteErrorLine("tovirelan: TOVIRELAN_LOG=" + PrintableUtf8(*parts_.log_path) +
                   ": the log cannot be kept: " + *refused);
    throw ProcessEnd{1, ScreenAtEnd::kNotTaken, {}};
  }
  // Only a kept log watches the channel: without one a byte costs no call.
  channel_.Watch({[this](std::uint8_t byte) { log_.Sent(byte); },
                  [this](std::uint8_t byte, bool line_error) { log_.Received(byte, line_error); },
                  [this] { log_.Lost(); },
                  [this](const RunTimeError* failure) { LogOpenTried(failure); },
                  [this] { return KeysDuringOpen(); }});
}

void Program::Beep() {
  if (parts_.bell) parts_.bell();
  log_.Flush();
  parts_.clock.WaitTicks(kBeepTicks);
}

void Program::EndWithoutTerminal(std::string_view why) {
  WriteErrorLine("tovirelan: " +
                 std::string(why.empty() ? "standard input and output must be a terminal of at least 80 x 25"
                                         : why));
  throw ProcessEnd{1, ScreenAtEnd::kNotTaken, {}};
}

void Program::ShowVersion() {
  std::fflush(stdout);
  WriteAll(1, std::string(kVersionLine) + "\n" + std::string(kCopyrightLine) + "\n");
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
