// The program on real Linux serial drivers, in a QEMU guest: the 8250
// driver on an emulated 16550 (ttyS1), ftdi_sio on an emulated FTDI
// adapter (ttyUSB0), and cdc_acm and cp210x serving USB gadgets inside the
// guest (the kernel's ACM function; a CP2102 and a CDC-ACM modem of the
// test's own on FunctionFS). What pseudo-terminals cannot show: the
// driver's real settings, a real break with its PARMRK mark and error
// counters, framing, parity and overrun as cp210x marks or counts them and
// as cdc_acm counts them without a mark, a real standard port with no UART
// behind it, a USB adapter pulled out and plugged in again. QEMU's UART and
// FTDI models give no line errors but the break, and no real line timing;
// those stay with the simulated UART.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"
#include "guest/guest_machine.h"

namespace tov::test {
namespace {

const milliseconds kWait(10000);
const std::string kStatus = " COM1:1200,N,8,1";

// The lines of the program's byte log without their time stamps.
std::vector<std::string> LogEvents(const std::string& log) {
  std::vector<std::string> events;
  std::istringstream in(log);
  std::string line;
  // "2026-12-24 01:02:03.456 " is 24 characters.
  while (std::getline(in, line))
    if (line.size() > 24) events.push_back(line.substr(24));
  return events;
}

std::size_t CountOf(const std::vector<std::string>& events, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// The events where two lists differ, at most ten, or "" when they do not.
std::string Differences(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::string text;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(got.size(), want.size()) && shown < 10; ++i) {
    const std::string a = i < got.size() ? got[i] : "(nothing)";
    const std::string b = i < want.size() ? want[i] : "(nothing)";
    if (a == b) continue;
    text += "event " + std::to_string(i) + ": \"" + a + "\", expected \"" + b + "\"\n";
    ++shown;
  }
  return text;
}

std::vector<std::uint8_t> AllValues() {
  std::vector<std::uint8_t> values(256);
  for (int v = 0; v < 256; ++v) values[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  return values;
}

struct PortCase {
  const char* name;
  const char* device;  // or, for a gadget, its node
  enum Peer { kUart, kFtdi, kGadget } peer;  // ttyS1 (telnet), the FTDI adapter, a gadget
  const char* gadget;
};
const PortCase kPorts[] = {{"16550 under 8250", "/dev/ttyS1", PortCase::kUart, ""},
                           {"FTDI under ftdi_sio", "/dev/ttyUSB0", PortCase::kFtdi, ""},
                           {"CDC-ACM under cdc_acm", "", PortCase::kGadget, "acm"},
                           {"CP2102 under cp210x", "", PortCase::kGadget, "cp210x"}};

class RealDrivers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const std::string reason = GuestSkipReason(); !reason.empty()) {
      // The line ctest takes for a skip (tests/guest/CMakeLists.txt).
      std::printf("guest tests skipped: %s\n", reason.c_str());
      return;
    }
    guest_ = new GuestMachine;
  }
  static void TearDownTestSuite() {
    delete guest_;
    guest_ = nullptr;
  }

