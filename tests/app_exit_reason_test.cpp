// The line on standard error after the error dialog's Esc, for each kind
// of failure, as a table; what comes from outside is made printable.
#include <gtest/gtest.h>

#include "app/exit_reason.h"
#include "platform/serial_port/system_port.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

// Each row builds the facts of one failure by hand and compares the whole line, so wording,
// punctuation and order are all pinned. With a port number from 1 to 4 the line gives name,
// device, error and, in parentheses, the reason; an empty reason drops the parentheses and an
// empty device reads "(no device)". The rows with port 0 quote the argument instead and end in the
// mapping hint.
TEST(ExitReason, NamesThePortTheDeviceTheErrorAndTheSystemsReason) {
  // 12 characters and 100000 sevens; the expected line keeps 159 of them (12 + 147) and adds the
  // ellipsis, 160 characters in all.
  const std::string long_value = "rfc2217://h:" + std::string(100000, '7');
  const struct {
    const char* name;
    // Filled by position: port name, port number, device, error number, its text in CP437, the
    // reason, the command-line argument. A field added in between shifts the values in every row.
    ExitFacts facts;
    // The error text goes in as CP437 and is expected here as UTF-8, without a newline at the end.
    std::string line;
  } cases[] = {
      {"70 with the group hint",
       {"COM2", 2, "/dev/serial/by-id/usb-Test-if00", 70, "Zugriff verweigert"_cp437,
        "Permission denied; the user is not in the group dialout", "/COM2"},
       "tovirelan: COM2 = /dev/serial/by-id/usb-Test-if00: 70 Zugriff verweigert (Permission denied; the user is not "
       "in the group dialout)"},
      {"no reason given",
       {"COM1", 1, "loop", 55, "Datei bereits geöffnet"_cp437, "", ""},
       "tovirelan: COM1 = loop: 55 Datei bereits geöffnet"},
      {"a port set but empty",
       {"COM4", 4, "", 68, "Gerät nicht verfügbar"_cp437, "TOVIRELAN_COM4 is set but empty",
        "/COM4"},
       "tovirelan: COM4 = (no device): 68 Gerät nicht verfügbar (TOVIRELAN_COM4 is set but empty)"},
      {"a number without a table text",
       {"COM1", 1, "loop", 54, "Fehler Nr: 54"_cp437, "", ""},
       "tovirelan: COM1 = loop: 54 Fehler Nr: 54"},
      {"control characters from the environment",
       {"COM3", 3, "/dev/x\x1b[2J\x9b", 68, "Gerät nicht verfügbar"_cp437, "a\nb", "/COM3"},
       "tovirelan: COM3 = /dev/x?[2J?: 68 Gerät nicht verfügbar (a?b)"},
      {"a device value of 100 kB, cut as the window title is",
       {"COM1", 1, long_value, 68, "Gerät nicht verfügbar"_cp437,
        "why", "/COM1"},
       "tovirelan: COM1 = rfc2217://h:" + std::string(147, '7') +
           "\u2026: 68 Gerät nicht verfügbar (why)"},
      // The hint after the semicolon is the system's (system_port.h); it
      // is given the argument without its outer blanks, made printable.
      {"53 for a device path",
       {"", 0, "", 53, "Datei nicht gefunden"_cp437, "", "/dev/test-adapter0"},
       "tovirelan: \"/dev/test-adapter0\" names no port (COM1 to COM4): 53 Datei nicht gefunden; " +
           PortMappingHint("/dev/test-adapter0")},
      {"53 for a name that is no port",
       {"COM5", 0, "", 53, "Datei nicht gefunden"_cp437, "", "  /com5 "},
       "tovirelan: \"/com5\" names no port (COM1 to COM4): 53 Datei nicht gefunden; " +
           PortMappingHint("/com5")},
      {"53 for two arguments",
       {"", 0, "", 53, "Datei nicht gefunden"_cp437, "", "/dev/test-adapter0 fast"},
       "tovirelan: \"/dev/test-adapter0 fast\" names no port (COM1 to COM4): 53 Datei nicht "
       "gefunden; " + PortMappingHint("/dev/test-adapter0 fast")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExitReasonLine(c.facts), c.line);
  }
}

// The whole name must match: COM12 gives 0 although it begins with COM1. 0 stands for no port, as
// in the facts of the rows with error 53 above.
TEST(ExitReason, OnlyCom1ToCom4NameAPort) {
  const struct {
    const char* name;
    int port;
  } cases[] = {{"COM1", 1}, {"COM4", 4},  {"COM5", 0}, {"COM", 0},
               {"", 0},     {"COM12", 0}, {"XCOM", 0}};
  for (const auto& c : cases) EXPECT_EQ(PortNumberOf(c.name), c.port) << c.name;
}

}  // namespace
}  // namespace tov
