/*
 * Turns the raw tty and serio descriptions of a DeviceSource into two sorted lists of ports. Both
 * device lists are read before anything is built, so a source that fails leaves the result empty.
 * Serial devices are then matched by resolved path against the by-id links and the two COM
 * settings, so different names for one node still meet. Access is probed without opening a port.
 */
#include "platform/port_discovery.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/serial.h"

namespace {

// The file a path names after all links, or the path itself when it cannot
// be resolved.
std::string resolved(const std::string& path) {
  if (path.empty()) return path;
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Every link of `dir` by the file it resolves to.
std::multimap<std::string, std::string> links_in(const std::string& dir) {
  // A multimap, because several links may lead to the same device. A directory that cannot be
  // opened gives an empty map, so ports are still listed, just without stable names.
  std::multimap<std::string, std::string> links;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return links;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    links.emplace(resolved(path), path);
  }
  ::closedir(d);
  return links;
}

std::string value_of(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// Natural order, so that ttyS2 comes before ttyS10.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const unsigned long x = std::strtoul(a.substr(i, ie - i).c_str(), nullptr, 10);
      const unsigned long y = std::strtoul(b.substr(j, je - j).c_str(), nullptr, 10);
      // For ttyS2 and ttyS10 the shared "ttyS" is passed one character at a time, then 2 < 10
      // decides. Equal values, such as 2 and 02, step over both digit runs and the comparison goes
      // on behind them.
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name is used up: the one with less left comes first, so ttyS sorts before ttyS0.
  return a.size() - i < b.size() - j;
}

}  // namespace

bool discover_ports(DeviceSource& source, const DiscoveryConfig& cfg, PortList& out,
                    std::string& error) {
  out = {};
  std::vector<DeviceInfo> ttys, serios;
  if (!source.ttys(ttys, error) || !source.serio_ports(serios, error)) return false;

  const auto by_id = links_in(cfg.by_id_dir);
  const std::string com1 = resolved(cfg.com1), com2 = resolved(cfg.com2);
  for (const DeviceInfo& d : ttys) {
    // The 8250 driver keeps ports for UARTs that are not there (type 0).
    const auto type = d.attrs.find("type");
    // A tty without a type attribute is kept; only an explicit 0 drops it.
    if (type != d.attrs.end() && type->second == "0") continue;
    if (d.devnode.empty()) continue;
    SerialPortInfo p;
    p.device = d.devnode;
    const std::string node = resolved(d.devnode);
    const auto [from, to] = by_id.equal_range(node);
    for (auto it = from; it != to; ++it) p.by_id.push_back(it->second);
    // readdir promises no order, so sorting keeps the list the same from run to run.
    std::sort(p.by_id.begin(), p.by_id.end());
    p.driver = d.driver;
    p.bus = d.bus;
    p.usb = !d.usb.empty();
    p.vendor_id = value_of(d.usb, "idVendor");
    p.product_id = value_of(d.usb, "idProduct");
    p.manufacturer = value_of(d.usb, "manufacturer");
    p.product = value_of(d.usb, "product");
    p.serial = value_of(d.usb, "serial");
    p.interface = value_of(d.usb, "bInterfaceNumber");
    // An unset COM path stays empty through resolved and matches no node. If both settings name
    // one device, it counts as COM1.
    p.com = node == com1 ? 1 : node == com2 ? 2 : 0;
    p.access = ::access(d.devnode.c_str(), R_OK | W_OK) == 0;
    if (!p.access) p.access_advice = permission_advice_for(d.devnode);
    out.serial.push_back(std::move(p));
  }
  std::sort(out.serial.begin(), out.serial.end(),
            [](const auto& a, const auto& b) { return natural_less(a.device, b.device); });

  for (const DeviceInfo& d : serios) {
    ConnectorPortInfo p;
    p.port = d.sysname;
    p.description = value_of(d.attrs, "description");
    p.driver = d.driver;
    if (!d.raw_nodes.empty()) p.raw_device = d.raw_nodes.front();
    p.kbd = d.sysname == cfg.kbd;
    // access checks with the real user id, not the effective one.
    p.access = ::access((cfg.serio_root + "/" + d.sysname + "/drvctl").c_str(), W_OK) == 0;
    out.connector.push_back(std::move(p));
  }
  std::sort(out.connector.begin(), out.connector.end(),
            [](const auto& a, const auto& b) { return natural_less(a.port, b.port); });
  return true;
}
