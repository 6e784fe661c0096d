// The error trap on the cell model: the dialog's text for each kind of
// number, the order of its actions, OK running the failed step again, Esc
// ending through ExitProgram, and the failures that cannot be trapped.
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "errors/error_messages.h"
#include "errors/error_trap.h"
#include "fixtures/test_support.h"
#include "fixtures/trap_rig.h"
#include "platform/text_mode/cp437.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {

// CR and ESC bytes, the two keys that answer the dialog: Enter presses OK, Esc leads to
// ExitProgram.
const Key kEnter = Key::Char(13);
const Key kEsc = Key::Char(27);

// Fixture whose three callbacks count their calls and log them in order. The counters are public
// to the test body and are not cleared between the cases of a loop, so each loop resets the ones
// it checks.
class ErrorTrapTest : public TrapRig {
 protected:
  // The base class sets up first, then the whole screen gets dots. A dot differs from the dialog's
  // blanks and frame, so a test can tell from one cell whether the dialog has been taken away
  // again.
  void SetUp() override {
    TrapRig::SetUp();
    screen.Fill('.', 0x17);
    trap.Install();
  }

  // Runs a step that fails with `number` the first `failures` times.
  void RunFailingStep(int number, int failures, int position = 22) {
    // The run is counted before the failure is raised. With failures = 1 the first run raises and
    // the second returns, leaving step_runs at 2. A loop that forgets to reset step_runs gets a
    // step that no longer fails.
    RunStep(position, [&] {
      ++step_runs;
      if (step_runs <= failures) RaiseError(number);
    });
  }

  // Notes an action and whether the dialog's frame is on the screen then.
  void Log(const char* action) {
    const bool dialog = screen.At(7, 23).ch == 0xC9;  // its top-left corner
    actions.push_back(std::string(action) + (dialog ? " over the dialog" : ""));
  }

  int beeps = 0;
  int closes = 0;
  int exits = 0;
  int step_runs = 0;
  bool active_in_exit = false;
  std::vector<std::string> actions;
  // Declared after the counters and the action list because its callbacks use them: members are
  // built in this order and destroyed in reverse. The callbacks go by position: beep, close the
  // channels, exit.
  ErrorTrap trap{windows,
                 {[this] {
                    ++beeps;
                    Log("beep");
                  },
                  [this] {
                    ++closes;
                    Log("close");
                  },
                  [this] {
                    ++exits;
                    // The flag has to be copied here, while the handler runs, since the throw
                    // below leaves the handler and a test can only look afterwards.
                    active_in_exit = trap.ErrorActive;
                    Log("exit");
                    // Stands in for the end of the process: the exception unwinds through the trap
                    // and the failed step up to EndOf or EXPECT_THROW in the test.
                    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, ""};
                  }}};
};

