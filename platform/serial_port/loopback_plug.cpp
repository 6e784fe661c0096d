#include "platform/serial_port/loopback_plug.h"

#include <algorithm>

#include "platform/runtime/event_wait.h"

namespace tov {
namespace {

// Sleeps in the main thread's one wait until the time has come. The wait
// is in the middle of a write: it shows no screen and no end signal cuts
// the write short (the end stays noted for the next wait), while bytes
// that arrive meanwhile are still taken.
void WaitUntil(SteadyTime until) {
  const UninterruptedWaits whole_write;
  while (std::chrono::steady_clock::now() < until) WaitForEvent(until);
}

}  // namespace

LoopbackPlug::~LoopbackPlug() { Close(true); }

void LoopbackPlug::SetModemControl(bool dtr, bool rts) {
  std::lock_guard<std::mutex> lock(mutex_);
  dtr_ = dtr;
  rts_ = rts;
}

ModemStatus LoopbackPlug::ReadModemStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {.cts = rts_, .dsr = dtr_};
}

void LoopbackPlug::Transmit(std::uint8_t byte) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The holding register is free once the byte before moved into the shift
  // register, that is when the line became free for it.
  const Clock::time_point previous_start = line_free_ - kCharacterTime;
  if (Clock::now() < previous_start) {
    lock.unlock();
    WaitUntil(previous_start);
    lock.lock();
  }
  const Clock::time_point start = std::max(Clock::now(), line_free_);
  line_free_ = start + kCharacterTime;
  wire_.push_back({byte, line_free_});
  changed_.notify_all();
}

void LoopbackPlug::DiscardInput() {
  // Only what has arrived is thrown away; a byte still on the wire comes in
  // afterwards, as it would at a real port.
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  while (!wire_.empty() && wire_.front().arrives <= now) wire_.pop_front();
}

void LoopbackPlug::Close(bool drop_lines) {
  StopReceiver();
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
  if (drop_lines) dtr_ = rts_ = false;
  wire_.clear();
}

void LoopbackPlug::StartReceivePath() {
  StopReceivePath();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { DeliveryLoop(); });
}

void LoopbackPlug::StopReceivePath() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void LoopbackPlug::DeliveryLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (wire_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const OnTheWire next = wire_.front();
    if (Clock::now() < next.arrives) {
      changed_.wait_until(lock, next.arrives);
      continue;
    }
    wire_.pop_front();
    // Delivered without the plug's lock: the handler may take a while and
    // the main thread may be transmitting meanwhile.
    lock.unlock();
    Deliver(next.byte, false);
    lock.lock();
  }
}

}  // namespace tov
