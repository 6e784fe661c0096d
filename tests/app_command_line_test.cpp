// The command line: the tail built from the argument list, and the port (or
// the help box) that it chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/serial_port/system_port.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

struct TailCase {
  std::string tail;  // CP437
  std::string command_line;
  std::string port_name;
  bool help;
};

// The typical tails, as typed after the program's name.
const TailCase kTails[] = {
    {"", "", "COM1", false},
    {"   ", "", "COM1", false},
    {"/COM2", "/COM2", "COM2", false},
    {"/com4", "/COM4", "COM4", false},
    {"COM3", "COM3", "COM3", false},
    {"COM12", "COM12", "COM1", false},
    {"XCOM", "XCOM", "COM", false},
    {"/X /COM2", "/X /COM2", "COM2", false},
    {"/COM2 /X", "/COM2 /X", "COM2", false},
    {"/COM5", "/COM5", "COM5", false},
    {"/COMX", "/COMX", "COMX", false},
    {"/X", "/X", "", false},
    {"/?", "/?", "", true},
    {"?", "?", "", true},
    {"/COM2?", "/COM2?", "COM2", true},
    {"/COM3 /?", "/COM3 /?", "COM3", true},
    // The first "COM" wins; only leading blanks go, trailing ones stay.
    {"  com3 /com2  ", "COM3 /COM2  ", "COM3", false},
    // A tab is not a blank: it stays, and a tail of only a tab is parsed.
    {"\t/COM2", "\t/COM2", "COM2", false},
    {"\t", "\t", "", false},
    // Mixed case of the letters themselves.
    {"/cOm2", "/COM2", "COM2", false},
};

TEST(CommandLine, TailsChooseThePortOrTheHelpBox) {
  for (const TailCase& c : kTails) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    const CommandLineChoice choice = ChoosePort(c.tail);
    EXPECT_EQ(choice.CommandLine, c.command_line);
    EXPECT_EQ(choice.PortName, c.port_name);
    EXPECT_EQ(choice.ShowHelp, c.help);
  }
}

