// The serial devices the system has, for --list: found without opening any
// of them, since an open raises DTR and RTS on most drivers and may reset
// the board behind an adapter.
//
// On Linux they come from sysfs (sysfs_serial_ports.h): each USB serial
// adapter (ttyUSB), each USB modem-class device (ttyACM) and each port of
// the kernel's serial core (ttyS, ttyAMA ...) that has a UART behind it,
// with its driver, its USB vendor and product, serial number, product and
// manufacturer strings, and its /dev/serial/by-id/ name. On Windows they
// are the ports the system lists under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// with the driver's device name, and the name and manufacturer Device
// Manager shows for the port (SetupAPI).
//
// Each comes with the ports COM1 to COM4 that map to it now, by
// TOVIRELAN_COMn or by default (port_table.h); a port whose variable names
// a device the system does not have is listed apart. Names are as the
// system gives them; making them printable is the caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tov {

// What COMn stands for now.
struct PortMapping {
  int port = 0;             // 1 to 4
  std::string device;       // as PortDevice gives it
  bool by_variable = false;  // TOVIRELAN_COMn set it (else the usual port)
};

struct ListedPort {
  std::string device;   // /dev/ttyUSB0; on Windows COM3
  std::string by_id;    // /dev/serial/by-id/...; empty when there is none
  std::string driver;   // ftdi_sio, cdc_acm, serial8250; on Windows \Device\Serial0
  std::string usb_id;   // vendor:product as "0403:6001"; empty when not on USB
  std::string serial;   // the USB serial number; empty when there is none
  std::vector<PortMapping> mapped;  // the ports of COM1 to COM4 that map to it
  std::string product;       // "FT232R USB UART"; on Windows "USB Serial Port (COM7)"
  std::string manufacturer;  // "FTDI"; empty when the device gives none
};

struct PortList {
  std::vector<ListedPort> ports;
  std::vector<PortMapping> missing;  // set by a variable to a device that is not there
};

// COM1 to COM4 as the port table maps them now.
std::vector<PortMapping> CurrentPortMappings();

// Adds to each listed port the mappings that name it; names(device, port)
// says whether a mapping's device value names that port.
void MarkMappedPorts(std::vector<ListedPort>& ports, const std::vector<PortMapping>& mappings,
                     const std::function<bool(const std::string&, const ListedPort&)>& names);

// The system's serial devices in a stable order, each with its mappings,
// and the mapped devices that are not there.
PortList ListSerialPorts();

}  // namespace tov
