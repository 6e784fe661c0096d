// The program in a window of GNU screen, typed into screen's own terminal
// (the harness plays it), so every key passes screen's input handling as a
// user's does: Alt keys in the error dialog are ignored, Esc there ends the
// program, and the shell in the window gets nothing of either afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/terminal_harness.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

// An upper bound only, for a busy machine and a sanitizer build.
const milliseconds kWait(20000);
constexpr const char* kScreen = "/usr/bin/screen";

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GnuScreen, EscInTheDialogEndsTheProgramAndLeavesTheShellNothing) {
  if (::access(kScreen, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
  TerminalHarness h;
  const std::string dir = h.TempDir();
  std::filesystem::create_directory(dir + "/screens");
  std::filesystem::permissions(dir + "/screens", std::filesystem::perms::owner_all);
  h.SetEnv("SCREENDIR", dir + "/screens");
  h.SetEnv("HOME", dir);
  h.SetEnv("LANG", "C.UTF-8");
  // screen as it comes; its window runs the program (COM1 missing: the
  // open fails into its dialog), then reads the first input the shell gets.
  std::ofstream(dir + "/screenrc") << "startup_message off\n";
  std::ofstream(dir + "/window.sh") << kProgram << "\necho $? > rc\nstty raw -echo\n"
                                    << "dd bs=16 count=1 2>/dev/null | od -An -tx1 > after\n";
  h.Start({"-U", "-c", dir + "/screenrc", "-S", "tov", "/bin/sh", dir + "/window.sh"}, kScreen);
  ASSERT_TRUE(h.WaitUntil([&] { return h.Dump().find("Gerät nicht verfügbar") != std::string::npos; },
                          kWait))
      << h.Dump();

  // Alt keys come as Esc and the key at once: the dialog ignores them.
  for (const char* alt : {"\x1b" "a", "\x1b" "b"}) {
    h.SendKeys(alt);
    h.PumpFor(milliseconds(100));
  }
  h.PumpFor(milliseconds(300));
  ASSERT_FALSE(std::filesystem::exists(dir + "/rc")) << "ended on an Alt key";

  h.SendKeys("\x1b");
  ASSERT_TRUE(h.WaitUntil([&] { return std::filesystem::exists(dir + "/rc"); }, kWait))
      << "Esc in the dialog did not end the program\n"
      << h.Dump();
  EXPECT_TRUE(h.WaitUntil([&] { return FileText(dir + "/rc") == "0\n"; }, kWait)) << FileText(dir + "/rc");

  // The next key reaches the shell alone: no Esc was kept back for it.
  h.PumpFor(milliseconds(300));
  h.SendKeys("x");
  EXPECT_TRUE(h.WaitUntil([&] { return !FileText(dir + "/after").empty(); }, kWait));
  EXPECT_EQ(FileText(dir + "/after"), " 78\n");
}

}  // namespace
}  // namespace tov::test
