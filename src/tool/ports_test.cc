/*
 * Checks the text and JSON forms of a port list against a fixed sample, and the ports command
 * against the machine the test runs on. The sample pairs a built-in port without access with a USB
 * port that has it, plus one connector port, so both the filled and the absent form of most fields
 * appear. The command test can't know which ports exist, so it checks only the status, the shape
 * of the JSON and that the text agrees with it.
 */
#include "tool/ports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tool_test_run.h"

namespace tool {
namespace {

PortList some_ports() {
  PortList ports;
  SerialPortInfo usb;
  usb.device = "/dev/ttyUSB0";
  usb.by_id = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0"};
  usb.driver = "ftdi_sio";
  usb.bus = "usb-serial";
  usb.usb = true;
  usb.vendor_id = "0403";
  usb.product_id = "6001";
  usb.manufacturer = "FTDI";
  usb.product = "FT232R USB UART";
  usb.serial = "A10KZ3FX";
  usb.interface = "00";
  usb.com = 2;
  usb.access = true;
  SerialPortInfo uart;
  uart.device = "/dev/ttyS0";
  uart.driver = "serial";
  uart.access_advice =
      "the device is root:dialout 0660 and you are not in group dialout: sudo usermod -aG "
      "dialout anna, then log out and in";
  uart.bus = "pnp";
  uart.com = 1;
  // The order here is the order expected in both outputs: neither form sorts the ports.
  ports.serial = {uart, usb};
  ConnectorPortInfo kbd;
  kbd.port = "serio0";
  kbd.description = "i8042 KBD port";
  kbd.driver = "serio_raw";
  kbd.raw_device = "/dev/serio_raw0";
  kbd.kbd = true;
  kbd.access = true;
  ports.connector = {kbd};
  return ports;
}

TEST(Ports, TextNamesEachPortWithItsByIdNameAndWhatItIs) {
  // The USB port's line also shows what is left out: interface "00" and, because access is
  // granted, any word on permission.
  EXPECT_EQ(
      ports_text(some_ports()),
      "Serial ports:\n"
      "  /dev/ttyS0  COM1, driver serial, no permission (the device is root:dialout 0660 and you "
      "are not in group dialout: sudo usermod -aG dialout anna, then log out and in)\n"
      "  /dev/ttyUSB0  COM2, USB 0403:6001 FTDI FT232R USB UART, serial A10KZ3FX, driver "
      "ftdi_sio\n"
      "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0\n"
      "Keyboard connector ports:\n"
      "  serio0  connector, i8042 KBD port, driver serio_raw, /dev/serio_raw0\n");
  // One empty group still gets its "none" line; only when both are empty does a single sentence
  // replace the headings.
  PortList serial_only = some_ports();
  serial_only.connector.clear();
  EXPECT_NE(ports_text(serial_only).find("Keyboard connector ports: none\n"), std::string::npos);
  EXPECT_EQ(ports_text(PortList{}), "No serial ports and no keyboard connector ports found.\n");
}

TEST(Ports, JsonHasEveryFieldAndNullsForWhatIsNotKnown) {
  const auto j = nlohmann::json::parse(ports_json(some_ports()));
  ASSERT_EQ(j["serial"].size(), 2u);
  const auto& uart = j["serial"][0];
  EXPECT_EQ(uart["device"], "/dev/ttyS0");
  // A list without entries is an empty array, while a missing USB description is null.
  EXPECT_TRUE(uart["by_id"].is_array() && uart["by_id"].empty());
  EXPECT_TRUE(uart["usb"].is_null());
  EXPECT_EQ(uart["com"], 1);
  EXPECT_EQ(uart["access"], false);
  // rfind with position 0 can match only at the start, so this is a test for the beginning of the
  // advice.
  EXPECT_EQ(uart["access_advice"].get<std::string>().rfind("the device is root:dialout 0660", 0),
            0u);
  const auto& usb = j["serial"][1];
  EXPECT_EQ(usb["by_id"][0], "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0");
  EXPECT_EQ(usb["usb"]["vendor_id"], "0403");
  EXPECT_EQ(usb["usb"]["product_id"], "6001");
  EXPECT_EQ(usb["usb"]["serial"], "A10KZ3FX");
  EXPECT_EQ(usb["driver"], "ftdi_sio");
  const auto& kbd = j["connector"][0];
  EXPECT_EQ(kbd["port"], "serio0");
  EXPECT_EQ(kbd["raw_device"], "/dev/serio_raw0");
  EXPECT_EQ(kbd["kbd"], true);

  const auto none = nlohmann::json::parse(ports_json(PortList{}));
  EXPECT_TRUE(none["serial"].is_array() && none["serial"].empty());
  EXPECT_TRUE(none["connector"].is_array() && none["connector"].empty());
}

// This machine's ports, whatever they are: status 0, and the JSON parses.
TEST(Ports, CommandOnThisMachine) {
  const Result text = run({"ports"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_FALSE(text.out.empty());
  const Result json = run({"ports", "--json"});
  // Stops here on failure, because parsing empty output would throw.
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j["serial"].is_array());
  EXPECT_TRUE(j["connector"].is_array());
  // The two runs look for ports separately, so this comparison expects the set of ports to stay
  // the same between them.
  if (j["serial"].empty() && j["connector"].empty()) {
    EXPECT_EQ(text.out, "No serial ports and no keyboard connector ports found.\n");
  }
}

}  // namespace
}  // namespace tool