  void SetUp() override {
    if (const std::string reason = GuestSkipReason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_TRUE(guest_->Error().empty()) << guest_->Error();
    g = guest_;
    // Each case starts with the adapter plugged in and nothing on the lines.
    if (!g->Usb().Connected()) {
      ASSERT_TRUE(g->Usb().Connect());
    }
    if (!g->WaitFor("test -c /dev/ttyUSB0", milliseconds(2000))) {
      // A case that failed half-way left the adapter under another name:
      // pulled out and plugged in again, it gets its first name back.
      g->Usb().Close();
      ASSERT_TRUE(g->WaitFor("! ls /dev/ttyUSB* >/dev/null 2>&1", kWait));
      ASSERT_TRUE(g->Usb().Connect());
      ASSERT_TRUE(g->WaitFor("test -c /dev/ttyUSB0", kWait));
    }
    g->Uart().Drain();
    g->Usb().Drain();
    g->SetPeerLines(false, false);
  }
  void TearDown() override {
    if (g == nullptr) return;
    g->StopProgram();
    RemoveGadget();
    // A case that failed half-way leaves no second adapter for the next.
    if (second_adapter_in_) {
      g->PlugAdapterWithoutPeer(false);
      g->WaitFor("! test -e /dev/ttyUSB1", kWait);
    }
  }
  // Plugs in (or pulls out) the adapter without a peer, as ttyUSB1.
  ::testing::AssertionResult PlugSecondAdapter(bool in) {
    if (!g->PlugAdapterWithoutPeer(in)) return ::testing::AssertionFailure() << "QMP refused";
    second_adapter_in_ = in;
    if (!g->WaitFor(std::string(in ? "" : "! ") + "test -e /dev/ttyUSB1", kWait))
      return ::testing::AssertionFailure() << "/dev/ttyUSB1 did not " << (in ? "come" : "go");
    return ::testing::AssertionSuccess();
  }

  // Plugs in a USB gadget (tests/guest/usb-gadgets) and returns the
  // device node its host driver made. The ACM function's far end
  // (ttyGS0) is opened, and relayed to the gadget peer, only where asked:
  // closed, the device reports no DSR.
  std::string PlugGadget(const std::string& name, bool far_end_open = true) {
    gadget_ = name;
    if (g->Run("usb-gadgets make " + name + " && usb-gadgets plug " + name).status != 0) {
      ADD_FAILURE() << "gadget " << name << " not plugged in:\n" << g->ReadFile("/tmp/gadget.out");
      return {};
    }
    if (!g->WaitFor("usb-gadgets device " + name, kWait)) {
      ADD_FAILURE() << "no device node for gadget " << name << g->Run("dmesg | tail").output;
      return {};
    }
    if (name == "acm" && far_end_open)
      g->Run("usb_gadget relay /dev/ttyGS0 >/dev/null 2>&1 & echo $! >/tmp/relay.pid");
    g->Gadget().Drain();
    return GadgetDevice();
  }
  std::string GadgetDevice() {
    std::string node = g->Run("usb-gadgets device " + gadget_).output;
    while (!node.empty() && (node.back() == '\n' || node.back() == ' ')) node.pop_back();
    return node;
  }
  // Pulls the gadget out (or plugs it in again) and waits for its node to
  // go (or come).
  ::testing::AssertionResult ReplugGadget(bool in) {
    if (g->Run(std::string("usb-gadgets ") + (in ? "plug " : "unplug ") + gadget_).status != 0)
      return ::testing::AssertionFailure() << "usb-gadgets refused";
    if (!g->WaitFor(std::string(in ? "" : "! ") + "usb-gadgets device " + gadget_, kWait))
      return ::testing::AssertionFailure() << gadget_ << " did not " << (in ? "come" : "go");
    return ::testing::AssertionSuccess();
  }
  void RemoveGadget() {
    if (gadget_.empty()) return;
    g->Run("test -s /tmp/relay.pid && kill $(cat /tmp/relay.pid); rm -f /tmp/relay.pid; true");
    EXPECT_EQ(g->Run("usb-gadgets remove " + gadget_).status, 0);
    EXPECT_TRUE(g->WaitFor("! usb-gadgets device " + gadget_, kWait));
    gadget_.clear();
  }
  // A command to the FunctionFS gadget (tests/guest/usb_gadget.cpp).
  void GadgetCommand(const std::string& command) {
    ASSERT_EQ(g->Run("echo '" + command + "' >/tmp/gadget.cmd").status, 0);
  }
  // DTR and RTS as the gadget last saw them set ("DTR=1 RTS=0").
  std::string GadgetSeesLines() {
    std::string lines = g->ReadFile("/tmp/gadget.lines");
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    return lines;
  }

  // The port's device, its gadget plugged in first.
  std::string Plug(const PortCase& port) {
    return port.peer == PortCase::kGadget ? PlugGadget(port.gadget) : port.device;
  }
  PortPeer& PeerOf(const PortCase& port) {
    return port.peer == PortCase::kUart   ? g->Uart()
           : port.peer == PortCase::kFtdi ? g->Usb()
                                          : g->Gadget();
  }

  // Starts the program with COM1 on `device`, its terminal bridged to the
  // harness, and waits for the main screen.
  void Start(const std::string& device, const std::string& args = "") {
    h_ = std::make_unique<TerminalHarness>();
    TerminalHarness& h = *h_;
    h.Start({g->TerminalSocket()}, TOVIRELAN_GUEST_BRIDGE);
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsText(h, "bridge connected"); }, kWait)) << h.Dump();
    ASSERT_TRUE(g->StartProgram({"TOVIRELAN_COM1=" + device}, args));
    ASSERT_TRUE(h.WaitUntil([&] { return h.Text(25, 1, 16) == kStatus; }, kWait)) << h.Dump();
  }
  // Waits until the port is open: the byte log has its open line (the main
  // screen is up before the open, and bytes sent before it are lost).
  void WaitForOpen() {
    ASSERT_TRUE(g->WaitFor("grep -q '^.\\{24\\}open COM1' /tmp/log", kWait))
        << g->ReadFile("/tmp/log") << H().Dump();
  }
  // Waits until the byte log holds `count` events that begin with prefix.
  bool WaitForEvents(const std::string& prefix, std::size_t count) {
    return H().WaitUntil(
        [&] { return CountOf(LogEvents(g->ReadFile("/tmp/log")), prefix) >= count; }, kWait);
  }
  std::vector<std::string> Events() { return LogEvents(g->ReadFile("/tmp/log")); }
  // Waits for a dialog with the text, one bell after `bells`.
  ::testing::AssertionResult NextDialog(int bells, const std::string& text) {
    TerminalHarness& h = H();
    if (h.WaitUntil([&] { return h.Bells() > bells && ShowsText(h, text); }, kWait))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no dialog \"" << text << "\":\n" << h.Dump();
  }
  // Answers each dialog with OK until none has come for a while (a failed
  // retry brings the next dialog after its beep, some 0.45 s); false when
  // they go on.
  bool AnswerDialogsUntilNone(milliseconds quiet = milliseconds(1500)) {
    TerminalHarness& h = H();
    auto quiet_since = std::chrono::steady_clock::now();
    return h.WaitUntil(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          if (ShowsText(h, "Fehlermeldung")) {
            h.SendKeys("\r");
            h.PumpFor(milliseconds(200));
            quiet_since = std::chrono::steady_clock::now();
            return false;
          }
          return now - quiet_since > quiet;
        },
        kWait);
  }
  // Ends the program with Esc and waits until it is gone.
  void EndWithEsc() {
    H().SendKeys("\x1b");
    ASSERT_TRUE(H().WaitUntil([&] { return g->ProgramExit().has_value(); }, kWait)) << H().Dump();
  }
  // DTR and RTS of a standard port, as its driver shows them.
  std::string LinesOf(int port) {
    const GuestMachine::Result r =
        g->Run("grep '^" + std::to_string(port) + ":' /proc/tty/driver/serial");
    const bool dtr = r.output.find("DTR") != std::string::npos;
    const bool rts = r.output.find("RTS") != std::string::npos;
    return std::string("DTR=") + (dtr ? "1" : "0") + " RTS=" + (rts ? "1" : "0");
  }

  static GuestMachine* guest_;
  GuestMachine* g = nullptr;
  // The harness of the program's terminal, made anew by each Start.
  std::unique_ptr<TerminalHarness> h_;
  TerminalHarness& H() { return *h_; }
  bool second_adapter_in_ = false;
  std::string gadget_;  // the gadget plugged in, if any
};

