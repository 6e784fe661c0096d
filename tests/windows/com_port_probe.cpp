// com_port_probe: the serial port backend on a real device, for the tests
// under wine, which map the port to a pseudo-terminal.
//
//   com_port_probe N
// opens COMN through the port table, prints "opened" (or "error NN" and
// "reason" with the system's words, and ends), raises DTR and RTS and prints "modem cts=C dsr=D", starts the
// receiver and prints "ready", sends the byte values 0 to 255, waits up to
// ten seconds for 256 bytes and prints them ("received" and the values in
// hex), then closes the port and prints "closed".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/port_table.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int port = std::atoi(argv[1]);
  std::unique_ptr<tov::UartDevice> device;
  try {
    device = tov::OpenPort(port);
  } catch (const tov::RunTimeError& error) {
    Say("error " + std::to_string(error.number));
    Say("reason " + error.reason);
    return 0;
  }
  Say("opened");
  device->SetModemControl(true, true);
  const tov::ModemStatus lines = device->ReadModemStatus();
  Say(std::string("modem cts=") + (lines.cts ? "1" : "0") + " dsr=" + (lines.dsr ? "1" : "0"));

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint8_t> received;
  device->StartReceiver([&](std::uint8_t byte, bool) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(byte);
    arrived.notify_all();
    return true;
  });
  Say("ready");
  for (int value = 0; value < 256; ++value) device->Transmit(static_cast<std::uint8_t>(value));
  {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= 256; });
    std::string hex = "received";
    for (const std::uint8_t byte : received) {
      char digits[4];
      std::snprintf(digits, sizeof digits, " %02x", byte);
      hex += digits;
    }
    Say(hex);
  }
  device->Close(true);
  Say("closed");
  return 0;
}
