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
#pragma once

#include <functional>
#include <string>

#include "app/event_loop.h"
#include "app/key_source.h"
#include "errors/error_trap.h"
#include "platform/text_mode/keys.h"
#include "platform/text_mode/text_screen.h"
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
  std::function<void()> show_screen;   // shows the model now (the terminal's Present)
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
  // (ProcessEnd) after the help box, and without a terminal.
  void Start(std::string_view command_tail);
  // The event loop.
  [[noreturn]] void Run();

  // One pass of the event loop (for the tests).
  bool RunPass() { return loop_.RunPass(); }

  // Closes the channel if it is open (DTR and RTS off); at every end.
  void CloseChannel() { channel_.CloseChannel(); }

  [[noreturn]] void ExitProgram();

  std::string PortName;  // set by the command line, read by the main screen
  CurrentKey Key;        // KeyText and KeyCode of the current pass

  SerialChannel& Channel() { return channel_; }
  WindowLayer& Windows() { return windows_; }

 private:
  void Beep();
  [[noreturn]] void EndWithoutTerminal();

  ProgramParts parts_;
  WindowLayer windows_;
  MainScreen main_screen_;
  SerialChannel channel_;
  ErrorTrap trap_;
  SendPane send_pane_;
  ReceivePane receive_pane_;
  EventLoop loop_;
};

}  // namespace tov
