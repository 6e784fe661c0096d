// The whole program on a text screen of its own, a scripted keyboard, a
// scripted error dialog and a simulated UART: start-up in its order, the
// help box and the missing terminal as ends before anything is drawn, the
// open under the error trap, and the event loop's passes on the real panes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/help_box.h"
#include "platform/serial_port/system_port.h"
#include "app/program.h"
#include "platform/runtime/event_wait.h"
#include "fixtures/scripted_dialog_input.h"
#include "fixtures/simulated_uart.h"
#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

class ScriptedKeys : public KeySource {
 public:
  std::optional<Key> ReadKeyNoWait() override {
    if (keys.empty()) return std::nullopt;
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void WaitForKeyOrData() override {}
  std::deque<Key> keys;
};

// Collects what is written to a standard stream (1 or 2) while it lives.
class StreamCapture {
 public:
  explicit StreamCapture(int fd) : fd_(fd), file_(std::tmpfile()) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~StreamCapture() {
    Stop();
    std::fclose(file_);
  }
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(nullptr);
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  int fd_;
  std::FILE* file_;
  int saved_ = -1;
};

bool ShowsText(const TextScreen& screen, std::string_view text) {
  for (int row = 1; row <= TextScreen::kRows; ++row)
    if (Cells(screen, row, 1, TextScreen::kCols).find(text) != std::string::npos) return true;
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // The user's screen: every cell different, in every attribute.
    for (int row = 1; row <= TextScreen::kRows; ++row)
      for (int col = 1; col <= TextScreen::kCols; ++col)
        screen.At(row, col) = {static_cast<std::uint8_t>('a' + (row * 80 + col) % 26),
                               static_cast<std::uint8_t>(row * 7 + col)};
    screen.MoveCursor(17, 30);
    users_screen = screen;
    state->SetCts(true);
    state->SetDsr(true);
    // As the running program's hook does (machine_parts.h).
    SetBeforeSleep([this] { shown.push_back(screen); });
  }
  ~ProgramTest() override { SetBeforeSleep({}); }

  // Start-up that must end the process; gives how it ended.
  ProcessEnd StartEnding(std::string_view tail) {
    const std::optional<ProcessEnd> end = EndOf([&] { program.Start(tail); });
    if (!end) ADD_FAILURE() << "start-up did not end the process";
    return end.value_or(ProcessEnd{});
  }
  ProcessEnd PassEnding() {
    const std::optional<ProcessEnd> end = EndOf([&] { program.RunPass(); });
    if (!end) ADD_FAILURE() << "the pass did not end the process";
    return end.value_or(ProcessEnd{});
  }
  void Receive(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) uart->Inject(b);
    uart->WaitDelivered();
  }
  void ExpectUsersScreenBack() {
    for (int row = 1; row <= TextScreen::kRows; ++row)
      for (int col = 1; col <= TextScreen::kCols; ++col)
        ASSERT_EQ(screen.At(row, col), users_screen.At(row, col)) << row << "," << col;
    EXPECT_EQ(screen.CursorRow(), 17);
    EXPECT_EQ(screen.CursorCol(), 1);
  }

  TextScreen screen;
  TextScreen users_screen;
  ScriptedDialogInput dialog{screen};
  ScriptedKeys keys;
  FakeTickClock clock;
  std::shared_ptr<SimulatedUartState> state = std::make_shared<SimulatedUartState>();
  SimulatedUart* uart = nullptr;
  int bells = 0;
  bool terminal = true;
  std::vector<TextScreen> shown;  // every screen a sleep of the main thread showed
  std::optional<TextScreen> model_at_open;
  Program program{ProgramParts{screen, dialog, keys,
                               [this](int port) -> std::unique_ptr<UartDevice> {
                                 model_at_open = screen;
                                 auto device = SimulatedPorts(state)(port);
                                 uart = static_cast<SimulatedUart*>(device.get());
                                 return device;
                               },
                               clock, [this] { ++bells; }, [this] { return terminal; }}};

};

TEST_F(ProgramTest, StartUpDrawsTheMainScreenAndOpensThePortOfTheTail) {
  program.Start("  /com3");
  EXPECT_EQ(program.PortName, "COM3");
  EXPECT_EQ(state->LastPort(), 3);
  EXPECT_TRUE(program.Channel().IsOpen());
  EXPECT_TRUE(state->Dtr());
  EXPECT_TRUE(state->Rts());
  EXPECT_EQ(Cells(screen, 25, 1, 16), " COM3:1200,N,8,1");
  EXPECT_EQ(Cells(screen, 2, 17, 8), " SENDEN ");
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(dialog.waits, 0u);
  // The main screen stood finished in the model when the open began, so
  // the open's first sleep shows it while it waits for the handshake lines.
  ASSERT_TRUE(model_at_open.has_value());
  EXPECT_EQ(Cells(*model_at_open, 25, 1, 16), " COM3:1200,N,8,1");
  program.CloseChannel();
  EXPECT_FALSE(state->Dtr());
  EXPECT_FALSE(state->Rts());
}

