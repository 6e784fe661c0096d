// Program: the object that owns the system's parts and wires them together.
//
// It holds the window layer, the main screen, the serial channel, the error
// trap, the two panes and the event loop, and the state they share
// (PortName, the current key). Start runs start-up in its order; Run is the
// event loop, which never returns: every end of the process is a
// ProcessEnd, caught by main.
//
// What the program takes from the machine comes in through ProgramParts,
// so that a test can build the whole program on a text screen of its own,
// a scripted keyboard, a scripted dialog input and a simulated port.
//
// Around that fixed design the program also does what a Linux user
// expects: --help, -h, --version and --list (port_list.h); the terminal
// window's title names the port and its device while it runs; after the
// error dialog's Esc one line on standard error says which device failed
// and why (exit_reason.h), and a device typed beside the port is named as
// not used (unused_path.h); and
// with TOVIRELAN_LOG set every event goes to the byte log (byte_log.h),
// gathered before every sleep of the main thread (the hook that
// machine_parts.h installs) and written in batches, before the beep and
// at the end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/byte_log.h"
#include "app/command_line.h"
#include "app/event_loop.h"
#include "app/key_source.h"
#include "errors/error_trap.h"
#include "platform/text_mode/keys.h"
#include "platform/text_mode/text_screen.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/timer_ticks.h"
#include "platform/window_kit/window_layer.h"
#include "screen/main_screen.h"
#include "serial/receive_pane.h"
#include "serial/send_pane.h"
#include "serial/serial_channel.h"

namespace tov {

struct ProgramParts {
  TextScreen& screen;
  DialogInput& dialog_input;
  KeySource& keys;
  SerialChannel::PortOpener open_port;
  TickClock& clock;
  std::function<void()> bell;          // the beep's sound; the pause follows
  std::function<bool()> is_terminal;   // standard input and output are a terminal
  // What stands behind COMn ("loop", a device path; empty: not present).
  std::function<std::string(int port)> port_device = {};
  // Sets the terminal window's title (UTF-8) for the time the screen is ours.
  std::function<void(std::string_view utf8)> set_title = {};
  // The byte log's file (TOVIRELAN_LOG), when one is asked for.
  std::optional<std::string> log_path = {};
  // Why the screen cannot be shown on this terminal (English, for standard
  // error); empty when it can.
  std::function<std::string()> screen_refusal = {};
};

class Program {
 public:
  // How long the error trap's beep pauses after the bell, in timer ticks.
  static constexpr int kBeepTicks = 8;

  explicit Program(ProgramParts parts);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, from the window layer to the open channel. Ends the process
  // (ProcessEnd) after the help box or the version line (option), without
  // a terminal, and when the byte log cannot be opened (exit code 1, one
  // line on standard error).
  void Start(std::string_view command_tail,
             ConventionalOption option = ConventionalOption::kNone);
  // The event loop.
  [[noreturn]] void Run();

  // One pass of the event loop (for the tests).
  bool RunPass() { return loop_.RunPass(); }

  // Closes the channel if it is open (DTR and RTS off); at every end.
  void CloseChannel() { channel_.CloseChannel(); }

  [[noreturn]] void ExitProgram();

  // At the very end, after the terminal is given back: the line on
  // standard error when the error dialog ended the program, the line for a
  // device typed beside the port, and the byte log's last line, flushed;
  // then the end is complete (NoteEndComplete, which a closing Windows
  // console waits for).
  void ReportEnd(const ProcessEnd& end);
  // That line (UTF-8); empty unless the error dialog ended the program.
  const std::string& ExitLine() const { return exit_line_; }

  // The window title: "Tovirelan", the port and what stands behind it.
  std::string WindowTitle() const;

  std::string PortName;  // set by the command line, read by the main screen
  CurrentKey Key;        // KeyText and KeyCode of the current pass

  SerialChannel& Channel() { return channel_; }
  ByteLog& Log() { return log_; }
  WindowLayer& Windows() { return windows_; }

 private:
  void Beep();
  [[noreturn]] void EndWithoutTerminal(std::string_view why = {});
  [[noreturn]] void ShowVersion();
  void OpenLog();
  std::string PortDevice() const;
  // The keys read while the port opens: Esc among them ends the program.
  std::shared_ptr<void> KeysDuringOpen();
  // The byte log's line for an open of the port's device.
  void LogOpenTried(const RunTimeError* failure);
  // The error dialog's Esc: the line for standard error, then ExitProgram.
  [[noreturn]] void ExitFromDialog();

  // The event loop's steps: the panes of this program.
  class LoopSteps final : public EventLoop::Steps {
   public:
    explicit LoopSteps(Program& program) : p_(program) {}
    void HandleSendKey() override;
    bool ReceiveWaiting() override;
    void DrainReceiveBuffer() override;
    void ExitProgram() override;

   private:
    Program& p_;
  };

  ProgramParts parts_;
  ByteLog log_;
  std::string command_tail_;  // as Start was given it
  std::string exit_line_;
  std::string unused_path_line_;  // a device typed beside the port (unused_path.h)
  std::string cut_port_line_;     // "/COM12" read as COM1 (command_line.h)
  std::string end_note_;      // what ended the run, for the log's last line
  WindowLayer windows_;
  MainScreen main_screen_;
  SerialChannel channel_;
  ErrorTrap trap_;
  SendPane send_pane_;
  ReceivePane receive_pane_;
  LoopSteps loop_steps_{*this};
  EventLoop loop_;
};

}  // namespace tov
