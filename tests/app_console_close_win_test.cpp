// (Windows) The console's close box, log-off and shut-down end the program
// as SIGHUP does on Linux: DTR and RTS off, the port closed and the byte
// log's last line written, all before the console control handler returns,
// since Windows ends the process the moment it does. Wine kills a process
// whose console closes without calling its handler, so the handler is
// called here as the console would call it, on a thread of its own, while
// the whole program runs on a fake comm driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "fixtures/fake_comm_win.h"
#include "fixtures/scripted_dialog_input.h"
#include "fixtures/simulated_uart.h"
#include "fixtures/test_support.h"
#include "platform/runtime/console_control.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

// No key ever comes: the event loop sleeps in the real wait, where the
// console's events reach it.
class IdleKeys : public KeySource {
 public:
  std::optional<Key> ReadKeyNoWait() override { return std::nullopt; }
  void WaitForKeyOrData() override { WaitForEvent(std::nullopt); }
};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A byte log's file of the test's own, removed once the program that
// holds it open is gone (so made before it).
struct TempLog {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("tov-console-close-" + std::to_string(GetCurrentProcessId()) + ".log");
  TempLog() { std::filesystem::remove(path); }
  ~TempLog() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// What the handler's thread saw the moment the handler returned.
struct AtReturn {
  BOOL handled = FALSE;
  std::vector<DWORD> escapes;
  int closes = 0;
  std::string log;
};

TEST(ConsoleClose, TheCloseBoxEndsAsAHangUpAndTheHandlerReturnsOnlyAfterTheEnd) {
  const TempLog log;
  const std::filesystem::path& log_path = log.path;
  InstallSignalHandlers();

  FakeComm comm;
  comm.modem_status = MS_CTS_ON | MS_DSR_ON;
  TextScreen screen;
  ScriptedDialogInput dialog{screen};
  IdleKeys keys;
  FakeTickClock clock;
  Program program{ProgramParts{
      screen, dialog, keys,
      [&](int) -> std::unique_ptr<UartDevice> { return ComDevice::Open(L"\\\\.\\COM1", comm); },
      clock, [] {}, [] { return true; }, [](int) { return std::string("COM1"); }, {},
      log_path.string()}};
  program.Start("/COM1");
  {
    auto lock = comm.Lock();
    ASSERT_EQ(comm.escapes, (std::vector<DWORD>{SETDTR, SETRTS}));
  }

  // The console calls the handler on a thread of its own.
  std::atomic<bool> returned{false};
  AtReturn seen;
  std::thread console([&] {
    seen.handled = HandleConsoleControl(CTRL_CLOSE_EVENT);
    auto lock = comm.Lock();
    seen.escapes = comm.escapes;
    seen.closes = comm.closes;
    seen.log = FileText(log_path);
    returned = true;
  });

  // The main thread as main() runs it: the loop until the end, then the
  // channel closed and the end reported.
  const std::optional<ProcessEnd> end = EndOf([&] { program.Run(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_EQ(end->how, "the console window closed");
  // The handler holds the process until the end is complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  program.CloseChannel();
  const auto complete = std::chrono::steady_clock::now();
  program.ReportEnd(*end);
  console.join();
  // It returns because the end is complete, not because its grace ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - complete, std::chrono::milliseconds(kEndGraceMs / 2));

  EXPECT_TRUE(seen.handled);
  EXPECT_EQ(seen.escapes, (std::vector<DWORD>{SETDTR, SETRTS, CLRDTR, CLRRTS}));
  EXPECT_EQ(seen.closes, 1);
  EXPECT_NE(seen.log.find(" end (the console window closed), exit status 0\n"), std::string::npos)
      << seen.log;

  // Log-off and shut-down are the same end, named as such; Ctrl+C and
  // Ctrl+Break only a note, and the handler returns at once.
  const struct {
    DWORD event;
    const char* how;
  } ends[] = {{CTRL_LOGOFF_EVENT, "the user logging off"},
              {CTRL_SHUTDOWN_EVENT, "the system shutting down"}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.how);
    EXPECT_TRUE(HandleConsoleControl(e.event));
    const std::optional<ProcessEnd> end = EndOf([] { CheckTermination(); });
    ASSERT_TRUE(end) << "no end";
    EXPECT_EQ(end->how, e.how);
  }
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    EXPECT_TRUE(HandleConsoleControl(event));
    EXPECT_TRUE(TakeInterruptSignal());
    EXPECT_NO_THROW(CheckTermination());
  }
}

}  // namespace
}  // namespace tov