GuestMachine* RealDrivers::guest_ = nullptr;


// The fixed line settings as each real driver took them.
TEST_F(RealDrivers, EachDriverTakesTheLineSettings) {
  const std::vector<std::string> wanted = {
      "speed 1200 baud", "cs8",     "-parenb", "-cstopb", "parmrk",   "inpck", "-ignpar", "-ignbrk",
      "-brkint",         "-istrip", "clocal",  "hupcl",   "-crtscts", "-ixon", "-icanon", "-echo"};
  for (const PortCase& port : kPorts) {
    SCOPED_TRACE(port.name);
    const std::string device = Plug(port);
    Start(device);
    WaitForOpen();
    // Root opens the port beside the program (TIOCEXCL stops only others).
    const GuestMachine::Result r = g->Run("stty -a -F " + device + " 2>/dev/null");
    std::string settings = " " + r.output + " ";
    std::replace_if(
        settings.begin(), settings.end(), [](char c) { return c == '\n' || c == ';'; }, ' ');
    for (const std::string& w : wanted) {
      EXPECT_NE(settings.find(" " + w + " "), std::string::npos) << w << " in\n" << r.output;
    }
    if (std::string(port.gadget) == "cp210x") {
      // What the driver made of them, as the adapter got it: 1200 baud
      // last, 8 data bits, no parity, 1 stop bit, and the event mode that
      // carries the line errors (asked for by INPCK).
      const std::vector<std::string> requests = [&] {
        std::vector<std::string> lines;
        std::istringstream in(g->ReadFile("/tmp/gadget.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
      }();
      const auto last = [&](const std::string& prefix) {
        std::string found = "(none)";
        for (const std::string& line : requests)
          if (line.rfind(prefix, 0) == 0) found = line;
        return found;
      };
      EXPECT_EQ(last("SET_BAUDRATE "), "SET_BAUDRATE 1200");
      EXPECT_EQ(last("SET_LINE_CTL "), "SET_LINE_CTL 0x0800");
      EXPECT_EQ(last("EMBED_EVENTS "), "EMBED_EVENTS 0x00ec");
    }
    EndWithEsc();
    RemoveGadget();
  }
}

// A PC with COM1 only, and the user chose COM2: the standard port exists
// but has no UART behind it.
TEST_F(RealDrivers, APortWithNoUartIs68WithItsReason) {
  Start("/dev/ttyS5");
  ASSERT_TRUE(NextDialog(0, "Gerät nicht verfügbar"));
  EndWithEsc();
  EXPECT_EQ(g->ProgramExit(), 0);
  EXPECT_NE(g->ReadFile("/tmp/err").find("no UART behind this port"), std::string::npos)
      << g->ReadFile("/tmp/err");
  const std::vector<std::string> events = Events();
  ASSERT_EQ(CountOf(events, "error 68 "), 1u) << g->ReadFile("/tmp/log");
  for (const std::string& e : events) {
    if (e.rfind("error 68 ", 0) == 0) {
      EXPECT_NE(e.find("(no UART behind this port)"), std::string::npos) << e;
    }
  }
}

// The standard UART's driver counts a break when it happens, before the
// marked byte can be read: the break is one line error, on its own byte
// (0), however the reads fall. Each break follows a plain byte, at
// varying distances.
TEST_F(RealDrivers, ABreakOnTheStandardUartIsExactlyOneLineErrorForItsOwnByte) {
  Start("/dev/ttyS1");
  WaitForOpen();
  TerminalHarness& h = H();
  // One round of 100 breaks: its 200 bytes fit the receive buffer while
  // the dialogs are up (a second round sent before every dialog had been
  // answered would overflow it). Each break after a plain byte, at
  // distances around the time the program takes to read that byte, where
  // a read falls between the count and the mark.
  constexpr int kRounds = 1;
  constexpr int kBreaksPerRound = 100;
  constexpr int kGapMicroseconds = 30;
  std::vector<std::string> expected;
  int dialogs = 0;  // answered, each once
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 1; i <= kBreaksPerRound; ++i) {
      ASSERT_TRUE(g->Uart().Send({static_cast<std::uint8_t>(i)}));
      std::this_thread::sleep_for(std::chrono::microseconds(kGapMicroseconds * (i % 8)));
      ASSERT_TRUE(g->Uart().SendBreak());
      std::this_thread::sleep_for(milliseconds(3));
      h.Pump();
      expected.push_back("received " + std::to_string(i));
      expected.push_back("received 0 with a line error");
    }
    // Line errors bring 57 (those that come while bytes wait are one);
    // OK goes on reading until all have come off the line. Each dialog is
    // answered on its own, once its beep has sounded and it stands on the
    // screen, so the dialogs are counted; they are answered until none
    // comes for longer than the beep before one: the bytes have all been
    // shown and the next round starts on an empty receive buffer.
    std::vector<std::string> received;
    const auto answer_dialog = [&] {
      h.Pump();
      if (h.Bells() <= dialogs || !ShowsText(h, "Gerätefehler bei Ein- Ausgabe")) return false;
      ++dialogs;
      h.SendKeys("\r");
      return true;
    };
    const auto all_taken = [&] {
      answer_dialog();
      received.clear();
      for (const std::string& e : Events())
        if (e.rfind("received ", 0) == 0) received.push_back(e);
      return received.size() >= expected.size();
    };
    ASSERT_TRUE(h.WaitUntil(all_taken, kWait)) << received.size() << "\n" << h.Dump();
    ASSERT_EQ(Differences(received, expected), "") << "round " << round;
    while (h.WaitUntil(answer_dialog, milliseconds(1500))) {
    }
  }
  // Every dialog the screen showed is one 57 of the log, each with a break
  // of its own: the log has the bytes as they came and the 57s as they
  // were raised, so the n-th 57 follows at least n marked bytes.
  const std::vector<std::string> events = Events();
  EXPECT_EQ(static_cast<std::size_t>(dialogs), CountOf(events, "error 57 "));
  EXPECT_EQ(h.Bells(), dialogs);
  EXPECT_GE(dialogs, 1);
  std::size_t marked = 0, raised = 0;
  for (const std::string& e : events) {
    if (e.find("with a line error") != std::string::npos) ++marked;
    if (e.rfind("error 57 ", 0) == 0) {
      EXPECT_LE(++raised, marked) << "a 57 with no break of its own:\n" << g->ReadFile("/tmp/log");
    }
  }
}

