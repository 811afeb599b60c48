// Port discovery over made-up devices: a fake device source and a scratch
// /dev with its /dev/serial/by-id links.
#include "platform/port_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Hands out the lists a test has filled in. A non-empty `fail` makes the tty read fail with that
// text, while the serio read always succeeds.
struct FakeDevices : DeviceSource {
  bool ttys(std::vector<DeviceInfo>& out, std::string& error) override {
    out = tty_list;
    // Written on success too, where it is empty; discover() relies on that when it expects no
    // error text.
    error = fail;
    return fail.empty();
  }
  bool serio_ports(std::vector<DeviceInfo>& out, std::string&) override {
    out = serio_list;
    return true;
  }
  std::vector<DeviceInfo> tty_list, serio_list;
  std::string fail;
};

// Builds a scratch device tree for each test and points the configuration at it, so that path
// resolving and access checks run on real files without the machine's own devices.
class PortDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(sys);
    cfg.by_id_dir = dev + "/serial/by-id";
    cfg.serio_root = sys;
    cfg.kbd = "serio0";
  }
  // A tty device with its node in the scratch /dev.
  DeviceInfo tty(const std::string& name, const std::string& driver, const std::string& bus) {
    // An empty regular file stands in for the device node: realpath and access need something that
    // exists, not a real tty.
    std::ofstream(dev + "/" + name).flush();
    DeviceInfo d;
    d.sysname = name;
    d.devnode = dev + "/" + name;
    d.driver = driver;
    d.bus = bus;
    return d;
  }
  void by_id(const std::string& link, const std::string& target) {
    // The link text is relative to the link's own directory, so "../../ttyUSB0" in
    // dev/serial/by-id leads to dev/ttyUSB0.
    fs::create_symlink("../../" + target, dev + "/serial/by-id/" + link);
  }
  PortList discover() {
    PortList ports;
    std::string error;
    EXPECT_TRUE(discover_ports(devices, cfg, ports, error)) << error;
    EXPECT_EQ(error, "");
    return ports;
  }

  // Must stay declared before `dev` and `sys`: members are initialised in declaration order, and
  // both are built from its path.
  ScratchDir dir;
  std::string dev = dir.path() + "/dev";
  std::string sys = dir.path() + "/sys/bus/serio/devices";
  FakeDevices devices;
  DiscoveryConfig cfg;
};

TEST_F(PortDiscovery, UsbAdapterWithItsByIdNameAndUsbDetails) {
  DeviceInfo usb = tty("ttyUSB0", "ftdi_sio", "usb-serial");
  usb.usb = {{"idVendor", "0403"},           {"idProduct", "6001"},  {"manufacturer", "FTDI"},
             {"product", "FT232R USB UART"}, {"serial", "A10KZ3FX"}, {"bInterfaceNumber", "00"}};
  devices.tty_list = {usb};
  const std::string link = "usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0";
  by_id(link, "ttyUSB0");

  const PortList ports = discover();
  ASSERT_EQ(ports.serial.size(), 1u);
  const SerialPortInfo& p = ports.serial[0];
  EXPECT_EQ(p.device, dev + "/ttyUSB0");
  // The link is reported by its own path, not by the node it resolves to.
  EXPECT_EQ(p.by_id, std::vector<std::string>{dev + "/serial/by-id/" + link});
  EXPECT_TRUE(p.usb);
  EXPECT_EQ(p.vendor_id, "0403");
  EXPECT_EQ(p.product_id, "6001");
  EXPECT_EQ(p.manufacturer, "FTDI");
  EXPECT_EQ(p.product, "FT232R USB UART");
  EXPECT_EQ(p.serial, "A10KZ3FX");
  EXPECT_EQ(p.interface, "00");
  EXPECT_EQ(p.driver, "ftdi_sio");
  EXPECT_EQ(p.com, 0);
  // True because tty() created the node as the user who runs the test.
  EXPECT_TRUE(p.access);
}

TEST_F(PortDiscovery, UartsThatAreNotThereAreLeftOutAndPortsSortNaturally) {
  DeviceInfo s0 = tty("ttyS0", "serial", "pnp"), s1 = tty("ttyS1", "serial8250", "platform");
  s0.attrs["type"] = "4";
  s1.attrs["type"] = "0";  // no UART at this address
  // Listed out of order on purpose, so that the expected order can come from the sort alone.
  devices.tty_list = {tty("ttyUSB10", "pl2303", "usb-serial"), s1, tty("ttyACM0", "cdc_acm", "usb"),
                      tty("ttyUSB2", "ch341", "usb-serial"), s0};
  std::vector<std::string> names;
  // The loop's range reference keeps the returned PortList alive, since it binds to a member of
  // that temporary.
  for (const auto& p : discover().serial) names.push_back(fs::path(p.device).filename());
  // ttyS1 is gone for its type 0. 'A' < 'S' < 'U' orders the families, and 2 < 10 puts ttyUSB2
  // before ttyUSB10.
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
}

