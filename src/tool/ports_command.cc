// ports [--json]: the serial ports and keyboard connector ports of this
// machine, with the names the download takes.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/ps2_port.h"
#include "platform/serial.h"
#include "tool/cli.h"
#include "tool/ports.h"

namespace tool {
namespace {

// Empty parts are left out together with their separator, so callers can pass "" for a fact that
// is absent: "COM1", "" and "driver serial" joined by ", " give "COM1, driver serial". When all
// parts are empty the result is empty, which ports_text uses to drop the column gap.
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The ids are written unconditionally, the other facts when present. Interface "00" is treated
// like no interface and not shown, so only a port on another interface carries that detail.
std::string usb_text(const SerialPortInfo& p) {
  std::string s = "USB " + p.vendor_id + ":" + p.product_id;
  const std::string name = join({p.manufacturer, p.product}, " ");
  if (!name.empty()) s += " " + name;
  if (!p.serial.empty()) s += ", serial " + p.serial;
  if (!p.interface.empty() && p.interface != "00") s += ", interface " + p.interface;
  return s;
}

// A default-constructed json value is null, so a script can tell an absent value from a text.
nlohmann::json or_null(const std::string& s) {
  return s.empty() ? nlohmann::json() : nlohmann::json(s);
}

int run_ports(ToolIo& io, bool json) {
  PortList ports;
  std::string error;
  // On failure nothing has been written to standard output yet, so a script reading it gets no
  // partial list.
  if (!machine_ports(ports, error)) {
    io.err << error << "\n";
    return kStatusBad;
  }
  io.out << (json ? ports_json(ports) : ports_text(ports));
  io.out.flush();
  // The flush comes first because a buffered write may fail only then; the state of the stream
  // then decides the status.
  return io.out ? kStatusOk : kStatusBad;
}

}  // namespace

bool machine_ports(PortList& out, std::string& error) {
  DiscoveryConfig cfg;
  cfg.com1 = com_device(1);
  cfg.com2 = com_device(2);
  Ps2Target kbd;
  // A connector that cannot be resolved, or that resolves to a device, leaves cfg.kbd unset and
  // does not stop the discovery. Clearing error afterwards keeps a message of this step from
  // passing for one of discover_ports.
  if (ps2_target(Ps2PortConfig{}, kbd, error) && !kbd.device) cfg.kbd = kbd.name;
  error.clear();
  return discover_ports(*udev_device_source(), cfg, out, error);
}

std::string ports_text(const PortList& ports) {
  if (ports.serial.empty() && ports.connector.empty()) {
    return "No serial ports and no keyboard connector ports found.\n";
  }
  std::string out = ports.serial.empty() ? "Serial ports: none\n" : "Serial ports:\n";
  for (const auto& p : ports.serial) {
    // A com of 0 means that the port has no COM name. The access part appears only when access is
    // missing, with the advice in parentheses if there is any.
    const std::string what =
        join({p.com ? "COM" + std::to_string(p.com) : "", p.usb ? usb_text(p) : "",
              p.driver.empty() ? "" : "driver " + p.driver,
              p.access                  ? ""
              : p.access_advice.empty() ? "no permission"
                                        : "no permission (" + p.access_advice + ")"},
             ", ");
    out += "  " + p.device + (what.empty() ? "" : "  " + what) + "\n";
    for (const auto& link : p.by_id) out += "    " + link + "\n";
  }
  out +=
      ports.connector.empty() ? "Keyboard connector ports: none\n" : "Keyboard connector ports:\n";
  for (const auto& p : ports.connector) {
    const std::string what = join({p.kbd ? "connector" : "", p.description,
                                   p.driver.empty() ? "no driver" : "driver " + p.driver,
                                   p.raw_device, p.access ? "" : "taking it needs root"},
                                  ", ");
    out += "  " + p.port + "  " + what + "\n";
  }
  return out;
}

std::string ports_json(const PortList& ports) {
  // Both start as explicit arrays so that a machine without ports gives [] and not null.
  nlohmann::json serial = nlohmann::json::array(), connector = nlohmann::json::array();
  for (const auto& p : ports.serial) {
    // Stays null for a port that is not on USB.
    nlohmann::json usb;
    if (p.usb) {
      usb = {{"vendor_id", or_null(p.vendor_id)},
             {"product_id", or_null(p.product_id)},
             {"manufacturer", or_null(p.manufacturer)},
             {"product", or_null(p.product)},
             {"serial", or_null(p.serial)},
             {"interface", or_null(p.interface)}};
    }
    serial.push_back({{"device", p.device},
                      {"by_id", p.by_id},
                      {"driver", or_null(p.driver)},
                      {"bus", or_null(p.bus)},
                      {"usb", usb},
                      {"com", p.com ? nlohmann::json(p.com) : nlohmann::json()},
                      {"access", p.access},
                      {"access_advice", or_null(p.access_advice)}});
  }
  for (const auto& p : ports.connector) {
    connector.push_back({{"port", p.port},
                         {"description", or_null(p.description)},
                         {"driver", or_null(p.driver)},
                         {"raw_device", or_null(p.raw_device)},
                         {"kbd", p.kbd},
                         {"access", p.access}});
  }
  const nlohmann::json j = {{"serial", serial}, {"connector", connector}};
  return j.dump(2) + "\n";
}

void add_ports_command(CLI::App& app, ToolIo& io, int& status) {
  // The flag's storage is shared because parsing writes to it and the callback reads it after this
  // function has returned; the callback's copy keeps it alive. io and status are held by reference
  // and must outlive the parsing.
  auto json = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand(
      "ports",
      "List the serial ports and keyboard connector ports a keyboard can be on, with their "
      "/dev/serial/by-id names and USB details.");
  sub->add_flag("--json", *json, "the list as JSON on standard output");
  sub->callback([&io, &status, json] { status = run_ports(io, *json); });
}

}  // namespace tool
