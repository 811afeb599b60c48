// DeviceSource over libudev. It reads sysfs, and the udev database where
// udev runs; without udev the devices are still found, only the links in
// /dev/serial/by-id are missing.
#include <libudev.h>

#include <cerrno>
#include <cstring>

#include "platform/port_discovery.h"

namespace {

// libudev getters return null for a value that is not there, and building a std::string from null
// is undefined; here it becomes an empty string.
std::string text(const char* s) {
  return s ? std::string(s) : std::string();
}

// An attribute that cannot be read adds no key, so callers can tell it from an empty one. A null
// `dev` adds nothing, which leaves `usb` empty for a port that is not on USB.
void copy_attrs(udev_device* dev, std::initializer_list<const char*> names,
                std::map<std::string, std::string>& out) {
  if (!dev) return;
  for (const char* n : names) {
    if (const char* v = udev_device_get_sysattr_value(dev, n)) out[n] = v;
  }
}

// Owns one libudev context for its lifetime. Both listings go through each(), which handles the
// enumeration and the device references; their callbacks just copy what they need into a
// DeviceInfo.
class UdevSource : public DeviceSource {
 public:
  // A failed udev_new leaves null here; each() reports it as an error when a listing is asked for.
  UdevSource() : udev_(udev_new()) {}
  ~UdevSource() override {
    if (udev_) udev_unref(udev_);
  }

  bool ttys(std::vector<DeviceInfo>& out, std::string& error) override {
    return each("tty", error, [&](udev_device* dev) {
      // Parent devices belong to the child they were asked from: they are not unreferenced here
      // and must not be used after `dev` is released.
      udev_device* parent = udev_device_get_parent(dev);
      if (!parent) return;  // a virtual terminal, a pseudo-terminal
      // Newer kernels put the serial core's own port and controller
      // devices between a UART's tty and its hardware.
      while (udev_device* up = udev_device_get_parent(parent)) {
        // From tty over port and controller to a pnp device, this climbs two steps and stops at
        // pnp. A tty whose parent is already the hardware does not climb.
        if (text(udev_device_get_subsystem(parent)) != "serial-base") break;
        parent = up;
      }
      DeviceInfo d;
      d.sysname = text(udev_device_get_sysname(dev));
      d.devnode = text(udev_device_get_devnode(dev));
      d.driver = text(udev_device_get_driver(parent));
      d.bus = text(udev_device_get_subsystem(parent));
      // "type" is read from the tty itself, while driver and bus come from the hardware above it.
      copy_attrs(dev, {"type"}, d.attrs);
      copy_attrs(udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device"),
                 {"idVendor", "idProduct", "manufacturer", "product", "serial"}, d.usb);
      // The interface number sits on the interface, not on the USB device above it, so it takes a
      // second search upwards into the same map.
      copy_attrs(udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface"),
                 {"bInterfaceNumber"}, d.usb);
      out.push_back(std::move(d));
    });
  }

  bool serio_ports(std::vector<DeviceInfo>& out, std::string& error) override {
    return each("serio", error, [&](udev_device* dev) {
      DeviceInfo d;
      d.sysname = text(udev_device_get_sysname(dev));
      d.driver = text(udev_device_get_driver(dev));
      d.bus = "serio";
      copy_attrs(dev, {"description"}, d.attrs);
      raw_nodes(dev, d.raw_nodes);
      out.push_back(std::move(d));
    });
  }

 private:
  // Calls `fn` for every device of `subsystem`.
  template <typename Fn>
  bool each(const char* subsystem, std::string& error, Fn&& fn) {
    if (!udev_) {
      error = std::string("cannot read the devices (libudev): ") + std::strerror(errno);
      return false;
    }
    udev_enumerate* en = udev_enumerate_new(udev_);
    // The order matters: the subsystem filter has to be set before the scan, and the null test
    // keeps the later calls off a missing enumerator.
    if (!en || udev_enumerate_add_match_subsystem(en, subsystem) < 0 ||
        udev_enumerate_scan_devices(en) < 0) {
      error = std::string("cannot list the ") + subsystem + " devices: " + std::strerror(errno);
      if (en) udev_enumerate_unref(en);
      return false;
    }
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
      udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!dev) continue;  // gone since the scan
      // `fn` gets the device on loan: the reference is dropped right after, so it must copy
      // strings and keep no pointer.
      fn(dev);
      udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
    return true;
  }

  // The device nodes of the serio_raw device below a serio port.
  void raw_nodes(udev_device* port, std::vector<std::string>& out) {
    // A separate enumerator, so the one each() is walking is left alone. A failure here just
    // leaves `out` empty, and the port is listed without a raw device.
    udev_enumerate* en = udev_enumerate_new(udev_);
    if (!en) return;
    if (udev_enumerate_add_match_parent(en, port) >= 0 &&
        udev_enumerate_add_match_subsystem(en, "misc") >= 0 &&
        udev_enumerate_scan_devices(en) >= 0) {
      udev_list_entry* entry;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!dev) continue;
        const std::string node = text(udev_device_get_devnode(dev));
        // Also drops a device without a node, whose empty text cannot contain the name.
        if (node.find("serio_raw") != std::string::npos) out.push_back(node);
        udev_device_unref(dev);
      }
    }
    udev_enumerate_unref(en);
  }

  udev* udev_;
};

}  // namespace

std::unique_ptr<DeviceSource> udev_device_source() {
  return std::make_unique<UdevSource>();
}
