// The terminal module on a real pseudo-terminal: what it writes to the
// terminal (bytes, colours, the alternate screen, mouse reporting) and what
// it reads from it (the cursor position answer among typed-ahead keys).
//
// The terminal is one per process, so each test runs its steps in a child
// process whose standard input and output are the pseudo-terminal. The
// parent collects what each step writes and plays the terminal's part in
// answering the cursor position request.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/test_support.h"
#include "platform/text_mode/cp437.h"
#include "platform/runtime/event_wait.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

struct PtyStep {
  // Runs in the child; what it returns comes back as StepOutput::value.
  std::function<std::string()> run;
  // What the terminal answers to "\x1b[6n" during this step (empty: none).
  std::string cursor_answer = "";
  // The terminal's new size, set before the step runs (0: unchanged).
  int rows = 0;
  int cols = 0;
  // A new size set as soon as the step's drawing has begun (its first
  // screen clear has arrived; 0: none).
  int rows_on_output = 0;
  int cols_on_output = 0;
};

struct StepOutput {
  std::string written;  // bytes the step wrote to the terminal
  std::string value;
};

// Written by the child after each step: an application program command
// string, which a terminal ignores and the program never writes.
constexpr std::string_view kEndOfStep = "\x1b_end-of-step\x1b\\";

// Generous: only a broken child takes this long.
constexpr int kStepTimeoutMs = 5000;

