#include "platform/serial_port/rfc2217_device.h"

#include <algorithm>
#include <utility>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/tcp_socket.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kResolveTimeout = 3s;
constexpr auto kConnectTimeout = 3s;
constexpr auto kAgreementTimeout = 3s;
constexpr auto kAnswerTimeout = 3s;
constexpr auto kReportWait = 2s;
constexpr auto kSendTimeout = 3s;
constexpr auto kSuspendTimeout = 3s;
constexpr auto kCloseTimeout = 500ms;
constexpr auto kRequestInterval = 100ms;
// Bytes kept while the receiver is stopped, as a driver's buffer would.
constexpr std::size_t kWaitingLimit = 4096;

// Com Port option commands as the client sends them; the server answers
// and notifies with the command + 100.
enum ComPortCommand : std::uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowSuspend = 8,
  kFlowResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
};
constexpr std::uint8_t kServerOffset = 100;

// The fixed line settings as Com Port commands: 1200 baud (network order),
// 8 data bits, parity NONE, one stop bit, no flow control.
struct Setting {
  ComPortCommand command;
  std::vector<std::uint8_t> value;
  bool answer_required;
  const char* name;  // for the reason of a failed open
};
const Setting kLineSettings[] = {
    {kSetBaudRate, {0x00, 0x00, 0x04, 0xB0}, true, "baud rate"},
    {kSetDataSize, {8}, true, "data size"},
    {kSetParity, {1}, true, "parity"},
    {kSetStopSize, {1}, true, "stop size"},
    {kSetControl, {1}, false, "flow control"},
};

// A setting's value as a number (the baud rate in network order).
std::string SettingValue(std::span<const std::uint8_t> bytes, std::size_t size) {
  if (bytes.empty()) return "nothing";
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min(size, bytes.size()); ++i) value = value << 8 | bytes[i];
  return std::to_string(value);
}

// Why the connection went, in words.
std::string LostConnection(tcp::IoResult result) {
  if (result == tcp::IoResult::kClosed) return "the server closed the connection";
  const std::string words = tcp::LastFailure();
  return words.starts_with("the connection") ? words : "the connection was lost: " + words;
}
// SET-CONTROL values for the modem-control outputs.
constexpr std::uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// Line-state bits that mean a receive error: break, framing, parity, overrun.
constexpr std::uint8_t kLineErrors = 0x10 | 0x08 | 0x04 | 0x02;
// Every modem-state change is reported, the delta bits included, so that a
// line that falls while the other is already off is still reported.
constexpr std::uint8_t kModemStateMask = 0xFF;
constexpr std::uint8_t kCtsBit = 0x10, kDsrBit = 0x20;
// The options this side takes, in both directions.
constexpr std::uint8_t kAcceptedOptions[] = {telnet::kOptionBinary,
                                             telnet::kOptionSuppressGoAhead,
                                             telnet::kOptionComPort};

bool Accepted(std::uint8_t option) {
  return std::find(std::begin(kAcceptedOptions), std::end(kAcceptedOptions), option) !=
         std::end(kAcceptedOptions);
}

void AppendComPort(std::vector<std::uint8_t>& out, std::uint8_t command,
                   std::span<const std::uint8_t> value = {}) {
  std::vector<std::uint8_t> body{command};
  body.insert(body.end(), value.begin(), value.end());
  telnet::AppendSubnegotiation(out, telnet::kOptionComPort, body);
}

// SET-CONTROL DTR off and RTS off: what every end sends.
std::vector<std::uint8_t> LineDrops() {
  std::vector<std::uint8_t> out;
  for (const std::uint8_t drop : {kDtrOff, kRtsOff}) AppendComPort(out, kSetControl, {&drop, 1});
  return out;
}

}  // namespace

// --- Opening --------------------------------------------------------------

std::unique_ptr<Rfc2217Device> Rfc2217Device::Open(const RemotePortAddress& address) {
  std::unique_ptr<Rfc2217Device> device(new Rfc2217Device(address));
  device->Connect();
  device->AgreeOnComPort();
  device->SetTheLine();
  // A crash drops the lines at the server too (emergency_end.h).
  const std::vector<std::uint8_t> drops = LineDrops();
  HoldRemoteLines(device->fd_, {reinterpret_cast<const char*>(drops.data()), drops.size()});
  return device;
}