TEST_F(ProgramTest, TheHelpBoxEndsBeforeTheScreenOrAPortIsTouched) {
  StreamCapture out{STDOUT_FILENO};
  const ProcessEnd end = StartEnding("/COM3 /?");
  const std::string printed = out.Stop();
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.screen, ScreenAtEnd::kNotTaken);
  EXPECT_EQ(program.PortName, "COM3");
  EXPECT_EQ(state->Opens(), 0);
  EXPECT_EQ(state->LastPort(), 0);
  EXPECT_TRUE(screen == users_screen);
  EXPECT_TRUE(shown.empty());
  // Standard output is a file here: the six lines as plain UTF-8 text; on
  // Windows in the code page of the console the tests run in (the wine
  // tests check which), so either form of the same lines.
  std::string utf8, cp437;
  for (std::string_view line : HelpBoxLines()) {
    utf8 += Cp437ToUtf8(line) + "\n";
    cp437 += std::string(line) + "\n";
  }
  if (SystemShells() == UserShells::kWindows)
    EXPECT_TRUE(printed == utf8 || printed == cp437) << printed;
  else
    EXPECT_EQ(printed, utf8);
}

TEST_F(ProgramTest, WithoutATerminalTheProgramEndsWithCode1AndALineSayingWhy) {
  terminal = false;
  StreamCapture err{STDERR_FILENO};
  const ProcessEnd end = StartEnding("/COM2");
  const std::string printed = err.Stop();
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_EQ(end.screen, ScreenAtEnd::kNotTaken);
  EXPECT_EQ(printed, "tovirelan: standard input and output must be a terminal of at least 80 x 25\n");
  EXPECT_EQ(state->Opens(), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(screen == users_screen);
}

TEST_F(ProgramTest, AFailedOpenShowsTheDialogAndOkOpensThePortAgain) {
  state->FailOpensWith(68);
  dialog.on_wait = [&] { state->FailOpensWith(0); };
  dialog.Add({Key::Char(13)});
  program.Start("/COM2");
  ASSERT_EQ(dialog.seen.size(), 1u);
  EXPECT_TRUE(ShowsText(dialog.seen[0], "Gerät nicht verfügbar"_cp437));
  // The dialog stood over the finished main screen.
  EXPECT_EQ(Cells(dialog.seen[0], 25, 1, 16), " COM2:1200,N,8,1");
  EXPECT_EQ(bells, 1);
  EXPECT_TRUE(program.Channel().IsOpen());
  EXPECT_EQ(state->Opens(), 1);
  EXPECT_FALSE(ShowsText(screen, "Gerät nicht verfügbar"_cp437));
}

TEST_F(ProgramTest, EscInTheStartUpDialogGivesTheUsersScreenBack) {
  state->FailOpensWith(68);
  dialog.Add({Key::Char(27)});
  const ProcessEnd end = StartEnding("");
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.screen, ScreenAtEnd::kUserScreen);
  EXPECT_FALSE(program.Channel().IsOpen());
  ExpectUsersScreenBack();
}

TEST_F(ProgramTest, AKeyIsHandledFirstAndTheWaitingBytesShownInTheSamePass) {
  program.Start("");
  keys.keys = {Key::Char('6'), Key::Char('5'), Key::Char(13)};
  EXPECT_TRUE(program.RunPass());
  EXPECT_TRUE(program.RunPass());
  Receive({7, 200});
  EXPECT_TRUE(program.RunPass());
  // Enter sent the value; the bytes that waited are shown after it.
  EXPECT_EQ(state->Sent(), std::vector<std::uint8_t>{65});
  EXPECT_EQ(Cells(screen, 3, 3, 18), "65      übertragen"_cp437);
  EXPECT_EQ(Cells(screen, 3, 43, 4), " 7  ");
  EXPECT_EQ(Cells(screen, 4, 43, 4), " 200");
  EXPECT_EQ(program.Channel().ReceiveCount(), 0);
  // A pass without a key still shows bytes that came meanwhile.
  Receive({0});
  EXPECT_FALSE(program.RunPass());
  EXPECT_EQ(Cells(screen, 5, 43, 4), " 0  ");
  EXPECT_EQ(program.Key.KeyCode, -1);
}

TEST_F(ProgramTest, EscEndsWithBytesWaitingUnshownAndTheUsersScreenBack) {
  program.Start("");
  Receive({1, 2});
  keys.keys = {Key::Char(27), Key::Char('9')};
  const ProcessEnd end = PassEnding();
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.screen, ScreenAtEnd::kUserScreen);
  EXPECT_EQ(program.Channel().ReceiveCount(), 2);
  ExpectUsersScreenBack();
  program.CloseChannel();
  EXPECT_FALSE(state->Dtr());
  EXPECT_FALSE(state->Rts());
  EXPECT_TRUE(state->Sent().empty());
}

TEST_F(ProgramTest, StartedFromTheBottomRowItEndsOnTheBottomRow) {
  screen.MoveCursor(25, 80);
  users_screen = screen;
  program.Start("");
  keys.keys = {Key::Char(27)};
  PassEnding();
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorCol(), 1);
}

}  // namespace
}  // namespace tov
