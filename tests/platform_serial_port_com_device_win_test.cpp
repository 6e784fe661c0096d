// The Windows comm-API device's decisions, on a fake driver behind CommApi:
// what a real port does that no test machine has (a port held elsewhere,
// modem lines, line errors, an adapter pulled out). The device itself on a
// port that wine maps to a pseudo-terminal is tested end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fake_comm_win.h"
#include "fixtures/test_support.h"
#include "platform/runtime/event_wait.h"
#include "platform/serial_port/com_device.h"

namespace tov {
namespace {

// What the receive handler was given, waited for by the test.
class Received {
 public:
  UartDevice::ReceiveHandler Handler() {
    return [this](std::uint8_t byte, bool line_error) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.push_back({byte, line_error});
      arrived_.notify_all();
      return true;
    };
  }
  std::vector<std::pair<std::uint8_t, bool>> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return bytes_.size() >= count; });
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::uint8_t, bool>> bytes_;
};

TEST(ComDevice, OpenFailuresAreTheRunTimeErrorsOfTheTable) {
  constexpr DWORD kNoFile = INVALID_FILE_ATTRIBUTES;
  const struct {
    const char* name;
    const wchar_t* path;
    DWORD open_error;
    DWORD attributes;  // what GetFileAttributesW says of the path
    bool ports_listed;  // the system's list of comm ports can be read (COM1, COM3)
    bool comm_state_ok;
    bool set_state_ok;
    int expected;
  } cases[] = {
      {"no such port", L"\\\\.\\COM2", ERROR_FILE_NOT_FOUND, kNoFile, true, true, true, 68},
      {"no such path", L"C:\\no\\port", ERROR_PATH_NOT_FOUND, kNoFile, true, true, true, 68},
      {"held by another program", L"\\\\.\\COM1", ERROR_ACCESS_DENIED, kNoFile, true, true, true, 55},
      {"held, named in small letters", L"\\\\.\\com3", ERROR_ACCESS_DENIED, kNoFile, true, true, true, 55},
      {"held, the list unreadable", L"\\\\.\\COM9", ERROR_ACCESS_DENIED, kNoFile, false, true, true, 55},
      {"shared elsewhere", L"\\\\.\\COM1", ERROR_SHARING_VIOLATION, kNoFile, true, true, true, 55},
      {"a folder", L"C:\\windows", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_DIRECTORY, true, true, true, 68},
      {"a read-only file", L"C:\\port.txt", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_READONLY, true, true, true, 68},
      {"a device that is no comm port", L"\\\\.\\PhysicalDrive0", ERROR_ACCESS_DENIED, kNoFile, true, true, true, 68},
      {"some other failure", L"\\\\.\\COM1", ERROR_GEN_FAILURE, kNoFile, true, true, true, 68},
      {"no comm port (a file)", L"C:\\port.txt", 0, FILE_ATTRIBUTE_ARCHIVE, true, false, true, 68},
      {"settings refused", L"\\\\.\\COM1", 0, kNoFile, true, true, false, 68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeComm comm;
    comm.open_error = c.open_error;
    comm.file_attributes = c.attributes;
    if (!c.ports_listed) comm.comm_ports.reset();
    comm.comm_state_ok = c.comm_state_ok;
    comm.set_state_ok = c.set_state_ok;
    EXPECT_EQ(ErrorOf([&] { ComDevice::Open(c.path, comm); }), c.expected);
    // A port that was opened is closed again on the way out.
    EXPECT_EQ(comm.closes, c.open_error == 0 ? 1 : 0);
  }
}

TEST(ComDevice, OpenSetsEveryFieldOfTheLineSettingsWhateverTheDriverHad) {
  const struct {
    const char* name;
    DCB driver_state;
  } cases[] = {
      {"a driver fresh from boot (XON and XOFF both 0)", FreshDriverState()},
      {"a port another program left", LeftByAnotherProgram()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeComm comm;
    comm.driver_state = c.driver_state;
    comm.Receive(0x55);
    auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
    ASSERT_TRUE(comm.applied);
    const DCB& dcb = *comm.applied;
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_1200));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    // No flow control of either kind; DTR and RTS the program's own.
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fDsrSensitivity);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_TRUE(dcb.fTXContinueOnXoff);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_LE(dcb.XonLim, 4096);
    EXPECT_LE(dcb.XoffLim, 4096);
    // Every byte as it came: none replaced, none dropped, no read stopped.
    EXPECT_FALSE(dcb.fErrorChar);
    EXPECT_FALSE(dcb.fNull);
    EXPECT_FALSE(dcb.fAbortOnError);
    EXPECT_EQ(dcb.ErrorChar, 0);
    EXPECT_EQ(dcb.EofChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
    // What came before the port was ours is thrown away.
    EXPECT_EQ(comm.purges, 1);
    device->Close(true);
  }
}