void Rfc2217Device::Connect() {
  if (!stop_.Usable()) RaiseError(error::kNotAvailable, "no socket for the stop signal");
  try {
    thread_ = std::thread([this] { NetworkLoop(); });
  } catch (const std::system_error&) {
    RaiseError(error::kNoMemory);
  }
  // The network thread keeps to its own time-outs; this one only guards
  // against a thread that never reports.
  WaitFor([&] { return phase_ != Phase::kConnecting; }, kResolveTimeout + kConnectTimeout + 1s);
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_ == Phase::kConnecting) RaiseError(error::kNotAvailable, "no connection in time");
  if (phase_ != Phase::kConnected) RaiseError(error::kNotAvailable, connect_failure_);
}

void Rfc2217Device::FailIfLost() {
  if (HungUp()) RaiseError(error::kNotAvailable, HangUpReason());
}

void Rfc2217Device::AgreeOnComPort() {
  // Offered in both directions, all at once; what counts is the server's DO
  // for the Com Port option (some servers never send their WILL for it).
  std::vector<std::uint8_t> out;
  for (const std::uint8_t option : kAcceptedOptions) {
    telnet::AppendNegotiation(out, telnet::kWill, option);
    telnet::AppendNegotiation(out, telnet::kDo, option);
  }
  if (!Send(out, Sender::kMainThread)) FailIfLost();
  const bool answered =
      WaitFor([&] { return com_port_agreed_ || com_port_refused_ || lost_; }, kAgreementTimeout);
  FailIfLost();
  if (!answered)
    RaiseError(error::kNotAvailable, "the server did not agree to the Com Port option within 3 s");
  std::lock_guard<std::mutex> lock(mutex_);
  if (!com_port_agreed_) RaiseError(error::kNotAvailable, "the server refused the Com Port option");
}

void Rfc2217Device::SetTheLine() {
  // The fixed settings, then the line-state and modem-state masks.
  std::vector<std::uint8_t> out;
  for (const Setting& setting : kLineSettings) AppendComPort(out, setting.command, setting.value);
  AppendComPort(out, kSetLineStateMask, {&kLineErrors, 1});
  AppendComPort(out, kSetModemStateMask, {&kModemStateMask, 1});
  if (!Send(out, Sender::kMainThread)) FailIfLost();
  const auto unanswered = [&] {
    std::string missing;
    for (const Setting& s : kLineSettings)
      if (s.answer_required && answers_[s.command].empty())
        missing += (missing.empty() ? "" : ", ") + std::string(s.name);
    return missing;
  };
  const bool all_came = WaitFor([&] { return lost_ || unanswered().empty(); }, kAnswerTimeout);
  FailIfLost();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!all_came)
    RaiseError(error::kNotAvailable,
               "the server did not answer the settings within 3 s: " + unanswered());
  // The server answers with the value it uses; only the first bytes count
  // (some servers add bytes after the baud rate).
  for (const Setting& s : kLineSettings) {
    const std::vector<std::uint8_t>& answer = answers_[s.command];
    if (s.answer_required &&
        (answer.size() < s.value.size() || !std::equal(s.value.begin(), s.value.end(), answer.begin())))
      RaiseError(error::kNotAvailable, "the server answered the " + std::string(s.name) + " with " +
                                           SettingValue(answer, s.value.size()) + " where " +
                                           SettingValue(s.value, s.value.size()) + " was asked");
  }
}

Rfc2217Device::Rfc2217Device(RemotePortAddress address) : address_(std::move(address)) {
  // Open offers these in both directions before the server can ask; set
  // here, before the network thread starts, which then owns them.
  for (const std::uint8_t option : kAcceptedOptions) us_[option] = them_[option] = OptionState::kAsked;
}

Rfc2217Device::~Rfc2217Device() { Close(true); }

template <class Done>
bool Rfc2217Device::WaitFor(Done done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (done()) return true;
    }
    if (Clock::now() >= deadline) return false;
    // The network thread wakes the main thread with every change
    // (Changed); a change after the look above ends this wait at once.
    WaitForEvent(deadline);
  }
}

