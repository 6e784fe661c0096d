#include "platform/serial_port/uart_device.h"

#include <utility>

#include "platform/runtime/event_wait.h"

namespace tov {

void UartDevice::StartReceiver(ReceiveHandler handler, HangUpHandler on_hang_up) {
  StopReceiver();
  {
    std::lock_guard<std::mutex> lock(receive_mutex_);
    handler_ = std::move(handler);
    on_hang_up_ = std::move(on_hang_up);
  }
  StartReceivePath();
}

void UartDevice::StopReceiver() {
  // The path is stopped first, so no Deliver is running when the handler
  // goes away.
  StopReceivePath();
  std::lock_guard<std::mutex> lock(receive_mutex_);
  handler_ = nullptr;
  on_hang_up_ = nullptr;
}

void UartDevice::ReportHangUp(std::string reason) {
  {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    if (hung_up_.load()) return;
    hang_up_reason_ = std::move(reason);
    hung_up_.store(true);
  }
  {
    std::lock_guard<std::mutex> lock(receive_mutex_);
    if (on_hang_up_) on_hang_up_();
  }
  WakeMainThread();
}

std::string UartDevice::HangUpReason() const {
  std::lock_guard<std::mutex> lock(reason_mutex_);
  return hang_up_reason_;
}

void UartDevice::Delivery::Add(std::uint8_t byte, bool line_error) {
  if (device_.handler_ && device_.handler_(byte, line_error)) wake_ = true;
}

UartDevice::Delivery::~Delivery() {
  // The lock goes first: the woken thread may want it at once.
  lock_.unlock();
  if (wake_ && wake_main_) WakeMainThread();
}

bool UartDevice::Deliver(std::uint8_t byte, bool line_error) {
  Delivery delivery(*this);
  delivery.Add(byte, line_error);
  return delivery.Wakes();
}

}  // namespace tov