TEST(ComDevice, TheReasonIsTheSystemsWordsInTheUsersLanguageOrTheNumber) {
  FakeComm comm;
  comm.open_error = ERROR_FILE_NOT_FOUND;
  comm.message = L"Das System kann die angegebene Datei nicht finden.\r\n";
  try {
    ComDevice::Open(L"\\\\.\\COM2", comm);
    ADD_FAILURE() << "the open did not fail";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number, 68);
    EXPECT_EQ(e.reason, "Das System kann die angegebene Datei nicht finden");
  }
  // Language 0: the user's, with the system's own fallbacks.
  EXPECT_EQ(comm.message_languages, std::vector<DWORD>{0});
  // A system without any text for it: the number.
  comm.message.reset();
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND, comm), "Windows error 2");
}

TEST(ComDevice, ModemLinesAreSetAndReadAndAPortWithoutThemShowsNone) {
  FakeComm comm;
  auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
  device->SetModemControl(true, false);
  EXPECT_EQ(comm.escapes, (std::vector<DWORD>{SETDTR, CLRRTS}));
  comm.modem_status = MS_CTS_ON;
  EXPECT_TRUE(device->ReadModemStatus().cts);
  EXPECT_FALSE(device->ReadModemStatus().dsr);
  comm.modem_status = MS_DSR_ON | MS_RING_ON;
  EXPECT_FALSE(device->ReadModemStatus().cts);
  EXPECT_TRUE(device->ReadModemStatus().dsr);
  // wine on a pseudo-terminal: the calls fail (error 50), no lines.
  comm.modem_calls_ok = false;
  EXPECT_FALSE(device->ReadModemStatus().cts);
  EXPECT_FALSE(device->ReadModemStatus().dsr);
  device->SetModemControl(true, true);  // refused, and no failure
  comm.escapes.clear();
  comm.modem_calls_ok = true;
  device->Close(true);
  EXPECT_EQ(comm.escapes, (std::vector<DWORD>{CLRDTR, CLRRTS}));
}

TEST(ComDevice, EachByteIsDeliveredWithTheLineErrorsTheDriverSawWithIt) {
  FakeComm comm;
  auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
  Received received;
  device->StartReceiver(received.Handler());
  comm.Receive(0x41);
  comm.Receive(0xFF, CE_FRAME);
  comm.Receive(0x00, CE_BREAK);
  comm.Receive(0x13);
  comm.Receive(0x7E, CE_OVERRUN);
  comm.Receive(0x11, CE_RXPARITY);
  const auto got = received.WaitFor(6);
  device->Close(true);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint8_t, bool>>{
                     {0x41, false}, {0xFF, true}, {0x00, true}, {0x13, false}, {0x7E, true}, {0x11, true}}));
}

TEST(ComDevice, StoppingEndsAPendingReadAndRestartingReadsOn) {
  FakeComm comm;
  auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
  Received received;
  device->StartReceiver(received.Handler());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a read is pending
  device->StopReceiver();
  device->StartReceiver(received.Handler());
  comm.Receive(0x42);
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::pair<std::uint8_t, bool>>{{0x42, false}}));
  device->Close(true);
}

TEST(ComDevice, APortThatFailsIsAHangUpAndSendingToItIsError57) {
  FakeComm comm;
  auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
  device->Transmit(0x30);
  EXPECT_EQ(comm.written, (std::vector<std::uint8_t>{0x30}));
  EXPECT_FALSE(device->HungUp());
  comm.read_fails = true;
  Received received;
  std::atomic<bool> told{false};
  device->StartReceiver(received.Handler(), [&] { told = true; });
  // The failed read is the hang-up the channel hears of.
  for (int n = 0; n < 500 && !device->HungUp(); ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(device->HungUp());
  EXPECT_TRUE(told);
  comm.write_fails = true;
  EXPECT_EQ(ErrorOf([&] { device->Transmit(0x31); }), 57);
  device->Close(true);  // returns although the receive thread had stopped reading
  EXPECT_TRUE(received.WaitFor(0).empty());
}

// A write the line does not take at once (flow held off by the driver)
// waits in the main thread's one wait: the screen is shown meanwhile, the
// byte goes once the line takes it, and an end that comes first ends the
// wait with the write cancelled (it writes into Transmit's frame).
TEST(ComDevice, AWriteTheLineHoldsWaitsInTheOneWaitAndAnEndCancelsIt) {
  const struct {
    bool ends;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ends);
    FakeComm comm;
    auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
    int shown = 0;
    SetBeforeSleep([&] { ++shown; });
    comm.write_pends = true;
    std::thread line([&] {
      for (int n = 0; n < 2500 && !comm.WritePending(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (c.ends) {
        NoteHangUp();  // the console went away: the end of the program
        WakeMainThread();
      } else {
        comm.CompleteWrite();
      }
    });
    const std::optional<ProcessEnd> end = EndOf([&] { device->Transmit(0x35); });
    line.join();
    EXPECT_EQ(end.has_value(), c.ends);
    EXPECT_GE(shown, 1);
    EXPECT_EQ(comm.cancelled_writes, c.ends ? 1 : 0);
    EXPECT_EQ(comm.written, c.ends ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{0x35});
    EXPECT_FALSE(comm.WritePending());
    SetBeforeSleep({});
    device->Close(true);
  }
}

}  // namespace
}  // namespace tov
