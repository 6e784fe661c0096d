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

#include "fixtures/test_support.h"
#include "platform/serial_port/com_device.h"

namespace tov {
namespace {

// A fake driver: one port, a settable result for each call, received bytes
// queued with the errors the driver saw with them, one-byte overlapped
// reads completed as bytes arrive.
class FakeComm final : public CommApi {
 public:
  // What the calls answer.
  DWORD open_error = 0;  // CreateFileW fails with this when not 0
  bool comm_state_ok = true;
  bool set_state_ok = true;
  bool modem_calls_ok = true;
  DWORD modem_status = 0;
  bool read_fails = false;   // the next reads fail: the adapter is gone
  bool write_fails = false;

  // What the device did.
  std::optional<DCB> applied;
  std::vector<DWORD> escapes;
  std::vector<std::uint8_t> written;
  int purges = 0;
  int closes = 0;

  // A byte arrives; errors: what ClearCommError reports after it.
  void Receive(std::uint8_t byte, DWORD errors = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_.push_back({byte, errors});
    CompletePending();
  }

  HANDLE Open(const std::wstring&) override {
    if (open_error != 0) return Fail<HANDLE>(open_error, INVALID_HANDLE_VALUE);
    return kPort;
  }
  BOOL SetupComm(HANDLE, DWORD, DWORD) override { return TRUE; }
  BOOL GetCommState(HANDLE, DCB* settings) override {
    if (!comm_state_ok) return Fail<BOOL>(ERROR_INVALID_FUNCTION, FALSE);
    *settings = DCB{};
    settings->fOutxCtsFlow = TRUE;  // what a driver may have had before
    settings->fOutX = TRUE;
    settings->fDtrControl = DTR_CONTROL_HANDSHAKE;
    settings->BaudRate = CBR_9600;
    return TRUE;
  }
  BOOL SetCommState(HANDLE, DCB* settings) override {
    if (!set_state_ok) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    applied = *settings;
    return TRUE;
  }
  BOOL SetCommTimeouts(HANDLE, COMMTIMEOUTS*) override { return TRUE; }
  BOOL EscapeCommFunction(HANDLE, DWORD function) override {
    escapes.push_back(function);
    return modem_calls_ok ? TRUE : Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
  }
  BOOL GetCommModemStatus(HANDLE, DWORD* status) override {
    if (!modem_calls_ok) return Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
    *status = modem_status;
    return TRUE;
  }
  BOOL ClearCommError(HANDLE, DWORD* errors, COMSTAT*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *errors = std::exchange(errors_, 0);
    return TRUE;
  }
  BOOL PurgeComm(HANDLE, DWORD) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++purges;
    arrived_.clear();
    return TRUE;
  }
  BOOL ReadFile(HANDLE, void* buffer, DWORD, DWORD* got, OVERLAPPED* io) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_fails) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    pending_ = io;
    pending_buffer_ = static_cast<std::uint8_t*>(buffer);
    if (!arrived_.empty()) {
      CompletePending();
      *got = 1;
      return TRUE;
    }
    return Fail<BOOL>(ERROR_IO_PENDING, FALSE);
  }
  BOOL WriteFile(HANDLE, const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    if (write_fails) return Fail<BOOL>(ERROR_BAD_COMMAND, FALSE);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    written.insert(written.end(), bytes, bytes + size);
    *done = size;
    return TRUE;
  }
  BOOL GetOverlappedResult(HANDLE, OVERLAPPED* io, DWORD* done, BOOL) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *done = static_cast<DWORD>(io->InternalHigh);
    return io->Internal == 0 ? TRUE : Fail<BOOL>(ERROR_OPERATION_ABORTED, FALSE);
  }
  BOOL CancelIoEx(HANDLE, OVERLAPPED* io) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ == io) {
      io->Internal = 1;  // aborted
      io->InternalHigh = 0;
      SetEvent(io->hEvent);
      pending_ = nullptr;
    }
    return TRUE;
  }
  BOOL CloseHandle(HANDLE) override {
    ++closes;
    return TRUE;
  }
  DWORD LastError() override { return last_error_; }

 private:
  static inline const HANDLE kPort = reinterpret_cast<HANDLE>(0x4711);
  template <class T>
  T Fail(DWORD error, T value) {
    last_error_ = error;
    return value;
  }
  // With mutex_ held: hands the oldest byte to the pending read.
  void CompletePending() {
    if (pending_ == nullptr || arrived_.empty()) return;
    *pending_buffer_ = arrived_.front().byte;
    errors_ |= arrived_.front().errors;
    arrived_.pop_front();
    pending_->Internal = 0;
    pending_->InternalHigh = 1;
    SetEvent(pending_->hEvent);
    pending_ = nullptr;
  }

  struct Arrival {
    std::uint8_t byte;
    DWORD errors;
  };
  std::mutex mutex_;
  std::deque<Arrival> arrived_;
  DWORD errors_ = 0;
  OVERLAPPED* pending_ = nullptr;
  std::uint8_t* pending_buffer_ = nullptr;
  static inline thread_local DWORD last_error_ = 0;
};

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
  const struct {
    const char* name;
    DWORD open_error;
    bool comm_state_ok;
    bool set_state_ok;
    int expected;
  } cases[] = {
      {"no such port", ERROR_FILE_NOT_FOUND, true, true, 68},
      {"no such path", ERROR_PATH_NOT_FOUND, true, true, 68},
      {"held by another program", ERROR_ACCESS_DENIED, true, true, 55},
      {"shared elsewhere", ERROR_SHARING_VIOLATION, true, true, 55},
      {"some other failure", ERROR_GEN_FAILURE, true, true, 68},
      {"no comm port (a file)", 0, false, true, 68},
      {"settings refused", 0, true, false, 68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeComm comm;
    comm.open_error = c.open_error;
    comm.comm_state_ok = c.comm_state_ok;
    comm.set_state_ok = c.set_state_ok;
    EXPECT_EQ(ErrorOf([&] { ComDevice::Open(L"\\\\.\\COM1", comm); }), c.expected);
    // A port that was opened is closed again on the way out.
    EXPECT_EQ(comm.closes, c.open_error == 0 ? 1 : 0);
  }
}

TEST(ComDevice, OpenSetsTheFixedLineSettingsAndThrowsAwayWhatCameBefore) {
  FakeComm comm;
  comm.Receive(0x55);
  auto device = ComDevice::Open(L"\\\\.\\COM1", comm);
  ASSERT_TRUE(comm.applied);
  const DCB& dcb = *comm.applied;
  EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_1200));
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_FALSE(dcb.fAbortOnError);
  EXPECT_FALSE(dcb.fNull);
  EXPECT_EQ(comm.purges, 1);
  device->Close(true);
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

}  // namespace
}  // namespace tov