TEST_F(PortDiscovery, ComDevicesAreMarkedAlsoWhenNamedThroughALink) {
  DeviceInfo s0 = tty("ttyS0", "serial", "pnp");
  devices.tty_list = {s0, tty("ttyUSB0", "ftdi_sio", "usb-serial"), tty("ttyUSB1", "ftdi_sio", "")};
  by_id("usb-FTDI_X-if00-port0", "ttyUSB0");
  cfg.com1 = dev + "/ttyS0";
  // COM2 is set to the link, the device reports its plain node; both resolve to dev/ttyUSB0, which
  // is what is compared.
  cfg.com2 = dev + "/serial/by-id/usb-FTDI_X-if00-port0";
  const PortList ports = discover();
  ASSERT_EQ(ports.serial.size(), 3u);
  // The indexes rely on the sorted order: ttyS0, ttyUSB0, ttyUSB1.
  EXPECT_EQ(ports.serial[0].com, 1);
  EXPECT_EQ(ports.serial[1].com, 2);
  EXPECT_EQ(ports.serial[2].com, 0);
}

TEST_F(PortDiscovery, WithoutUdevLinksAndWithAMissingNodeThePortsStillShow) {
  fs::remove_all(dev + "/serial");
  DeviceInfo gone = tty("ttyUSB0", "ftdi_sio", "usb-serial");
  // With the node removed, realpath fails and the device path is used as it stands; access fails
  // too, yet the port must still be listed.
  fs::remove(gone.devnode);
  devices.tty_list = {gone};
  const PortList ports = discover();
  ASSERT_EQ(ports.serial.size(), 1u);
  EXPECT_TRUE(ports.serial[0].by_id.empty());
  EXPECT_FALSE(ports.serial[0].access);
}

TEST_F(PortDiscovery, ConnectorPortsWithDriverRawDeviceAndTheDefaultPort) {
  // Fields in order: sysname, devnode, driver, bus, attrs, usb, raw_nodes. The empty devnode does
  // not drop a serio port, as it would a tty.
  DeviceInfo kbd{"serio0", "", "atkbd", "serio", {{"description", "i8042 KBD port"}}, {}, {}};
  DeviceInfo aux{
      "serio1",           "", "serio_raw", "serio", {{"description", "i8042 AUX port"}}, {},
      {"/dev/serio_raw0"}};
  // Given in reverse, so serio0 coming first below shows that connector ports are sorted.
  devices.serio_list = {aux, kbd};
  fs::create_directories(sys + "/serio0");
  std::ofstream(sys + "/serio0/drvctl").flush();  // serio1 has none: it cannot be taken

  const PortList ports = discover();
  EXPECT_TRUE(ports.serial.empty());
  ASSERT_EQ(ports.connector.size(), 2u);
  const ConnectorPortInfo &a = ports.connector[0], &b = ports.connector[1];
  EXPECT_EQ(a.port, "serio0");
  EXPECT_EQ(a.description, "i8042 KBD port");
  EXPECT_EQ(a.driver, "atkbd");
  EXPECT_EQ(a.raw_device, "");
  // Set by the name match with cfg.kbd, which SetUp made serio0; the driver and description play
  // no part.
  EXPECT_TRUE(a.kbd);
  EXPECT_TRUE(a.access);
  EXPECT_EQ(b.port, "serio1");
  EXPECT_EQ(b.driver, "serio_raw");
  EXPECT_EQ(b.raw_device, "/dev/serio_raw0");
  EXPECT_FALSE(b.kbd);
  EXPECT_FALSE(b.access);
}

TEST_F(PortDiscovery, ASourceThatCannotBeReadIsAnError) {
  devices.fail = "cannot list the tty devices: Permission denied";
  PortList ports;
  std::string error;
  EXPECT_FALSE(discover_ports(devices, cfg, ports, error));
  // The source's text must arrive unchanged, with nothing put before or after it.
  EXPECT_EQ(error, devices.fail);
}

// The real device manager: whatever this machine has (in a container often
// nothing), it is read without an error.
TEST(PortDiscoveryUdev, ReadsThisMachine) {
  auto source = udev_device_source();
  PortList ports;
  std::string error;
  // Checks success only, not the ports found, as those differ from machine to machine. The default
  // configuration names no COM device or connector port.
  EXPECT_TRUE(discover_ports(*source, DiscoveryConfig{}, ports, error)) << error;
}

}  // namespace
