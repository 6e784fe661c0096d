// The far ends of the USB adapters in the guest, run there (a static
// program, as the guest has no libraries of its own for it):
//
//   usb_gadget relay DEVICE
//       copies between DEVICE (the ACM gadget's /dev/ttyGS0) and the relay
//       UART, both ways, until killed; DEVICE is opened again after each
//       hang-up
//   usb_gadget cp210x|acm FFS_DIR
//       a USB function on FunctionFS (FFS_DIR, mounted): a CP2102 that the
//       host's cp210x driver serves, or a CDC-ACM modem that cdc_acm
//       serves; its bulk data is copied to and from the relay UART
//
// The relay UART is /dev/ttyS4, whose far end is the test's socket. The
// FunctionFS gadgets also read commands, one a line, from the FIFO
// /tmp/gadget.cmd, and write what the host driver asked of them:
//
//   lines CTS DSR     the modem lines the device reports (0 or 1 each; at
//                     the start both 1); the ACM gadget sends SERIAL_STATE,
//                     as it does whenever the host sets DTR and RTS
//   error KIND VALUE  VALUE as a byte received with a line error, KIND one
//                     of framing, parity, overrun, break: the CP2102 in its
//                     event mode (ESC 1 LSR VALUE, so both travel in the
//                     data); the ACM gadget sends SERIAL_STATE with the
//                     error's bit, one with the bit clear, then VALUE
//                     20 ms later
//
//   /tmp/gadget.log    each setup request that set something (one a line), named
//                      where the test reads it: "SET_BAUDRATE 1200"
//   /tmp/gadget.lines  DTR and RTS as the host last set them: "DTR=1 RTS=1"
//
// The ACM gadget has no class descriptors (FunctionFS cannot carry them):
// it takes the IDs of a modem that cdc_acm knows to have none (0870:0001),
// so the driver finds its two interfaces by number.
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kRelayUart = "/dev/ttyS4";
const char* const kCommands = "/tmp/gadget.cmd";
const char* const kLog = "/tmp/gadget.log";
const char* const kLines = "/tmp/gadget.lines";

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int OpenRaw(const char* path) {
  const int fd = ::open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(path);
    return -1;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    settings.c_cflag |= CLOCAL;
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  return fd;
}

void AppendLine(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  WriteAll(fd, text.data(), text.size());
  ::close(fd);
}

void ReplaceFile(const char* path, const std::string& line) {
  const std::string fresh = std::string(path) + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  WriteAll(fd, text.data(), text.size());
  ::close(fd);
  ::rename(fresh.c_str(), path);
}

// Copies from one descriptor to the other. While the device is unplugged
// its endpoints refuse (what is written then is lost, as on a line without
// its far end) and are tried again.
void Copy(int from, int to) {
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n > 0) {
      WriteAll(to, buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == ESHUTDOWN || errno == EIO || errno == ENODEV)) {
      ::usleep(20000);
    } else {
      return;
    }
  }
}

