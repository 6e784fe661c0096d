/*
 * Formats the system's serial devices as text, one line each, and prints them. ShowPortList joins
 * the lines into one string and writes it before it throws the ProcessEnd.
 */
#include "app/port_list.h"

#include <cstdio>

#include "platform/runtime/process_end.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

std::string PortLine(const ListedPort& listed) {
  std::vector<std::string> facts;
  if (!listed.driver.empty()) facts.push_back(listed.driver);
  if (!listed.usb_id.empty()) facts.push_back("USB " + listed.usb_id);
  if (!listed.serial.empty()) facts.push_back("serial " + listed.serial);
  if (!listed.by_id.empty()) facts.push_back(listed.by_id);
  std::string line = PrintableUtf8(listed.device);
  // A colon precedes only the first fact, so a device with none but a default mapping reads
  // "/dev/ttyS0; COM1 (by default)".
  for (std::size_t i = 0; i < facts.size(); ++i)
    line += (i == 0 ? ": " : ", ") + PrintableUtf8(facts[i]);
  for (std::size_t i = 0; i < listed.mapped.size(); ++i) {
    const PortMapping& mapping = listed.mapped[i];
    const std::string com = "COM" + std::to_string(mapping.port);
    line += (i == 0 ? "; " : ", ") + com +
            (mapping.by_variable ? " (TOVIRELAN_" + com + ")" : std::string(" (by default)"));
  }
  return line;
}

}  // namespace

std::vector<std::string> PortListLines(const std::vector<ListedPort>& ports) {
  // An empty list still yields one line, so the user never gets blank output.
  if (ports.empty()) return {std::string(kNoSerialDevices)};
  std::vector<std::string> lines;
  for (const ListedPort& listed : ports) lines.push_back(PortLine(listed));
  return lines;
}

void ShowPortList() {
  std::string text;
  for (const std::string& line : PortListLines(ListSerialPorts())) text += line + "\n";
  // Text still in stdio's buffer must go out first, or it could appear after the list written
  // straight to descriptor 1.
  std::fflush(stdout);
  WriteAll(1, text);
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