// --- The network thread ------------------------------------------------------

void Rfc2217Device::NetworkLoop() {
  std::string why;
  const tcp::Socket fd =
      tcp::Connect(address_.host, address_.port, stop_, kResolveTimeout, kConnectTimeout, why);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    connect_failure_ = std::move(why);
    phase_ = fd >= 0 ? Phase::kConnected : Phase::kFailed;
    Changed();
  }
  if (fd >= 0) ReceiveLoop();
}

void Rfc2217Device::ReceiveLoop() {
  std::uint8_t buffer[512];
  std::vector<ReceivedByte> batch;
  std::string lost;
  bool framing_lost = false;
  while (!framing_lost) {
    const tcp::Readiness ready = tcp::WaitReadable(fd_, stop_);
    if (ready == tcp::Readiness::kStopped) return;
    if (ready == tcp::Readiness::kBroken) {
      lost = "the connection could not be watched: " + tcp::LastFailure();
      break;
    }
    std::size_t got = 0;
    const tcp::IoResult r = tcp::ReceiveSome(fd_, buffer, got);
    if (r == tcp::IoResult::kWouldBlock) continue;
    if (r != tcp::IoResult::kDone) {
      lost = LostConnection(r);
      break;
    }
    // One read is parsed and handed over as one batch, in stream order.
    std::lock_guard<std::mutex> lock(deliver_mutex_);
    batch.clear();
    for (std::size_t i = 0; i < got && !framing_lost; ++i) {
      switch (parser_.Feed(buffer[i])) {
        case telnet::Event::kData:
          batch.push_back({parser_.Byte(), std::exchange(line_error_pending_, false)});
          break;
        case telnet::Event::kNegotiation:
          HandleNegotiation(parser_.Byte(), parser_.Option());
          break;
        case telnet::Event::kSubnegotiation:
          if (parser_.Option() == telnet::kOptionComPort) HandleComPort(parser_.Value());
          break;
        case telnet::Event::kOverlong:
          // A subnegotiation that never ends: the server's fault, and what
          // follows cannot be told from data. The data before it is
          // delivered; then the connection is given up.
          framing_lost = true;
          break;
        case telnet::Event::kCommand:  // NOP, GA and the like mean nothing here
        case telnet::Event::kNone:
          break;
      }
    }
    if (batch.empty()) continue;
    if (delivering_) {
      Delivery delivery(*this);
      for (const ReceivedByte& b : batch) delivery.Add(b.byte, b.line_error);
    } else {
      for (const ReceivedByte& b : batch)
        if (waiting_.size() < kWaitingLimit) waiting_.push_back(b);
    }
  }
  if (framing_lost) return GiveUpOnFraming();
  MarkLost(lost);
}

// The connection still takes data: DTR and RTS go off at the server before
// it is ended, as at every close, and the hang-up says whose fault it is.
// The sending side ends after the drops, and what the server still sends
// is read and dropped until it closes (bounded): data left unread would
// turn the close into a reset, which can lose the drops at the server.
void Rfc2217Device::GiveUpOnFraming() {
  if (!Send(LineDrops(), Sender::kNetworkThread)) return;  // lost, with its reason
  tcp::EndSending(fd_);
  const auto deadline = Clock::now() + kCloseTimeout;
  for (std::uint8_t buffer[512];;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || tcp::WaitReadable(fd_, stop_, static_cast<int>(left)) != tcp::Readiness::kReadable) break;
    std::size_t got = 0;
    const tcp::IoResult r = tcp::ReceiveSome(fd_, buffer, got);
    if (r == tcp::IoResult::kClosed || r == tcp::IoResult::kFailed) break;
  }
  MarkLost("the server broke the Telnet framing: a subnegotiation ran past " +
           std::to_string(telnet::TelnetParser::kMaxSubnegotiation) + " bytes");
}

void Rfc2217Device::MarkLost(std::string reason) {
  // The reason is kept first, so that whoever sees lost_ finds it.
  ReportHangUp(std::move(reason));
  std::lock_guard<std::mutex> lock(mutex_);
  lost_ = true;
  Changed();
}