// All 256 values, both ways, through each driver: 0x00, 0x0D, 0x1A and
// 0xFF (which the error marking doubles) among them, and 0xEC, which the
// CP210x's event mode escapes.
TEST_F(RealDrivers, AllValuesPassBothWaysThroughEachDriver) {
  for (const PortCase& port : kPorts) {
    SCOPED_TRACE(port.name);
    PortPeer& peer = PeerOf(port);
    Start(Plug(port));
    WaitForOpen();
    TerminalHarness& th = H();
    // Received: each value shown once, in order, without a line error.
    ASSERT_TRUE(peer.Send(AllValues()));
    ASSERT_TRUE(WaitForEvents("received ", 256)) << g->ReadFile("/tmp/log");
    std::vector<std::string> received;
    for (const std::string& e : Events())
      if (e.rfind("received ", 0) == 0) received.push_back(e);
    std::vector<std::string> expected;
    for (int v = 0; v < 256; ++v) expected.push_back("received " + std::to_string(v));
    EXPECT_EQ(Differences(received, expected), "");
    // Sent: each value typed in the send pane arrives as one byte.
    // Typed three values at a time, as the keyboard holds 15 keys.
    std::vector<std::uint8_t> sent;
    for (int v = 0; v < 256; v += 3) {
      std::string keys;
      for (int k = v; k < std::min(v + 3, 256); ++k) keys += std::to_string(k) + "\r";
      th.SendKeys(keys);
      const std::vector<std::uint8_t> got =
          peer.Receive(static_cast<std::size_t>(std::min(v + 3, 256) - v), kWait);
      sent.insert(sent.end(), got.begin(), got.end());
    }
    EXPECT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent, AllValues());
    EXPECT_TRUE(WaitForEvents("sent ", 256));
    EndWithEsc();
    RemoveGadget();
  }
}

