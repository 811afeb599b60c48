// The ports a keyboard can be on: the serial ports of the machine (with
// their stable /dev/serial/by-id names and, for a USB adapter, what it is)
// and the serio ports of the PC keyboard connector.
//
// The device manager (libudev) is read through DeviceSource, so that the
// rules that pick and describe ports can be run over devices made up in a
// test.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

// One tty or serio device, as the device manager describes it.
struct DeviceInfo {
  std::string sysname;  // ttyUSB0, serio0
  std::string devnode;  // /dev/ttyUSB0; empty for a serio port
  // The driver and the subsystem of the hardware behind a tty (ftdi_sio on
  // usb-serial, serial on pnp, serial8250 on platform); for a serio port its
  // own driver (atkbd, serio_raw), empty when none is bound.
  std::string driver;
  std::string bus;
  // tty: "type" of a serial-core port (0: no UART there); serio:
  // "description".
  std::map<std::string, std::string> attrs;
  // Of the USB device above the port (idVendor, idProduct, manufacturer,
  // product, serial) and of its interface (bInterfaceNumber); empty when the
  // port is not on USB.
  std::map<std::string, std::string> usb;
  // serio: the device nodes of its serio_raw device, while bound.
  std::vector<std::string> raw_nodes;
};

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The tty devices with hardware behind them (no virtual consoles or
  // pseudo-terminals). False, with `error`, when the devices cannot be read.
  virtual bool ttys(std::vector<DeviceInfo>& out, std::string& error) = 0;
  virtual bool serio_ports(std::vector<DeviceInfo>& out, std::string& error) = 0;
};

// The machine's devices through libudev.
std::unique_ptr<DeviceSource> udev_device_source();

struct SerialPortInfo {
  std::string device;              // /dev/ttyUSB0
  std::vector<std::string> by_id;  // links in /dev/serial/by-id to it
  std::string driver, bus;
  bool usb = false;
  std::string vendor_id, product_id, manufacturer, product, serial, interface;
  int com = 0;                // 1 or 2 when it is the device of COM1 or COM2
  bool access = false;        // this user may open it for reading and writing
  std::string access_advice;  // without access: why, and what would help
};

struct ConnectorPortInfo {
  std::string port;  // serio0
  std::string description, driver;
  std::string raw_device;  // /dev/serio_raw0 while serio_raw is bound
  bool kbd = false;        // the port that "connector" means
  bool access = false;     // this user may take it (write its drvctl)
};

struct PortList {
  std::vector<SerialPortInfo> serial;
  std::vector<ConnectorPortInfo> connector;
};

struct DiscoveryConfig {
  std::string by_id_dir = "/dev/serial/by-id";
  std::string serio_root = "/sys/bus/serio/devices";
  // The devices of COM1 and COM2 and the serio port of the connector, as
  // the download would use them.
  std::string com1, com2, kbd;
};

// Serial ports sorted by device name, connector ports by port name. False,
// with `error`, when the source cannot be read.
bool discover_ports(DeviceSource& source, const DiscoveryConfig& cfg, PortList& out,
                    std::string& error);