void WriteAllTo(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Runs the steps one after the other in a child on a new rows x cols
// pseudo-terminal (TERM=xterm-256color, LANG unset).
std::vector<StepOutput> RunOnPty(int rows, int cols, const std::vector<PtyStep>& steps) {
  // A child that died must fail the test, not kill the runner on a write.
  std::signal(SIGPIPE, SIG_IGN);
  int go[2], done[2];
  if (::pipe(go) != 0 || ::pipe(done) != 0) ADD_FAILURE() << "pipe";
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  // Whatever the test runner has buffered must not reach the child's pty.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::close(go[1]);
    ::close(done[0]);
    // No output processing, so the test sees the bytes exactly as written.
    termios mode{};
    ::tcgetattr(0, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(0, TCSANOW, &mode);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("LANG");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    Terminal::Get().SetUpLocale();
    // As the program does: its own handlers, before the screen is taken
    // over.
    InstallSignalHandlers();
    for (const PtyStep& step : steps) {
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      const std::string value = step.run();
      // The end of the step's output, on the terminal itself: the parent
      // reads up to it, however late the pty passes the bytes on.
      std::fflush(stdout);
      WriteAllTo(1, std::string(kEndOfStep));
      const std::string reply = std::to_string(value.size()) + ":" + value;
      WriteAllTo(done[1], reply);
    }
    // Stay until the parent has read everything: a pty whose other side
    // closes may drop what it has not passed on yet.
    char c;
    while (::read(go[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(go[0]);
  ::close(done[1]);
  std::vector<StepOutput> outputs;
  for (const PtyStep& step : steps) {
    if (step.rows > 0) {
      size.ws_row = static_cast<unsigned short>(step.rows);
      size.ws_col = static_cast<unsigned short>(step.cols);
      ::ioctl(master, TIOCSWINSZ, &size);
    }
    StepOutput out;
    bool answered = false;
    bool resized = false;
    std::string reply;
    WriteAllTo(go[1], "g");
    // Read the terminal up to the step's end mark and the child's reply.
    // The pty may pass the last bytes on after the reply came, or even
    // after the child has gone, so neither ends the reading by itself.
    bool replied = false;
    bool reply_closed = false;
    for (;;) {
      const std::size_t colon = reply.find(':');
      if (!replied && colon != std::string::npos &&
          reply.size() - colon - 1 == std::stoul(reply.substr(0, colon))) {
        out.value = reply.substr(colon + 1);
        replied = true;
      }
      const std::size_t end = out.written.find(kEndOfStep);
      if (replied && end != std::string::npos) {
        out.written.erase(end, kEndOfStep.size());
        break;
      }
      pollfd fds[2] = {{master, POLLIN, 0}, {reply_closed ? -1 : done[0], POLLIN, 0}};
      if (::poll(fds, 2, kStepTimeoutMs) <= 0) {
        ADD_FAILURE() << "step timed out";
        break;
      }
      char buffer[4096];
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
          ADD_FAILURE() << "the terminal closed before the step's end: " << std::strerror(errno);
          break;
        }
        out.written.append(buffer, static_cast<std::size_t>(n));
        if (step.rows_on_output > 0 && !resized && out.written.find("\x1b[2J") != std::string::npos) {
          resized = true;
          size.ws_row = static_cast<unsigned short>(step.rows_on_output);
          size.ws_col = static_cast<unsigned short>(step.cols_on_output);
          ::ioctl(master, TIOCSWINSZ, &size);
        }
        if (!answered && !step.cursor_answer.empty() &&
            out.written.find("\x1b[6n") != std::string::npos) {
          WriteAllTo(master, step.cursor_answer);
          answered = true;
        }
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(done[0], buffer, sizeof buffer);
        if (n > 0) {
          reply.append(buffer, static_cast<std::size_t>(n));
        } else if (!replied) {
          ADD_FAILURE() << "child ended early";
          break;
        } else {
          reply_closed = true;
        }
      }
    }
    outputs.push_back(out);
  }
  ::close(go[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status << (WIFSIGNALED(status) ? " (signal)" : "");
  ::close(master);
  ::close(done[0]);
  return outputs;
}

std::string PositionText(const std::optional<std::pair<int, int>>& p) {
  return p ? std::to_string(p->first) + "," + std::to_string(p->second) : "none";
}

// The keys the keyboard has read so far, as their texts one after the
// other (an extended key as 0 and its scan code).
std::string TypedKeys() {
  std::string keys;
  while (const auto key = Keyboard::Get().ReadKeyNoWait()) keys += key->text;
  return keys;
}

// A screen like the program's: blue panes, a light grey title bar.
TextScreen PaneScreen() {
  TextScreen screen;
  screen.Fill(' ', 0x17);
  screen.SetAttribute(0x70);
  screen.MoveCursor(1, 1);
  screen.WriteText("Tovirelan übertragen"_cp437);
  screen.MoveCursor(5, 42);
  return screen;
}

TEST(TerminalOnPty, CursorQueryKeepsTheKeysTypedAhead) {
  struct Case {
    std::string answer;
    std::string position;
    std::string early_input;
  } cases[] = {
      {"\x1b[7;12R", "7,12", ""},
      {"ab\x1b[25;1Rc", "25,1", "abc"},
      // An arrow key typed ahead is not the answer and is kept whole.
      {"\x1b[A\x1b[3;4R", "3,4", std::string({'\0', '\x48'})},
      // No answer in time: every byte read is typeahead.
      {"xy", "none", "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto out = RunOnPty(25, 80, {{[] {
                                          const std::string p = PositionText(Terminal::Get().QueryCursor());
                                          return p + "|" + TypedKeys();
                                        },
                                        c.answer}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, c.position + "|" + c.early_input);
  }
}

// The answer's wait is the main thread's wait, run to its end: what a
// watch stands for (a serial device's bytes) is taken meanwhile, and an
// end signal neither cuts it short (the answer would reach the shell) nor
// is lost: the next wait throws it.
TEST(TerminalOnPty, TheAnswersWaitTakesWatchedBytesAndKeepsAnEndForTheNextWait) {
  const auto out = RunOnPty(25, 80, {{[] {
                                        int device[2];
                                        if (::pipe(device) != 0) return std::string("no pipe");
                                        int taken = 0;
                                        const EventWatch watch(device[0], EventWatch::Ready::kInput, [&] {
                                          char byte;
                                          taken += static_cast<int>(::read(device[0], &byte, 1));
                                        });
                                        WriteAllTo(device[1], "A");
                                        std::raise(SIGTERM);
                                        const std::string p = PositionText(Terminal::Get().QueryCursor());
                                        const std::string typed = TypedKeys();
                                        const bool ended = EndOf([] {
                                                             WaitForEvent(std::chrono::steady_clock::now());
                                                           }).has_value();
                                        return p + "|" + typed + "|" + std::to_string(taken) + "|" +
                                               (ended ? "end" : "no end");
                                      },
                                      "k\x1b[7;12R"}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value, "7,12|k|1|end");
}

TEST(TerminalOnPty, PresentWritesOnlyTheCellsThatChanged) {
  // A received value: " 65" in the receive pane, the cursor after it.
  const auto present_65 = [] {
    TextScreen screen = PaneScreen();
    screen.SetAttribute(0x17);
    screen.MoveCursor(5, 42);
    screen.WriteText(" 65");
    Terminal::Get().Present(screen);
    return std::string();
  };
  const auto out = RunOnPty(25, 80,
                            {{[] {
                               Terminal::Get().Present(PaneScreen());
                               return std::string();
                             }},
                             {present_65},
                             {present_65}});
  ASSERT_EQ(out.size(), 3u);
  // The first Present enters the alternate screen and draws everything.
  EXPECT_NE(out[0].written.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(out[0].written.find("Tovirelan übertragen"), std::string::npos);
  // Blue as a 256-colour terminal shows the VGA's #0000AA: entry 19.
  EXPECT_NE(out[0].written.find("\x1b[48;5;19m"), std::string::npos);
  // Then only the two changed cells go out, and cheaply.
  EXPECT_NE(out[1].written.find("65"), std::string::npos);
  EXPECT_LT(out[1].written.size(), 16u) << testing::PrintToString(out[1].written);
  // Nothing changed: nothing written.
  EXPECT_EQ(out[2].written, "");
}

// A pane of 20 values in rows 3 to 22 (column 44 on), from `first` on.
TextScreen ScrolledPane(int first) {
  TextScreen screen = PaneScreen();
  screen.SetAttribute(0x17);
  for (int row = 3; row <= 22; ++row) {
    screen.MoveCursor(row, 44);
    screen.WriteText(std::to_string(100 + first + row));
  }
  screen.MoveCursor(23, 44);
  return screen;
}

// The screen the steps of one run on the pty share, with its record of
// changes.
TextScreen& PaneOnScreen() {
  static TextScreen screen;
  return screen;
}

// Left and right margins, which xterm-256color's description names and
// most terminals taking it lack, are used only where the terminal answered
// the start's question for them with set or reset: here a pane that
// scrolls by one value.
TEST(TerminalOnPty, MarginsOnlyWhereTheTerminalAnswersForThem) {
  struct Case {
    const char* answers;
    bool margins;
  } cases[] = {{"\x1b[?69;2$y\x1b[1;1R", true},  {"\x1b[?69;1$y\x1b[1;1R", true},
               {"\x1b[?69;0$y\x1b[1;1R", false}, {"\x1b[?69;3$y\x1b[1;1R", false},
               {"\x1b[?69;4$y\x1b[1;1R", false}, {"\x1b[1;1R", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
    const auto out = RunOnPty(25, 80, {{[] {
                                          Terminal::Get().QueryCursor();
                                          return std::string();
                                        },
                                        c.answers},
                                       {[] {
                                          PaneOnScreen() = ScrolledPane(0);
                                          Terminal::Get().Present(PaneOnScreen());
                                          return std::string();
                                        }},
                                       {[] {
                                          // The pane scrolls as the window
                                          // layer scrolls it, and says so.
                                          TextScreen& screen = PaneOnScreen();
                                          screen.MoveUp(3, 23, 42, 79, 1, 0x17);
                                          screen.MoveCursor(22, 44);
                                          screen.WriteText(std::to_string(100 + 1 + 22));
                                          screen.MoveCursor(23, 44);
                                          EXPECT_EQ(screen, ScrolledPane(1));
                                          Terminal::Get().Present(screen);
                                          return std::string();
                                        }}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].written, "\x1b[?69$p\x1b[6n");
    EXPECT_EQ(out[2].written.find("\x1b[?69h") != std::string::npos, c.margins)
        << testing::PrintToString(out[2].written);
    EXPECT_EQ(out[1].written.find("\x1b[?69h"), std::string::npos);
  }
}

// Asked without waiting (AskCursor), the first screen is drawn without the
// answer; the keyboard reads it whenever it comes, and the margins it
// tells of are used from then on.
TEST(TerminalOnPty, TheFirstScreenIsDrawnBeforeTheAnswerIsRead) {
  struct Case {
    const char* answers;  // empty: the terminal never answers
    bool margins;
  } cases[] = {{"\x1b[?69;2$y\x1b[7;1R", true}, {"\x1b[7;1R", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
    const auto out = RunOnPty(25, 80, {{[] {
                                          return std::string(Terminal::Get().AskCursor() ? "asked" : "");
                                        },
                                        c.answers},
                                       {[] {
                                          PaneOnScreen() = ScrolledPane(0);
                                          Terminal::Get().Present(PaneOnScreen());
                                          return std::string();
                                        }},
                                       {[] {
                                          // The keyboard's wait reads the
                                          // answer whenever it comes.
                                          Keyboard::Get().AwaitAnswers();
                                          TextScreen& screen = PaneOnScreen();
                                          screen.MoveUp(3, 23, 42, 79, 1, 0x17);
                                          screen.MoveCursor(23, 44);
                                          Terminal::Get().Present(screen);
                                          // Nothing of the answer is a key.
                                          return TypedKeys();
                                        }}});
    ASSERT_EQ(out.size(), 3u);
    // The question goes out and the step ends without the answer.
    EXPECT_EQ(out[0].value, "asked");
    EXPECT_EQ(out[0].written, "\x1b[?69$p\x1b[6n");
    EXPECT_NE(out[1].written.find("Tovirelan"), std::string::npos);
    EXPECT_EQ(out[2].written.find("\x1b[?69h") != std::string::npos, c.margins)
        << testing::PrintToString(out[2].written);
    EXPECT_EQ(out[2].value, "");
  }
}

// A type nobody describes gets what nearly every terminal has: addresses
// and the eight colours; the alternate screen only where the terminal
// says it has one, asked at the start.
TEST(TerminalOnPty, AnUnsetOrUnknownTerminalTypeGetsTheMinimalSet) {
  struct Case {
    const char* term;
    const char* answers;  // to the start's questions
    bool alt_screen;
  } cases[] = {{"", "\x1b[?1049;2$y\x1b[1;1R", true},
               {"no-such-terminal", "\x1b[?1049;2$y\x1b[1;1R", true},
               {"no-such-terminal", "\x1b[1;1R", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " answering " + testing::PrintToString(c.answers));
    const auto out = RunOnPty(25, 80, {{[&c] {
                                          if (*c.term == '\0')
                                            ::unsetenv("TERM");
                                          else
                                            ::setenv("TERM", c.term, 1);
                                          Terminal::Get().QueryCursor();
                                          return std::string();
                                        },
                                        c.answers},
                                       {[] {
                                          Terminal::Get().Present(PaneScreen());
                                          return std::string(Terminal::Get().TakenOver() ? "taken"
                                                                                         : "not taken");
                                        }}});
    ASSERT_EQ(out.size(), 2u);
    // Asked about the alternate screen, never about margins.
    EXPECT_EQ(out[0].written, "\x1b[?1049$p\x1b[6n");
    EXPECT_EQ(out[1].value, "taken");
    const std::string& drawn = out[1].written;
    EXPECT_EQ(drawn.find("\x1b[?1049h") != std::string::npos, c.alt_screen);
    EXPECT_NE(drawn.find("Tovirelan übertragen"), std::string::npos);
    // Light grey on blue in the eight colours, nothing of 256.
    EXPECT_NE(drawn.find("\x1b[37m\x1b[44m"), std::string::npos) << testing::PrintToString(drawn);
    EXPECT_EQ(drawn.find("\x1b[48;5;"), std::string::npos);
    EXPECT_EQ(drawn.find("\x1b[?69"), std::string::npos);
  }
}

TEST(TerminalOnPty, ATooSmallTerminalShowsANoticeUntilItIsLargeEnough) {
  const auto present = [] {
    Terminal::Get().Resize();
    Terminal::Get().Present(PaneScreen());
    return std::string();
  };
  PtyStep small{present, "", 0, 0};
  PtyStep large{present, "", 30, 100};
  const auto out = RunOnPty(24, 79, {small, large});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[0].written.find("Fenster zu klein"), std::string::npos);
  EXPECT_EQ(out[0].written.find("übertragen"), std::string::npos);
  EXPECT_NE(out[1].written.find("Tovirelan übertragen"), std::string::npos);
}

// A whole screen on a huge terminal is a megabyte; a new size noted while
// it goes out drops it, and the next update draws the new size in full,
// after a CAN for the sequence the drop may have cut.
TEST(TerminalOnPty, AResizeDropsTheUpdateOfTheOldSize) {
  const auto present_twice = [] {
    Terminal::Get().Present(PaneScreen());
    Terminal::Get().Present(PaneScreen());
    return std::string();
  };
  PtyStep huge{present_twice};
  huge.rows_on_output = 30;
  huge.cols_on_output = 100;
  const auto out = RunOnPty(1000, 1000, {huge});
  ASSERT_EQ(out.size(), 1u);
  const std::string& written = out[0].written;
  // Far less than the 1000 x 1000 screen went out.
  EXPECT_LT(written.size(), 500'000u);
  const std::size_t cancel = written.rfind('\x18');
  ASSERT_NE(cancel, std::string::npos);
  EXPECT_NE(written.find("Tovirelan übertragen", cancel), std::string::npos);
}

TEST(TerminalOnPty, GiveBackLeavesTheAlternateScreenAndMouseReporting) {
  struct Case {
    ScreenAtEnd end;
    bool shows_rows;
  } cases[] = {{ScreenAtEnd::kUserScreen, false}, {ScreenAtEnd::kProgramScreen, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    const auto out = RunOnPty(
        25, 80,
        {{[] {
           Terminal::Get().Present(PaneScreen());
           Terminal::Get().SetMouseReporting(true);
           return std::string();
         }},
         {[end = c.end] {
           Terminal::Get().GiveBack(end, PaneScreen(), "Error 24"_cp437);
           // A second call does nothing.
           Terminal::Get().GiveBack(end, PaneScreen(), "Error 24"_cp437);
           return std::string();
         }}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[0].written.find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
    const std::string& end = out[1].written;
    const std::size_t mouse_off = end.find("\x1b[?1000l");
    const std::size_t leave = end.find("\x1b[?1049l");
    ASSERT_NE(mouse_off, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(mouse_off, leave);
    const std::string after = end.substr(leave);
    // The program's screen: 25 rows on the normal screen, each reset and
    // ended; the title bar black on light grey, the panes grey on blue,
    // in the 256-colour palette's entries for the VGA's colours.
    const std::string title_row = "\x1b[0;38;5;16;48;5;248mTovirelan übertragen";
    EXPECT_EQ(after.find(title_row) != std::string::npos, c.shows_rows);
    EXPECT_EQ(after.find("\x1b[0;38;5;248;48;5;19m") != std::string::npos, c.shows_rows);
    // The last line follows once, light grey on black.
    const std::string last = "\x1b[0;37;40mError 24\x1b[0m\r\n";
    ASSERT_NE(after.find(last), std::string::npos) << testing::PrintToString(after);
    EXPECT_EQ(after.find(last), after.rfind(last));
    EXPECT_EQ(after.size() - after.find(last), last.size());
  }
}

TEST(TerminalOnPty, HelpLinesGoToTheCursorInLightGreyOnBlack) {
  constexpr std::string_view kTop = " ╔══╗ "_cp437;
  constexpr std::string_view kBottom = " ╚══╝ "_cp437;
  const std::vector<std::string> lines = {std::string(kTop), std::string(kBottom)};
  struct Case {
    std::string answer;
    bool starts_new_row;
  } cases[] = {{"\x1b[3;1R", false}, {"\x1b[3;75R", false}, {"\x1b[3;76R", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto out = RunOnPty(25, 80, {{[&] {
                                          Terminal::Get().WriteLines(lines);
                                          return std::string();
                                        },
                                        c.answer}});
    ASSERT_EQ(out.size(), 1u);
    const std::string box =
        "\x1b[0;37;40m ╔══╗ \x1b[0m\r\n\x1b[0;37;40m ╚══╝ \x1b[0m\r\n";
    // The first question also asks about the margins xterm-256color names.
    const std::string expected =
        std::string("\x1b[?69$p\x1b[6n") + (c.starts_new_row ? "\r\n" : "") + box;
    EXPECT_EQ(out[0].written, expected);
  }
}

TEST(TerminalOnPty, HelpLinesUseTheCursorAskedAtTheStartOnlyWhileNothingWasWritten) {
  constexpr std::string_view kLine = " ╔══╗ "_cp437;
  const std::vector<std::string> lines = {std::string(kLine)};
  const std::string box = "\x1b[0;37;40m ╔══╗ \x1b[0m\r\n";
  // The start-up question is answered with column 76, where a 6-character
  // line no longer fits; the lines then follow without a second question.
  const auto out = RunOnPty(25, 80, {{[&] {
                                        Terminal::Get().QueryCursor();
                                        Terminal::Get().WriteLines(lines);
                                        return std::string();
                                      },
                                      "\x1b[3;76R"},
                                     {[&] {
                                        Terminal::Get().WriteLines(lines);
                                        return std::string();
                                      },
                                      "\x1b[5;1R"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].written, "\x1b[?69$p\x1b[6n\r\n" + box);
  // After lines were written the cursor has moved: it is asked again.
  EXPECT_EQ(out[1].written, "\x1b[6n" + box);
}

TEST(TerminalOnPty, HelpLinesToAPipeArePlainText) {
  const auto out = RunOnPty(25, 80, {{[] {
    int p[2];
    if (::pipe(p) != 0) return std::string("pipe failed");
    const int saved = ::dup(1);
    ::dup2(p[1], 1);
    constexpr std::string_view kLine = " ║ /?"_cp437;
    Terminal::Get().WriteLines({std::string(kLine), "x"});
    ::dup2(saved, 1);
    ::close(p[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value, " ║ /?\nx\n");
  EXPECT_EQ(out[0].written, "");
}

}  // namespace
}  // namespace tov