// Every row of the message table: its number, its text exactly (CP437),
// the length of that text in characters (every blank counted: a literal
// stored in another encoding has another length), and whether the trap
// closes the channels for it.
TEST(ErrorMessagesTest, HoldsThe31RowsInAscendingOrder) {
  struct Row {
    int number;
    std::string_view text;
    std::size_t length;
    bool closes = false;
  };
  // The lengths are literal numbers, not computed from the text beside them. "Überlauf" has 8
  // bytes in CP437 but 9 in UTF-8, so a wrongly converted literal fails even if the table has the
  // same mistake.
  const Row rows[] = {
      {5, "Unzulässiger Funktionsaufruf"_cp437, 28},
      {6, "Überlauf"_cp437, 8},
      {7, "zu wenig Speicher"_cp437, 17},
      {9, "INDEX außerhalb des zul. Bereiches"_cp437, 34},
      {11, "Division durch Null"_cp437, 19},
      {14, "zu wenig Zeichenketten-Speicherplatz"_cp437, 36},
      {24, "Zeitüberschreitung am COM-Port"_cp437, 30},
      {25, "Drucker nicht bereit!"_cp437, 21},
      {27, "Papier zu Ende"_cp437, 14},
      {38, "Feld nicht definiert"_cp437, 20},
      {50, "FIELD-Überlauf "_cp437, 15},
      {51, "interner Fehler"_cp437, 15},
      {52, "Dateiname oder Nummer unzulässig"_cp437, 32},
      {53, "Datei nicht gefunden"_cp437, 20},
      {55, "Datei bereits geöffnet"_cp437, 22, true},
      {57, "Gerätefehler bei Ein- Ausgabe"_cp437, 29},
      {58, "Datei existiert bereits"_cp437, 23},
      {59, "Ungültige Datensatzlänge"_cp437, 24},
      {61, "Datenträger voll"_cp437, 16},
      {62, "Eingabe nach Dateiende!"_cp437, 23, true},
      {63, "ungültige Datensatznummer"_cp437, 25},
      {64, "ungültiger Dateiname"_cp437, 20},
      {67, "zu viele Dateien"_cp437, 16},
      {68, "Gerät nicht verfügbar"_cp437, 21},
      {69, "Komunikationspuffer-Überlauf"_cp437, 28},
      {70, "Zugriff verweigert"_cp437, 18},
      {71, "Datenträger nicht bereit"_cp437, 24},
      {72, "Datenträger-Fehler"_cp437, 18},
      {75, "Pfad- Zugriffsfehler"_cp437, 20},
      {76, "Pfad nicht gefunden!"_cp437, 20},
      {201, "Stack übergelaufen! Neu starten"_cp437, 31},
  };
  const auto table = ErrorMessages();
  // ASSERT rather than EXPECT, because the loop indexes both arrays with one counter and would run
  // past the end of rows if the table were longer.
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(rows[i].number);
    EXPECT_EQ(table[i].number, rows[i].number);
    EXPECT_EQ(table[i].text, rows[i].text);
    EXPECT_EQ(table[i].text.size(), rows[i].length);
    EXPECT_EQ(table[i].close_all_channels, rows[i].closes);
    // Compares addresses, so the lookup must return the row inside the table itself and not a copy
    // of it.
    EXPECT_EQ(FindErrorMessage(rows[i].number), &table[i]);
  }
  // Gaps and neighbours of real rows, such as 54 and 56 around 55. 256 + 24 = 280 would find the
  // row of 24 if the lookup cut the number to one byte.
  for (int number : {0, 1, 4, 54, 56, 200, 202, 240, 256 + 24})
    EXPECT_EQ(FindErrorMessage(number), nullptr) << number;
}

struct TextCase {
  int number;
  std::string_view text;  // CP437
  int first_col;          // where the centred text starts on row 10
};

TEST_F(ErrorTrapTest, ShowsTheTableTextOrTheNumberCentredOnTheTextRow) {
  // The expected column is 40 minus half the length, rounded down: 13 characters give 40 - 6 = 34,
  // 34 characters give 40 - 17 = 23. The last two cases, like the first, have no table row and
  // show the number instead.
  const TextCase cases[] = {
      {54, "Fehler Nr: 54"_cp437, 34},
      {50, "FIELD-Überlauf "_cp437, 33},  // 15 characters: the blank counts
      {201, "Stack übergelaufen! Neu starten"_cp437, 25},
      {24, "Zeitüberschreitung am COM-Port"_cp437, 25},
      {9, "INDEX außerhalb des zul. Bereiches"_cp437, 23},
      {68, "Gerät nicht verfügbar"_cp437, 30},
      {1, "Fehler Nr: 1"_cp437, 34},
      {240, "Fehler Nr: 240"_cp437, 33},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.number);
    input.seen.clear();
    input.script = {kEnter};
    step_runs = 0;
    RunFailingStep(c.number, 1);
    // The scripted input keeps one copy of the screen for each wait, so one entry means the dialog
    // waited once and was answered by the Enter.
    ASSERT_EQ(input.seen.size(), 1u);
    const TextScreen& shown = input.seen[0];
    EXPECT_EQ(trap.ErrorText, std::string(c.text));
    EXPECT_EQ(Cells(shown, 10, c.first_col, static_cast<int>(c.text.size())), c.text);
    // The cells around the text are the dialog's blanks (or its frame).
    if (c.first_col > 24) {
      // The left frame stands in column 23, so the cell before the text is a blank only for texts
      // from column 25 on. The 34 characters of error 9 start on the frame column itself.
      EXPECT_EQ(shown.At(10, c.first_col - 1).ch, ' ');
    }
    EXPECT_EQ(Cells(shown, 7, 34, 13), "Fehlermeldung");
    EXPECT_EQ(shown.At(10, c.first_col).attr, 0x7F);
  }
  // The counters run across the whole loop: eight cases with one beep each, and none of them is 55
  // or 62, the numbers that close the channels.
  EXPECT_EQ(beeps, 8);
  EXPECT_EQ(closes, 0);
}

