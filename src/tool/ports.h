// ports: the ports a keyboard can be on, for people and for scripts.
#pragma once
#include <string>

#include "platform/port_discovery.h"

namespace tool {

// The ports of this machine, with the names the download takes (COM1,
// COM2, the connector's serio port). False, with `error`, when the device
// manager cannot be read.
bool machine_ports(PortList& out, std::string& error);
// One line per port (and one per /dev/serial/by-id name), or one line that
// says there is none.
std::string ports_text(const PortList& ports);
// {"serial": [...], "connector": [...]}, one object per port; absent values
// are null.
std::string ports_json(const PortList& ports);

}  // namespace tool