// The usual Telnet rules: an option this side takes is agreed to once, a
// request for any other is refused, and nothing is answered that only
// confirms what was asked, so that negotiation cannot loop.
void Rfc2217Device::HandleNegotiation(std::uint8_t verb, std::uint8_t option) {
  const bool theirs = verb == telnet::kWill || verb == telnet::kWont;
  const bool yes = verb == telnet::kWill || verb == telnet::kDo;
  OptionState& state = theirs ? them_[option] : us_[option];
  std::optional<std::uint8_t> reply;
  if (yes) {
    if (!Accepted(option)) {
      reply = theirs ? telnet::kDont : telnet::kWont;
    } else if (state != OptionState::kOn) {
      if (state == OptionState::kOff) reply = theirs ? telnet::kDo : telnet::kWill;
      state = OptionState::kOn;
    }
  } else if (state != OptionState::kOff) {
    if (state == OptionState::kOn) reply = theirs ? telnet::kDont : telnet::kWont;
    state = OptionState::kOff;
  }
  if (option == telnet::kOptionComPort && !theirs) {
    std::lock_guard<std::mutex> lock(mutex_);
    (yes ? com_port_agreed_ : com_port_refused_) = true;
    Changed();
  }
  if (reply) {
    std::vector<std::uint8_t> out;
    telnet::AppendNegotiation(out, *reply, option);
    Send(out, Sender::kNetworkThread);
  }
}

void Rfc2217Device::HandleComPort(std::span<const std::uint8_t> value) {
  // Only the server's codes count: a peer that merely echoes what it gets
  // would otherwise look like a server agreeing to everything.
  if (value.empty() || value[0] <= kServerOffset) return;
  const auto command = static_cast<std::uint8_t>(value[0] - kServerOffset);
  const std::span<const std::uint8_t> data = value.subspan(1);
  if (command == kNotifyLineState) {
    // Ties the error to the data byte that follows in the stream.
    if (!data.empty() && (data[0] & kLineErrors) != 0) line_error_pending_ = true;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (command >= kSetBaudRate && command <= kSetStopSize && answers_[command].empty()) {
    answers_[command].assign(data.begin(), data.end());
  } else if (command == kNotifyModemState && !data.empty()) {
    const ModemStatus lines{.cts = (data[0] & kCtsBit) != 0, .dsr = (data[0] & kDsrBit) != 0};
    const bool changed = lines.cts != modem_.cts || lines.dsr != modem_.dsr;
    modem_ = lines;
    ++modem_reports_;
    // The main thread is woken only for what it waits for: a line that
    // changed, or the first report after it asked; a server repeating
    // the same state keeps nobody awake.
    if (!changed && !(report_awaited_ && modem_reports_ == *report_awaited_ + 1)) return;
  } else if (command == kFlowSuspend || command == kFlowResume) {
    flow_suspended_ = command == kFlowSuspend;
  } else {
    return;  // answers to SET-CONTROL and the masks are not waited for
  }
  Changed();
}

bool Rfc2217Device::Send(const std::vector<std::uint8_t>& bytes, Sender sender) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  std::size_t done = 0;
  const auto timeout = sender == Sender::kMainThread ? kSendTimeout : kCloseTimeout;
  const auto deadline = Clock::now() + timeout;
  while (done < bytes.size()) {
    std::size_t sent = 0;
    const tcp::IoResult r =
        tcp::SendSome(fd_, std::span(bytes).subspan(done), sent);
    if (r == tcp::IoResult::kDone) {
      done += sent;
      continue;
    }
    if (r == tcp::IoResult::kWouldBlock && Clock::now() < deadline) {
      // The server takes nothing for now: wait for room.
      if (sender == Sender::kNetworkThread)
        tcp::WaitWritable(fd_, deadline);
      else
        tcp::WaitWritableOnMainThread(fd_, deadline);
      continue;
    }
    // Refused, reset, or no room in time: a message cut short would spoil
    // the stream, so the connection is given up.
    const std::string reason =
        r != tcp::IoResult::kWouldBlock ? LostConnection(r)
        : timeout == kSendTimeout      ? "the server took no data for 3 s"
                                       : "the server took no data for 0.5 s";
    // The reason first: ending the connection wakes the network thread,
    // whose read then finds only the end of the stream.
    MarkLost(reason);
    tcp::EndBoth(fd_);
    return false;
  }
  return true;
}