// Nothing on the far end: CTS and DSR stay off, 24 after the handshake
// wait, with DTR and RTS up while the dialog waits and down after Esc. The
// reason says which lines stayed off, and on CDC-ACM (whose driver shows
// CTS always on) where its DSR comes from.
TEST_F(RealDrivers, NoPeerIs24OnEachDriver) {
  const struct {
    const char* name;
    const char* device;
    int standard_port;   // its number, to read its lines; -1: a USB adapter
    const char* gadget;  // "" or the gadget, plugged in with its far end closed
    const char* reason;
  } ports[] = {
      {"16550 under 8250", "/dev/ttyS3", 3, "", "no CTS and no DSR from the peer within 1.15 s"},
      {"FTDI under ftdi_sio", "/dev/ttyUSB1", -1, "", "no CTS and no DSR from the peer within 1.15 s"},
      {"CDC-ACM under cdc_acm", "", -1, "acm",
       "no DSR from the peer within 1.15 s; a USB CDC device raises DSR only if its firmware does"},
      {"CP2102 under cp210x", "", -1, "cp210x", "no CTS and no DSR from the peer within 1.15 s"}};
  for (const auto& port : ports) {
    SCOPED_TRACE(port.name);
    const std::string gadget = port.gadget;
    std::string device = port.device;
    if (gadget.empty() && port.standard_port < 0) {
      ASSERT_TRUE(PlugSecondAdapter(true));
    } else if (!gadget.empty()) {
      device = PlugGadget(gadget, false);
      if (gadget == "cp210x") GadgetCommand("lines 0 0");
    }
    Start(device);
    ASSERT_TRUE(NextDialog(0, "Zeitüberschreitung am COM-Port"));
    // Up while the dialog waits, as the driver and as the far end see them.
    if (port.standard_port >= 0) {
      EXPECT_EQ(LinesOf(port.standard_port), "DTR=1 RTS=1");
      EXPECT_EQ(g->PeerSeesLines(), "DTR=1 RTS=1");
    } else if (gadget == "cp210x") {
      EXPECT_EQ(GadgetSeesLines(), "DTR=1 RTS=1");
    }
    EndWithEsc();
    EXPECT_EQ(g->ProgramExit(), 0);
    if (port.standard_port >= 0) {
      EXPECT_EQ(LinesOf(port.standard_port), "DTR=0 RTS=0");
      EXPECT_EQ(g->PeerSeesLines(), "DTR=0 RTS=0");
    } else if (gadget == "cp210x") {
      EXPECT_EQ(GadgetSeesLines(), "DTR=0 RTS=0");
    }
    const std::string said = std::string("24 Zeitüberschreitung am COM-Port (") + port.reason + ")";
    EXPECT_NE(g->ReadFile("/tmp/err").find(said), std::string::npos) << g->ReadFile("/tmp/err");
    EXPECT_NE(g->ReadFile("/tmp/log").find("error " + said), std::string::npos)
        << g->ReadFile("/tmp/log");
    if (gadget.empty() && port.standard_port < 0) {
      ASSERT_TRUE(PlugSecondAdapter(false));
    }
    RemoveGadget();
  }
}

// DTR and RTS go up at the open and down at every end, as the driver and
// as the far end see them; after SIGKILL the driver drops them at the
// close, through HUPCL. The USB adapters' far ends see what their drivers
// send for them (CP210x SET_MHS, CDC-ACM SET_CONTROL_LINE_STATE).
TEST_F(RealDrivers, DtrAndRtsAreUpWhileOpenAndDownAfterEveryEnd) {
  const struct {
    const char* name;
    const char* keys;  // typed, or
    int signal;        // sent to the program
  } ends[] = {{"Esc", "\x1b", 0}, {"SIGTERM", nullptr, 15}, {"SIGKILL", nullptr, 9}};
  const struct {
    const char* name;
    const char* gadget;  // "": the standard port ttyS3
  } ports[] = {{"16550 under 8250", ""},
               {"CP2102 under cp210x", "cp210x"},
               {"CDC-ACM under cdc_acm", "acmffs"}};
  g->SetPeerLines(true, true);
  for (const auto& port : ports) {
    const std::string gadget = port.gadget;
    const std::string device = gadget.empty() ? "/dev/ttyS3" : PlugGadget(gadget);
    const auto far_end_sees = [&] { return gadget.empty() ? g->PeerSeesLines() : GadgetSeesLines(); };
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string(port.name) + ", " + end.name);
      Start(device);
      WaitForOpen();
      if (gadget.empty()) {
        EXPECT_EQ(LinesOf(3), "DTR=1 RTS=1");
      }
      EXPECT_EQ(far_end_sees(), "DTR=1 RTS=1");
      if (end.keys != nullptr) {
        H().SendKeys(end.keys);
      } else {
        g->Run("kill -" + std::to_string(end.signal) + " $(cat /tmp/pid)");
      }
      ASSERT_TRUE(H().WaitUntil([&] { return g->ProgramExit().has_value(); }, kWait)) << H().Dump();
      if (end.signal == 0) {
        EXPECT_EQ(g->ProgramExit(), 0);
      }
      if (gadget.empty()) {
        EXPECT_EQ(LinesOf(3), "DTR=0 RTS=0");
      }
      EXPECT_TRUE(H().WaitUntil([&] { return far_end_sees() == "DTR=0 RTS=0"; }, kWait))
          << far_end_sees();
    }
    RemoveGadget();
  }
}

