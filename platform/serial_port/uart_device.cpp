#include "platform/serial_port/uart_device.h"

#include <utility>

#include "platform/runtime/event_wait.h"

namespace tov {

void UartDevice::StartReceiver(ReceiveHandler handler) {
  StopReceiver();
  {
    std::lock_guard<std::mutex> lock(receive_mutex_);
    handler_ = std::move(handler);
  }
  StartReceivePath();
}

void UartDevice::StopReceiver() {
  // The path is stopped first, so no Deliver is running when the handler
  // goes away.
  StopReceivePath();
  std::lock_guard<std::mutex> lock(receive_mutex_);
  handler_ = nullptr;
}

void UartDevice::Deliver(std::uint8_t byte, bool line_error) {
  {
    std::lock_guard<std::mutex> lock(receive_mutex_);
    if (!handler_) return;
    handler_(byte, line_error);
  }
  WakeMainThread();
}

}  // namespace tov