// --- The device's operations --------------------------------------------------

void Rfc2217Device::RequestModemState() {
  std::vector<std::uint8_t> out;
  AppendComPort(out, kNotifyModemState);
  AppendComPort(out, kSetModemStateMask, {&kModemStateMask, 1});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_request_ = Clock::now();
  }
  Send(out, Sender::kMainThread);
}

void Rfc2217Device::SetModemControl(bool dtr, bool rts) {
  if (closed_ || (dtr == dtr_ && rts == rts_)) return;
  std::vector<std::uint8_t> out;
  const std::uint8_t dtr_control = dtr ? kDtrOn : kDtrOff, rts_control = rts ? kRtsOn : kRtsOff;
  if (dtr != dtr_) AppendComPort(out, kSetControl, {&dtr_control, 1});
  if (rts != rts_) AppendComPort(out, kSetControl, {&rts_control, 1});
  dtr_ = dtr;
  rts_ = rts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) return;
    report_awaited_ = modem_reports_;
  }
  if (Send(out, Sender::kMainThread)) RequestModemState();
}

ModemStatus Rfc2217Device::ReadModemStatus() {
  // After a change of DTR and RTS: the server's next report first.
  WaitFor([&] { return lost_ || !report_awaited_ || modem_reports_ > *report_awaited_; },
          kReportWait);
  bool ask_again = false;
  ModemStatus status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report_awaited_.reset();
    if (lost_ || closed_) return {};
    status = modem_;
    ask_again = !(status.cts && status.dsr) && Clock::now() - last_request_ >= kRequestInterval;
  }
  if (ask_again) RequestModemState();
  return status;
}

void Rfc2217Device::Transmit(std::uint8_t byte) {
  if (HungUp()) RaiseError(error::kDeviceIo, HangUpReason());
  if (!WaitFor([&] { return lost_ || !flow_suspended_; }, kSuspendTimeout))
    RaiseError(error::kTimeout);
  std::vector<std::uint8_t> out;
  telnet::AppendData(out, {&byte, 1});
  if (!Send(out, Sender::kMainThread)) RaiseError(error::kDeviceIo, HangUpReason());
}

void Rfc2217Device::DiscardInput() {
  std::lock_guard<std::mutex> lock(deliver_mutex_);
  waiting_.clear();
  line_error_pending_ = false;
}

void Rfc2217Device::StartReceivePath() {
  std::lock_guard<std::mutex> lock(deliver_mutex_);
  if (!waiting_.empty()) {
    Delivery delivery(*this);
    for (const ReceivedByte& b : waiting_) delivery.Add(b.byte, b.line_error);
    waiting_.clear();
  }
  delivering_ = true;
}

void Rfc2217Device::StopReceivePath() {
  std::lock_guard<std::mutex> lock(deliver_mutex_);
  delivering_ = false;
}

void Rfc2217Device::Close(bool drop_lines) {
  StopReceiver();
  if (closed_) return;
  closed_ = true;
  bool connected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected = phase_ == Phase::kConnected && !lost_;
  }
  // Bounded, and finished also when an end signal comes meanwhile (or the
  // end is what closes): the end is thrown by the next wait.
  if (connected && (dtr_ || rts_)) {
    const UninterruptedWaits to_the_end;
    if (!drop_lines || Send(LineDrops(), Sender::kClose)) {
      // The sending side ends after what was sent; the server then closes,
      // and until it has, its last bytes are read, so that nothing unread
      // turns the close into a reset that could drop what was sent.
      tcp::EndSending(fd_);
      WaitFor([&] { return lost_; }, kCloseTimeout);
    }
  }
  stop_.Raise();
  if (thread_.joinable()) thread_.join();
  ReleaseRemoteLines(fd_);
  tcp::Close(fd_);
  fd_ = tcp::kNoSocket;
}

}  // namespace tov