TEST_F(ErrorTrapTest, OkRunsOnlyTheFailedStepAgainAndGivesTheScreenBack) {
  const TextScreen before = screen;
  const std::vector<std::deque<KeyOrMouse>> answers = {
      {kEnter},
      // A click on the button: press and release inside it.
      {MouseEvent{MouseEvent::Action::kPress, 13, 38},
       MouseEvent{MouseEvent::Action::kRelease, 13, 38}},
  };
  for (const auto& answer : answers) {
    int steps_before = 0;
    step_runs = 0;
    beeps = 0;
    // An earlier step that succeeds. Its count must still be 1 after the retry, which shows that
    // OK goes back to the failed step and not to the start of the sequence.
    RunStep(21, [&] { ++steps_before; });
    input.script = answer;
    RunFailingStep(24, 1);
    EXPECT_EQ(steps_before, 1);
    EXPECT_EQ(step_runs, 2);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(exits, 0);
    // A successful retry must clear both the number and the active flag, or the next failure would
    // look like one inside a running error.
    EXPECT_EQ(trap.ErrorNumber, 0);
    EXPECT_FALSE(trap.ErrorActive);
    for (int row = 1; row <= TextScreen::kRows; ++row)
      EXPECT_EQ(Cells(screen, row, 1, 80), Cells(before, row, 1, 80)) << "row " << row;
  }
}

TEST_F(ErrorTrapTest, KeysOtherThanOkAndEscKeepTheDialogWaiting) {
  input.script = {Key::Char('a'), Key::Char(9), Key::Extended(scan::kF1),
                  Key::Extended(scan::kShiftTab), kEnter};
  RunFailingStep(68, 1);
  // Five inputs need five waits: each of the four ignored keys led back to the wait, and only the
  // Enter let the step run its second time.
  ASSERT_EQ(input.seen.size(), 5u);
  EXPECT_EQ(step_runs, 2);
  // Between the keys nothing on the screen changed.
  for (const TextScreen& s : input.seen)
    EXPECT_EQ(Cells(s, 10, 24, 33), Cells(input.seen[0], 10, 24, 33));
}

TEST_F(ErrorTrapTest, APersistentFailureShowsTheDialogAgainAtTheSamePlace) {
  input.script = {kEnter, kEnter, kEnter};
  // Three failures and a fourth run that succeeds: each failure costs one Enter, one beep and one
  // dialog, so the counts below are 4, 3 and 3.
  RunFailingStep(24, 3);
  EXPECT_EQ(step_runs, 4);
  EXPECT_EQ(beeps, 3);
  ASSERT_EQ(input.seen.size(), 3u);
  // With the top left corner at row 7, column 23, the bottom right one falls on row 16, column 57.
  // Both are checked in every copy, so a dialog that moved or changed size on repetition would
  // fail.
  EXPECT_EQ(trap.Dialog.DialogTop, 7);
  EXPECT_EQ(trap.Dialog.DialogLeft, 23);
  for (const TextScreen& s : input.seen) {
    EXPECT_EQ(s.At(7, 23).ch, 0xC9);   // "╔"
    EXPECT_EQ(s.At(16, 57).ch, 0xBC);  // "╝"
    EXPECT_EQ(Cells(s, 10, 25, 30), "Zeitüberschreitung am COM-Port"_cp437);
  }
}

TEST_F(ErrorTrapTest, OnlyFiftyFiveAndSixtyTwoCloseTheChannelsWhileTheDialogShows) {
  struct Case {
    int number;
    int closes;
  };
  for (const Case c : {Case{55, 1}, Case{62, 1}, Case{24, 0}, Case{57, 0}, Case{53, 0}}) {
    SCOPED_TRACE(c.number);
    closes = 0;
    step_runs = 0;
    // Starts at a value no case expects, so the check also fails if the dialog never waits and the
    // hook is not called.
    int closes_at_wait = -1;
    input.on_wait = [&] { closes_at_wait = closes; };
    input.script = {kEnter};
    RunFailingStep(c.number, 1);
    EXPECT_EQ(closes_at_wait, c.closes);  // before the user answered
    // Checked a second time after the answer: the channels must not be closed again when the
    // dialog goes away.
    EXPECT_EQ(closes, c.closes);
  }
}

TEST_F(ErrorTrapTest, BeepsThenShowsTheDialogAndClosesItBeforeExitProgram) {
  input.on_wait = [&] { Log("wait"); };
  input.script = {kEsc};
  EXPECT_THROW(RunFailingStep(55, 1), ProcessEnd);
  // The suffix that Log adds shows where the dialog opens and closes: it is missing from "beep",
  // which comes before the frame is drawn, and from "exit", which comes after it is removed.
  EXPECT_EQ(actions, (std::vector<std::string>{"beep", "close over the dialog",
                                               "wait over the dialog", "exit"}));
}