// A port number cut to its first digit is named at the end with the word
// as typed and how to reach that port; the port chosen stays the cut one.
TEST(CommandLine, APortNumberCutToOneDigitIsNamedWithTheWayToReachIt) {
  const struct {
    std::string tail;
    std::string line;  // empty: no line
  } cases[] = {
      {"/COM12", "tovirelan: \"/COM12\" was read as COM1; " + ReachPortHint(12)},
      {"/fast /com21 /x", "tovirelan: \"/com21\" was read as COM2; " + ReachPortHint(21)},
      {"  XCOM105", "tovirelan: \"XCOM105\" was read as COM1; " + ReachPortHint(105)},
      // A whole port, a port of no digits, digits after a letter, a number
      // beginning with 0 and one too long for any system are not cut ports.
      {"/COM1", ""}, {"/COM5", ""}, {"/COMX", ""}, {"/COM1X2", ""}, {"/COM07", ""},
      {"/COM1234567890", ""}, {"/X", ""}, {"", ""},
      // Only the first "COM" chooses, so only it is named.
      {"/COM2 /COM12", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    EXPECT_EQ(CutPortLine(c.tail), c.line);
  }
  EXPECT_EQ(ChoosePort("/COM12").PortName, "COM1");
}

TEST(CommandLine, HelpAndVersionOptionsAreWholeArgumentsAndTheFirstDecides) {
  using Option = ConventionalOption;
  const struct {
    std::vector<std::string> args;
    Option option;
  } cases[] = {
      {{"--help"}, Option::kHelp},
      {{"-h"}, Option::kHelp},
      {{"--version"}, Option::kVersion},
      {{"/COM2", "-h"}, Option::kHelp},
      {{"--version", "--help"}, Option::kVersion},
      {{"--list"}, Option::kList},
      {{"-l"}, Option::kList},
      {{"/COM3", "--list"}, Option::kList},
      {{"-l", "--help"}, Option::kList},
      // Anything else is a command tail as ever: these name no port.
      {{"--HELP"}, Option::kNone},
      {{"-help"}, Option::kNone},
      {{"/h"}, Option::kNone},
      {{"--help=1"}, Option::kNone},
      {{"--lis"}, Option::kNone},
      {{"-L"}, Option::kNone},
      {{"--list=all"}, Option::kNone},
      {{}, Option::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(FindConventionalOption(c.args), c.option);
  }
}

TEST(CommandLine, CapitalsCoverAToZAndTheAccentedLettersOnly) {
  const std::string_view accented = "äöüéñåç"_cp437;
  EXPECT_EQ(ToCapitals("abcxyz AZ 09 /?[`{"), "ABCXYZ AZ 09 /?[`{");
  EXPECT_EQ(ToCapitals(accented), "ÄÖÜÉÑÅÇ"_cp437);
  // Letters that CP437 has in small form only, and capitals, stay as they are.
  EXPECT_EQ(ToCapitals("âêàßÄÖÜ"_cp437), "âêàßÄÖÜ"_cp437);
  // Every byte that is not one of the 33 small letters is left alone.
  const std::string small = "abcdefghijklmnopqrstuvwxyz" + std::string(accented);
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    if (small.find(one) != std::string::npos) continue;
    EXPECT_EQ(ToCapitals(one), one) << "byte " << b;
  }
}

TEST(CommandLine, ArgumentsAreJoinedWithSingleBlanksAndTurnedIntoCp437) {
  EXPECT_EQ(CommandTail({}), "");
  EXPECT_EQ(CommandTail({"/X", "/COM2"}), "/X /COM2");
  // An empty argument still counts as a word: two blanks.
  EXPECT_EQ(CommandTail({"/X", "", "/COM2"}), "/X  /COM2");
  EXPECT_EQ(CommandTail({"/cöm2"}), "/c\x94m2");
  EXPECT_EQ(CommandTail({"Größe", "ñ"}), "Gr\x94\xE1\x65 \xA4");
}

TEST(CommandLine, Utf8ArgumentsChooseByTheirCp437Form) {
  // "ö" is no "O", so "/cöm2" names no port.
  EXPECT_EQ(ChoosePort(CommandTail({"/cöm2"})).PortName, "");
  EXPECT_EQ(ChoosePort(CommandTail({"/cöm2"})).CommandLine, "/C\x99M2");
  // A character without a CP437 form is neither "?" nor part of "COM".
  for (const char* arg : {"/CO€M2", "/€", "/COM€", "？"}) {
    SCOPED_TRACE(arg);
    const CommandLineChoice choice = ChoosePort(CommandTail({arg}));
    EXPECT_FALSE(choice.ShowHelp);
    EXPECT_EQ(choice.CommandLine.find('?'), std::string::npos);
  }
  EXPECT_EQ(ChoosePort(CommandTail({"/CO€M2"})).PortName, "");
  EXPECT_EQ(ChoosePort(CommandTail({"/COM€"})).PortName, "COM" + std::string(1, static_cast<char>(kNoCp437Form)));
}

TEST(CommandLine, AnOverlongTailIsCutTo127Bytes) {
  const std::string long_arg(200, 'x');
  EXPECT_EQ(CommandTail({long_arg}).size(), kMaxCommandTail);
  // Counted in CP437 bytes, not in UTF-8 bytes: 127 "ö" fit, each one byte.
  const std::string tail = CommandTail({[] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "ö";
    return s;
  }()});
  EXPECT_EQ(tail, std::string(kMaxCommandTail, '\x94'));
  // What lies beyond the 127th byte is not seen: neither a port nor "?".
  const CommandLineChoice choice = ChoosePort(CommandTail({std::string(127, 'x'), "/COM2", "/?"}));
  EXPECT_EQ(choice.PortName, "");
  EXPECT_FALSE(choice.ShowHelp);
  // A "COM" cut after its second letter is no port either.
  EXPECT_EQ(ChoosePort(CommandTail({std::string(125, 'x') + "COM2"})).PortName, "");
  EXPECT_EQ(ChoosePort(CommandTail({std::string(124, 'x') + "COM2"})).PortName, "COM");
}

}  // namespace
}  // namespace tov