// The ACM function hangs its tty up when the bus loses the gadget: the
// relay then opens it again, as a device's firmware takes its serial side
// up again (and so raises DSR) once it is back.
int Relay(const char* device) {
  const int uart = OpenRaw(kRelayUart);
  if (uart < 0) return 1;
  int tty = -1;
  std::uint8_t buffer[512];
  for (;;) {
    if (tty < 0) {
      tty = OpenRaw(device);
      if (tty < 0) return 1;
    }
    pollfd fds[2] = {{tty, POLLIN, 0}, {uart, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(uart, buffer, sizeof buffer);
      if (n > 0) WriteAll(tty, buffer, static_cast<std::size_t>(n));
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(tty, buffer, sizeof buffer);
      if (n > 0) {
        WriteAll(uart, buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(tty);
        tty = -1;
        ::usleep(20000);
      }
    }
  }
}

// --- FunctionFS ---------------------------------------------------------

#pragma pack(push, 1)
struct Interface {
  std::uint8_t length = 9, type = USB_DT_INTERFACE, number, alternate = 0, endpoints, klass,
               subclass, protocol, name = 0;
};
struct Endpoint {
  std::uint8_t length = 7, type = USB_DT_ENDPOINT, address, attributes;
  std::uint16_t max_packet;
  std::uint8_t interval;
};
#pragma pack(pop)

enum class Kind { kCp210x, kAcm };

// The descriptors of one speed: the CP2102 has one vendor interface with
// a bulk pair; the modem a communication interface with its notification
// endpoint and a data interface with the bulk pair.
std::vector<std::uint8_t> SpeedDescriptors(Kind kind, bool high_speed, std::uint32_t& count) {
  std::vector<std::uint8_t> out;
  const auto add = [&](const auto& d) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
    out.insert(out.end(), p, p + sizeof d);
    ++count;
  };
  const std::uint16_t bulk = high_speed ? 512 : 64;
  const Endpoint in{.address = 1 | USB_DIR_IN, .attributes = USB_ENDPOINT_XFER_BULK,
                    .max_packet = bulk, .interval = 0};
  const Endpoint out_ep{.address = 2 | USB_DIR_OUT, .attributes = USB_ENDPOINT_XFER_BULK,
                        .max_packet = bulk, .interval = 0};
  if (kind == Kind::kCp210x) {
    add(Interface{.number = 0, .endpoints = 2, .klass = 0xff, .subclass = 0, .protocol = 0});
    add(in);
    add(out_ep);
  } else {
    add(Interface{.number = 0, .endpoints = 1, .klass = 2, .subclass = 2, .protocol = 1});
    // Every millisecond: a notification is taken as soon as it is sent.
    add(Endpoint{.address = 3 | USB_DIR_IN, .attributes = USB_ENDPOINT_XFER_INT,
                 .max_packet = 16, .interval = static_cast<std::uint8_t>(high_speed ? 4 : 1)});
    add(Interface{.number = 1, .endpoints = 2, .klass = 10, .subclass = 0, .protocol = 0});
    add(in);
    add(out_ep);
  }
  return out;
}

bool WriteDescriptors(int ep0, Kind kind) {
  std::uint32_t fs_count = 0, hs_count = 0;
  const std::vector<std::uint8_t> fs = SpeedDescriptors(kind, false, fs_count);
  const std::vector<std::uint8_t> hs = SpeedDescriptors(kind, true, hs_count);
  usb_functionfs_descs_head_v2 head{};
  head.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
  head.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC |
               (kind == Kind::kCp210x ? FUNCTIONFS_ALL_CTRL_RECIP : 0);
  std::vector<std::uint8_t> all(sizeof head);
  const auto add32 = [&](std::uint32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    all.insert(all.end(), p, p + 4);
  };
  add32(fs_count);
  add32(hs_count);
  all.insert(all.end(), fs.begin(), fs.end());
  all.insert(all.end(), hs.begin(), hs.end());
  head.length = static_cast<std::uint32_t>(all.size());
  std::memcpy(all.data(), &head, sizeof head);
  usb_functionfs_strings_head strings{};
  strings.magic = FUNCTIONFS_STRINGS_MAGIC;
  strings.length = sizeof strings;
  return WriteAll(ep0, all.data(), all.size()) && WriteAll(ep0, &strings, sizeof strings);
}

// The CP210x requests the test looks for, by number.
const char* Cp210xRequest(std::uint8_t request) {
  switch (request) {
    case 0x00: return "IFC_ENABLE";
    case 0x03: return "SET_LINE_CTL";
    case 0x05: return "SET_BREAK";
    case 0x07: return "SET_MHS";
    case 0x12: return "PURGE";
    case 0x13: return "SET_FLOW";
    case 0x15: return "EMBED_EVENTS";
    case 0x1e: return "SET_BAUDRATE";
    default: return nullptr;
  }
}

class Gadget {
 public:
  Gadget(Kind kind, std::string dir) : kind_(kind), dir_(std::move(dir)) {}

  int Run() {
    ep0_ = ::open((dir_ + "/ep0").c_str(), O_RDWR);
    if (ep0_ < 0 || !WriteDescriptors(ep0_, kind_)) {
      std::perror("ep0");
      return 1;
    }
    // The endpoint files are there once the descriptors are, numbered in
    // the order of their descriptors: the modem's notifications come first.
    const auto endpoint = [&](int number) {
      return ::open((dir_ + "/ep" + std::to_string(number)).c_str(), O_RDWR);
    };
    const int first_bulk = kind_ == Kind::kAcm ? 2 : 1;
    if (kind_ == Kind::kAcm) notify_ = endpoint(1);
    bulk_in_ = endpoint(first_bulk);
    bulk_out_ = endpoint(first_bulk + 1);
    uart_ = OpenRaw(kRelayUart);
    if (bulk_in_ < 0 || bulk_out_ < 0 || uart_ < 0 || (kind_ == Kind::kAcm && notify_ < 0)) {
      std::perror("endpoints");
      return 1;
    }
    ::unlink(kCommands);
    ::mkfifo(kCommands, 0666);
    ReplaceFile(kLines, "");
    std::thread([this] { Copy(bulk_out_, uart_); }).detach();
    std::thread([this] { FromUart(); }).detach();
    std::thread([this] { Commands(); }).detach();
    std::printf("gadget ready\n");
    std::fflush(stdout);
    Control();
    return 0;
  }

 private:
  // The relay's bytes to the host; in event mode the escape byte doubled.
  void FromUart() {
    std::uint8_t buffer[256];
    for (;;) {
      const ssize_t n = ::read(uart_, buffer, sizeof buffer);
      if (n <= 0) return;
      std::vector<std::uint8_t> data;
      for (ssize_t i = 0; i < n; ++i) {
        data.push_back(buffer[i]);
        if (kind_ == Kind::kCp210x && event_mode_ && buffer[i] == 0xec) data.push_back(0);
      }
      SendData(data);
    }
  }

  void SendData(const std::vector<std::uint8_t>& data) {
    std::lock_guard<std::mutex> lock(in_mutex_);
    WriteAll(bulk_in_, data.data(), data.size());
  }

  void SendSerialState(std::uint16_t bits) {
    std::lock_guard<std::mutex> lock(notify_mutex_);
    // The SERIAL_STATE notification: a class request header, then the bits.
    const std::uint8_t note[10] = {0xa1, 0x20, 0, 0, 0, 0, 2, 0,
                                   static_cast<std::uint8_t>(bits & 0xff),
                                   static_cast<std::uint8_t>(bits >> 8)};
    WriteAll(notify_, note, sizeof note);
  }

  // CTS and DSR as the device reports them, as ACM serial-state bits (DCD
  // and DSR; cdc_acm shows CTS always) or CP210x modem status bits.
  std::uint16_t AcmLines() const { return dsr_ ? 0x03 : 0x00; }
  std::uint8_t Cp210xLines() const {
    return static_cast<std::uint8_t>((dtr_ ? 0x01 : 0) | (rts_ ? 0x02 : 0) | (cts_ ? 0x10 : 0) |
                                     (dsr_ ? 0xa0 : 0));
  }

  void Commands() {
    for (;;) {
      FILE* in = std::fopen(kCommands, "r");
      if (in == nullptr) return;
      char line[128];
      while (std::fgets(line, sizeof line, in) != nullptr) Command(line);
      std::fclose(in);
    }
  }

  void Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "lines") {
      int cts = 0, dsr = 0;
      words >> cts >> dsr;
      cts_ = cts != 0;
      dsr_ = dsr != 0;
      if (kind_ == Kind::kAcm) SendSerialState(AcmLines());
    } else if (verb == "error") {
      std::string what;
      int value = 0;
      words >> what >> value;
      const auto byte = static_cast<std::uint8_t>(value);
      if (kind_ == Kind::kCp210x) {
        const std::uint8_t lsr = what == "overrun" ? 0x02 : what == "parity" ? 0x04
                                 : what == "framing" ? 0x08 : 0x10;
        SendData({0xec, 1, lsr, byte});
      } else {
        const std::uint16_t bit = what == "overrun" ? 0x40 : what == "parity" ? 0x20
                                  : what == "framing" ? 0x10 : 0x04;
        SendSerialState(AcmLines() | bit);
        SendSerialState(AcmLines());
        // The bus polls the notifications every millisecond, and a write
        // here is done once queued: the byte waits until the host has
        // surely taken them.
        ::usleep(20000);
        SendData({byte});
      }
    }
  }

  // ep0: the events, and the answers to the host's setup requests.
  void Control() {
    for (;;) {
      usb_functionfs_event event{};
      const ssize_t n = ::read(ep0_, &event, sizeof event);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (event.type != FUNCTIONFS_SETUP) continue;
      const usb_ctrlrequest& setup = event.u.setup;
      const std::uint16_t length = setup.wLength;
      if (setup.bRequestType & USB_DIR_IN) {
        std::vector<std::uint8_t> answer(length, 0);
        if (kind_ == Kind::kCp210x && setup.bRequest == 0x08 && length > 0) {
          answer[0] = Cp210xLines();  // GET_MDMSTS
        } else if (kind_ == Kind::kCp210x && setup.bRequest == 0xff) {
          std::fill(answer.begin(), answer.end(), 0x02);  // the part number: CP2102
        } else if (kind_ == Kind::kAcm && setup.bRequest == 0x21 && length >= 7) {
          answer = {0xb0, 0x04, 0, 0, 0, 0, 8};  // GET_LINE_CODING: 1200 8N1
          answer.resize(length);
        }
        WriteAll(ep0_, answer.data(), answer.size());
        continue;
      }
      std::vector<std::uint8_t> data(length);
      if (::read(ep0_, data.data(), data.size()) < 0) continue;
      OutRequest(setup, data);
    }
  }

  void OutRequest(const usb_ctrlrequest& setup, const std::vector<std::uint8_t>& data) {
    const std::uint16_t value = setup.wValue;
    char text[160];
    const char* name = kind_ == Kind::kCp210x ? Cp210xRequest(setup.bRequest)
                       : setup.bRequest == 0x20 ? "SET_LINE_CODING"
                       : setup.bRequest == 0x22 ? "SET_CONTROL_LINE_STATE"
                       : setup.bRequest == 0x23 ? "SEND_BREAK"
                                                : nullptr;
    if (kind_ == Kind::kCp210x && setup.bRequest == 0x1e && data.size() == 4) {
      std::uint32_t baud = 0;
      std::memcpy(&baud, data.data(), 4);
      std::snprintf(text, sizeof text, "SET_BAUDRATE %u", baud);
    } else if (name != nullptr) {
      std::snprintf(text, sizeof text, "%s 0x%04x", name, value);
    } else {
      std::snprintf(text, sizeof text, "request 0x%02x 0x%02x 0x%04x", setup.bRequestType,
                    setup.bRequest, value);
    }
    AppendLine(kLog, text);
    if (kind_ == Kind::kCp210x && setup.bRequest == 0x07) {  // SET_MHS
      if (value & 0x0100) dtr_ = (value & 0x01) != 0;
      if (value & 0x0200) rts_ = (value & 0x02) != 0;
      WriteLines();
    } else if (kind_ == Kind::kCp210x && setup.bRequest == 0x15) {
      event_mode_ = value != 0;
    } else if (kind_ == Kind::kCp210x && setup.bRequest == 0x00 && value == 0) {
      event_mode_ = false;  // disabling the interface ends the event mode
    } else if (kind_ == Kind::kAcm && setup.bRequest == 0x22) {
      dtr_ = (value & 0x01) != 0;
      rts_ = (value & 0x02) != 0;
      WriteLines();
      // The modem answers with its lines, as it does at every change of
      // DTR: the host reads notifications only while its tty is open, so
      // one sent before would be lost. Not from here: the write waits for
      // the host, and ep0 must go on.
      std::thread([this] { SendSerialState(AcmLines()); }).detach();
    }
  }

  void WriteLines() {
    ReplaceFile(kLines, std::string("DTR=") + (dtr_ ? "1" : "0") + " RTS=" + (rts_ ? "1" : "0"));
  }

  Kind kind_;
  std::string dir_;
  int ep0_ = -1, bulk_in_ = -1, bulk_out_ = -1, notify_ = -1, uart_ = -1;
  std::mutex in_mutex_;
  std::mutex notify_mutex_;
  std::atomic<bool> cts_ = true, dsr_ = true, dtr_ = false, rts_ = false, event_mode_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "relay") == 0) return Relay(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "cp210x") == 0) return Gadget(Kind::kCp210x, argv[2]).Run();
  if (argc == 3 && std::strcmp(argv[1], "acm") == 0) return Gadget(Kind::kAcm, argv[2]).Run();
  std::fprintf(stderr, "usage: usb_gadget relay DEVICE | cp210x FFS_DIR | acm FFS_DIR\n");
  return 2;
}