TEST_F(ErrorTrapTest, EscRunsExitProgramWithTheErrorStillActive) {
  // Esc (Ctrl+[ gives the same byte) and a press on the close box.
  const std::vector<KeyOrMouse> escapes = {kEsc, MouseEvent{MouseEvent::Action::kPress, 7, 25}};
  for (const KeyOrMouse& esc : escapes) {
    exits = 0;
    step_runs = 0;
    // The 'x' must be ignored first, so that the end is due to the second input and not to just
    // any key.
    input.script = {Key::Char('x'), esc};
    const std::optional<ProcessEnd> end = EndOf([&] { RunFailingStep(24, 1); });
    ASSERT_TRUE(end) << "the step returned after Esc";
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(end->screen, ScreenAtEnd::kUserScreen);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(active_in_exit);
    EXPECT_EQ(step_runs, 1);  // the failed step is not run again
    // The dialog was closed before ExitProgram ran.
    EXPECT_EQ(screen.At(7, 23).ch, '.');
    // The exit callback left by an exception and the flag is still set, as checked above. The
    // second way of escaping has to begin with no error active.
    trap.ErrorActive = false;
  }
}

TEST_F(ErrorTrapTest, AFailureInsideExitProgramEndsWithTheErrorLine) {
  ErrorTrap failing_exit{
      windows, {[] {}, [] {}, [] { RunStep(step::kRestoreCursor, [] { RaiseError(5); }); }}};
  // Takes the place of the trap that SetUp installed, so the fixture's own callbacks are not
  // called in this test.
  failing_exit.Install();
  input.script = {kEsc};
  const std::optional<ProcessEnd> end = EndOf([&] { RunFailingStep(24, 1); });
  ASSERT_TRUE(end) << "no end";
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_EQ(end->screen, ScreenAtEnd::kProgramScreen);
  // The line names the second failure, 5, and the step inside the exit callback, not error 24 at
  // position 22 that opened the dialog.
  EXPECT_EQ(end->last_line, "Error 5 at pgm-ctr: 12");
  EXPECT_EQ(input.seen.size(), 1u);  // no second dialog
}

TEST_F(ErrorTrapTest, AFailureOutsideAStepWhileTheDialogIsUpIsNotTrapped) {
  // Error 55 makes the trap close the channels while its dialog is up, and that callback raises 57
  // directly, not through RunStep. The process ends before any wait, so no input is scripted.
  ErrorTrap failing_close{windows, {[] {}, [] { RaiseError(57); }, [] {}}};
  failing_close.Install();
  const std::optional<ProcessEnd> end = EndOf([&] { RunFailingStep(55, 1); });
  ASSERT_TRUE(end) << "no end";
  EXPECT_EQ(end->screen, ScreenAtEnd::kProgramScreen);
  // No "at pgm-ctr" part, although the outer step ran at position 22: the failure was raised
  // outside a step of its own.
  EXPECT_EQ(end->last_line, "Error 57");
}

TEST_F(ErrorTrapTest, NumbersFrom241To255AreNeverTrapped) {
  struct Case {
    int number;
    int position;
    std::string line;
  };
  const Case cases[] = {
      {241, 22, "Error 241 at pgm-ctr: 22"},
      {250, 0, "Error 250"},
      {255, 9, "Error 255 at pgm-ctr: 9"},
  };
  const TextScreen before = screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    step_runs = 0;
    const std::optional<ProcessEnd> end = EndOf([&] { RunFailingStep(c.number, 1, c.position); });
    ASSERT_TRUE(end) << "no end";
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(end->screen, ScreenAtEnd::kProgramScreen);
    EXPECT_EQ(end->last_line, c.line);
    EXPECT_EQ(step_runs, 1);
  }
  EXPECT_EQ(beeps, 0);
  // No beep, no wait and an unchanged screen together show that the trap did not act at all; the
  // single run of the step shows that nothing was retried.
  EXPECT_TRUE(input.seen.empty());
  EXPECT_TRUE(screen == before);
}

TEST_F(ErrorTrapTest, TheCursorIsHiddenWhileTheDialogWaits) {
  screen.SetCursorVisible(true);
  // Starts as true, the failing value, so a hook that is never called cannot pass for a hidden
  // cursor.
  bool visible_at_wait = true;
  input.on_wait = [&] { visible_at_wait = screen.CursorVisible(); };
  input.script = {kEnter};
  RunFailingStep(24, 1);
  EXPECT_FALSE(visible_at_wait);
}

}  // namespace
}  // namespace tov