// CTS dropped after the open: the next send waits for it and gives 24,
// while what arrives is still taken; once CTS is back, OK sends the byte,
// once.
TEST_F(RealDrivers, CtsDroppedAfterTheOpenIs24AtTheNextSendAndOkSendsOnceItIsBack) {
  g->SetPeerLines(true, true);
  Start("/dev/ttyS3");
  WaitForOpen();
  TerminalHarness& h = H();
  g->SetPeerLines(false, true);
  h.SendKeys("65\r");
  ASSERT_TRUE(NextDialog(0, "Zeitüberschreitung am COM-Port"));
  EXPECT_TRUE(g->ReceiveOnLinePeer(1, milliseconds(300)).empty());
  // Reception goes on while the dialog waits.
  ASSERT_TRUE(g->SendOnLinePeer({66}));
  h.PumpFor(milliseconds(300));
  g->SetPeerLines(true, true);
  h.SendKeys("\r");
  EXPECT_EQ(g->ReceiveOnLinePeer(2, milliseconds(2000)), std::vector<std::uint8_t>{65});
  ASSERT_TRUE(h.WaitUntil([&] { return !ShowsText(h, "Fehlermeldung"); }, kWait)) << h.Dump();
  ASSERT_TRUE(WaitForEvents("received ", 1));
  const std::vector<std::string> events = Events();
  EXPECT_EQ(CountOf(events, "received 66"), 1u);
  EXPECT_EQ(CountOf(events, "sent 65"), 1u);
  EXPECT_EQ(CountOf(events, "error 24 "), 1u) << g->ReadFile("/tmp/log");
  EndWithEsc();
}

// Line errors from the USB drivers, each after a plain byte and on a byte
// of its own: exactly one 57 each, and the byte's value after it. The
// CP210x's event mode carries each error with its byte (a break arrives as
// byte 0, as the line discipline marks a break; an overrun is counted, not
// marked, and goes to the byte it came with, the read's last). cdc_acm
// counts framing, parity and overrun from the device's SERIAL_STATE and
// marks no byte: the count goes to the next byte, once the line has gone
// quiet after it. It marks a break as byte 0 and counts it too: still one
// 57. The modem sends each error's state and then the state without it, so
// the driver counts each once.
TEST_F(RealDrivers, EachLineErrorFromAUsbDriverIsOne57BeforeItsByte) {
  struct LineError {
    const char* kind;
    std::vector<std::string> shown;  // the bytes' log events, from the error on
  };
  const struct {
    const char* name;
    const char* gadget;
    std::vector<LineError> errors;
  } drivers[] = {
      {"CP2102 under cp210x",
       "cp210x",
       {{"framing", {"received 200 with a line error"}},
        {"break", {"received 0 with a line error"}},
        {"overrun", {"received 200 with a line error"}},
        {"parity", {"received 200 with a line error"}}}},
      {"CDC-ACM under cdc_acm",
       "acmffs",
       {{"framing", {"received 200 with a line error"}},
        {"parity", {"received 200 with a line error"}},
        {"overrun", {"received 200 with a line error"}},
        {"break", {"received 0 with a line error", "received 200"}}}}};
  for (const auto& driver : drivers) {
    SCOPED_TRACE(driver.name);
    Start(PlugGadget(driver.gadget));
    WaitForOpen();
    TerminalHarness& h = H();
    std::vector<std::string> expected;
    int plain = 10;
    for (const LineError& error : driver.errors) {
      SCOPED_TRACE(error.kind);
      // A plain byte first, taken without an error.
      ASSERT_TRUE(g->Gadget().Send({static_cast<std::uint8_t>(plain)}));
      expected.push_back("received " + std::to_string(plain));
      ASSERT_TRUE(WaitForEvents("received " + std::to_string(plain), 1)) << g->ReadFile("/tmp/log");
      const int bells = h.Bells();
      GadgetCommand(std::string("error ") + error.kind + " 200");
      // The bytes are logged as they come, the 57 once its beep has
      // sounded, some 400 ms later.
      expected.insert(expected.end(), error.shown.begin(), error.shown.end());
      expected.push_back(
          "error 57 Gerätefehler bei Ein- Ausgabe (a byte came with a framing error, a break or an "
          "overrun)");
      ASSERT_TRUE(NextDialog(bells, "Gerätefehler bei Ein- Ausgabe"));
      h.SendKeys("\r");
      ASSERT_TRUE(h.WaitUntil([&] { return !ShowsText(h, "Fehlermeldung"); }, kWait)) << h.Dump();
      ASSERT_TRUE(WaitForEvents("received ", static_cast<std::size_t>(std::count_if(
                                                 expected.begin(), expected.end(), [](const std::string& e) {
                                                   return e.rfind("received ", 0) == 0;
                                                 }))));
      ++plain;
    }
    // Quiet a while: nothing more comes of the errors (a second 57 for
    // one of them would be in the log by now).
    h.PumpFor(milliseconds(800));
    EXPECT_EQ(h.Bells(), static_cast<int>(driver.errors.size()));
    // The bytes are still shown after OK.
    // What the receive pane shows: each byte once, in order, the errors'
    // bytes too (shown after OK).
    std::vector<std::string> shown, wanted;
    for (const std::string& e : expected) {
      if (e.rfind("received ", 0) != 0) continue;
      wanted.push_back(e.substr(9, e.find(' ', 9) - 9));
      std::string cell = h.Text(static_cast<int>(3 + shown.size()), 42, 6);
      cell.erase(0, cell.find_first_not_of(' '));
      shown.push_back(cell.substr(0, cell.find(' ')));
    }
    EXPECT_EQ(shown, wanted) << h.Dump();
    std::vector<std::string> got;
    for (const std::string& e : Events())
      if (e.rfind("received ", 0) == 0 || e.rfind("error ", 0) == 0) got.push_back(e);
    EXPECT_EQ(Differences(got, expected), "") << g->ReadFile("/tmp/log");
    EndWithEsc();
    RemoveGadget();
  }
}

// The USB adapter pulled out while open, idle or in the middle of sending:
// 57 for the loss at once (idle too: no key is typed to find it), once; 68
// while it stays out, and once it is back OK carries on with the same
// port, both ways. The gadgets are pulled out as a bus would lose them
// (unbound from their controller).
TEST_F(RealDrivers, AnAdapterPulledOutIs57Then68UntilItIsBack) {
  const struct {
    const char* name;
    const char* gadget;  // "": the FTDI adapter
    bool also_sending;   // pulled out while sending too (the same path in usbserial)
  } ports[] = {{"FTDI under ftdi_sio", "", true},
               {"CDC-ACM under cdc_acm", "acm", true},
               {"CP2102 under cp210x", "cp210x", false}};
  for (const auto& port : ports) {
    const std::string gadget = port.gadget;
    PortPeer& peer = gadget.empty() ? g->Usb() : g->Gadget();
    const std::string device = gadget.empty() ? "/dev/ttyUSB0" : PlugGadget(gadget);
    const auto plug = [&](bool in) {
      if (!gadget.empty()) return ReplugGadget(in);
      if (in ? !g->Usb().Connect() : (g->Usb().Close(), false))
        return ::testing::AssertionFailure() << "no connection to the adapter";
      if (!g->WaitFor(std::string(in ? "test -c " : "! test -e ") + device, kWait))
        return ::testing::AssertionFailure() << device << " did not " << (in ? "come" : "go");
      return ::testing::AssertionSuccess();
    };
    for (const bool sending : {false, true}) {
      if (sending && !port.also_sending) continue;
      SCOPED_TRACE(std::string(port.name) + (sending ? ", while sending" : ", while idle"));
      Start(device);
      WaitForOpen();
      TerminalHarness& h = H();
      if (sending) {
        // As many values as the keyboard holds (15 keys).
        h.SendKeys("1\r2\r3\r4\r5\r6\r7\r");
        ASSERT_EQ(peer.Receive(1, kWait).size(), 1u);
      }
      ASSERT_TRUE(plug(false));
      // No key typed: the loss itself brings the dialog, within a bound far
      // above the milliseconds it takes.
      ASSERT_TRUE(h.WaitUntil(
          [&] { return h.Bells() > 0 && ShowsText(h, "Gerätefehler bei Ein- Ausgabe"); },
          milliseconds(3000)))
          << h.Dump();
      // The keys typed on meanwhile answer the dialogs: the open is tried
      // again and fails with 68 while the adapter is out.
      h.SendKeys("\r");
      ASSERT_TRUE(h.WaitUntil([&] { return ShowsText(h, "Gerät nicht verfügbar"); }, kWait))
          << h.Dump();
      ASSERT_TRUE(plug(true));
      ASSERT_TRUE(AnswerDialogsUntilNone(milliseconds(800)))
          << h.Dump() << g->ReadFile("/tmp/log") << g->Run("ls /dev/tty[AU]*; cat /tmp/err").output;
      // One 57 for the loss; every other error was the open while it was out.
      const std::vector<std::string> errors = [&] {
        std::vector<std::string> found;
        for (const std::string& e : Events())
          if (e.rfind("error ", 0) == 0) found.push_back(e.substr(0, 9));
        return found;
      }();
      EXPECT_EQ(std::count(errors.begin(), errors.end(), "error 57 "), 1) << g->ReadFile("/tmp/log");
      EXPECT_EQ(std::count(errors.begin(), errors.end(), "error 68 "),
                static_cast<std::ptrdiff_t>(errors.size()) - 1);
      // The port carries on: a byte each way.
      peer.Drain();
      ASSERT_TRUE(peer.Send({65}));
      EXPECT_TRUE(h.WaitUntil(
          [&] {
            const std::vector<std::string> events = Events();
            return std::find(events.begin(), events.end(), "received 65") != events.end();
          },
          kWait))
          << g->ReadFile("/tmp/log");
      h.SendKeys("77\r");
      EXPECT_EQ(peer.Receive(1, kWait), std::vector<std::uint8_t>{77});
      EndWithEsc();
    }
    RemoveGadget();
  }
}

// Pulled out while a dialog is up: the dead port is closed at once (within
// the full receiver's pace, a second), so the adapter plugged in again gets
// its name back (not ttyUSB1), and OK carries on with it.
TEST_F(RealDrivers, AnAdapterPulledOutWhileADialogIsUpIsLetGoAndCarriesOnUnderItsName) {
  Start("/dev/ttyUSB0");
  WaitForOpen();
  TerminalHarness& h = H();
  // More than the receive buffer holds at once: 69, and its dialog waits.
  ASSERT_TRUE(g->Usb().Send(std::vector<std::uint8_t>(600, 'x')));
  ASSERT_TRUE(NextDialog(0, "Komunikationspuffer-Überlauf"));
  g->Usb().Close();
  ASSERT_TRUE(g->WaitFor("! test -e /dev/ttyUSB0", kWait));
  ASSERT_TRUE(g->WaitFor("! ls -l /proc/*/fd 2>/dev/null | grep -q ttyUSB", kWait))
      << g->Run("ls -l /proc/*/fd 2>/dev/null | grep tty").output;
  ASSERT_TRUE(g->Usb().Connect());
  ASSERT_TRUE(g->WaitFor("test -c /dev/ttyUSB0", kWait)) << g->Run("ls /dev/ttyUSB*").output;
  ASSERT_TRUE(AnswerDialogsUntilNone()) << h.Dump() << g->ReadFile("/tmp/log");
  g->Usb().Drain();
  h.SendKeys("77\r");
  EXPECT_EQ(g->Usb().Receive(1, kWait), std::vector<std::uint8_t>{77}) << g->ReadFile("/tmp/log");
  EXPECT_EQ(CountOf(Events(), "error 57 "), 1u) << g->ReadFile("/tmp/log");
  EndWithEsc();
}

// The port's adapter (usb1) pulled out and plugged in again by QMP, with a
// serial number of its own when `serial` is given (QEMU otherwise makes one
// from the socket); true once QEMU took the plug. A device just pulled
// out may still hold its id for a moment.
bool PlugPortAdapter(GuestMachine& g, bool in, const std::string& serial = "") {
  if (!in) return g.Qmp(R"({"execute":"device_del","arguments":{"id":"usb1"}})");
  const std::string add = R"({"execute":"device_add","arguments":{"driver":"usb-serial","chardev":"u1","id":"usb1")" +
                          (serial.empty() ? std::string() : R"(,"serial":")" + serial + "\"") + "}}";
  for (int tries = 0; tries < 50; ++tries) {
    if (g.Qmp(add)) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

// Pulled out behind a dialog, the port is let go at once, so another
// adapter of its kind plugged in meanwhile takes its name (ttyUSB0), and
// the port's own, plugged in again, is ttyUSB1 in another socket. OK opens
// the port's own adapter, found by its serial number, never the one that
// has its name.
TEST_F(RealDrivers, AnAdapterBackElsewhereBehindADialogIsFoundAndTheOneWithItsNameIsNot) {
  ASSERT_TRUE(PlugPortAdapter(*g, false));
  ASSERT_TRUE(g->WaitFor("! test -e /dev/ttyUSB0", kWait));
  ASSERT_TRUE(PlugPortAdapter(*g, true, "TOV0001"));
  ASSERT_TRUE(g->WaitFor("test -c /dev/ttyUSB0", kWait));
  Start("/dev/ttyUSB0");
  WaitForOpen();
  TerminalHarness& h = H();
  ASSERT_TRUE(g->Usb().Send(std::vector<std::uint8_t>(600, 'x')));
  ASSERT_TRUE(NextDialog(0, "Komunikationspuffer-Überlauf"));
  ASSERT_TRUE(PlugPortAdapter(*g, false));
  ASSERT_TRUE(g->WaitFor("! test -e /dev/ttyUSB0", kWait));
  // The dead device is closed within the full receiver's pace (a second),
  // so its name is free for the next adapter.
  ASSERT_TRUE(g->WaitFor("! ls -l /proc/*/fd 2>/dev/null | grep -q ttyUSB", kWait))
      << g->Run("ls -l /proc/*/fd 2>/dev/null | grep tty").output;
  ASSERT_TRUE(g->PlugAdapterWithoutPeer(true));
  second_adapter_in_ = true;
  ASSERT_TRUE(g->WaitFor("test -c /dev/ttyUSB0", kWait));
  // OK: the loss (57), then the open: the adapter at ttyUSB0 now is not
  // the port's (opened, it would give 24: it has no peer).
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(1, "Gerätefehler bei Ein- Ausgabe"));
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(2, "Gerät nicht verfügbar"));
  ASSERT_TRUE(WaitForEvents("error 68 ", 1));
  EXPECT_EQ(CountOf(Events(), "error 68 Gerät nicht verfügbar (/dev/ttyUSB0 is now another device "
                              "(0403:6001 serial "),
            1u)
      << g->ReadFile("/tmp/log");
  ASSERT_TRUE(PlugPortAdapter(*g, true, "TOV0001"));
  ASSERT_TRUE(g->WaitFor("test -c /dev/ttyUSB1", kWait)) << g->Run("ls /dev/ttyUSB*").output;

  ASSERT_TRUE(AnswerDialogsUntilNone()) << h.Dump() << g->ReadFile("/tmp/log");
  g->Usb().Drain();
  h.SendKeys("77\r");
  EXPECT_EQ(g->Usb().Receive(1, kWait), std::vector<std::uint8_t>{77}) << g->ReadFile("/tmp/log");
  const std::vector<std::string> events = Events();
  EXPECT_EQ(CountOf(events, "error 57 "), 1u) << g->ReadFile("/tmp/log");
  EXPECT_EQ(CountOf(events, "error 24 "), 0u) << "the adapter in its place was opened";
  EndWithEsc();
  // The adapters as the other cases expect them.
  ASSERT_TRUE(g->PlugAdapterWithoutPeer(false));
  second_adapter_in_ = false;
  ASSERT_TRUE(PlugPortAdapter(*g, false));
  ASSERT_TRUE(g->WaitFor("! ls /dev/ttyUSB* >/dev/null 2>&1", kWait));
  ASSERT_TRUE(PlugPortAdapter(*g, true));
}

}  // namespace
}  // namespace tov::test
