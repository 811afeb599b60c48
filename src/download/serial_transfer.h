// One whole transfer on a serial line, without a screen: the enter-setup
// command, the record frames in record order, the end frame. The download
// dialog and the unattended download of many ports both run it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "download/serial_exchange.h"
#include "download/transfer.h"
#include "image/setup_image.h"

// The two bytes of the serial enter-setup command, sent raw.
inline constexpr uint8_t kSerialEnterSetup[2] = {0x00, 0x00};

// Gives the line to use, opened (again) when it is not open or went away;
// null with the reason in `error` when it cannot be.
using SerialOpen = std::function<SerialLine*(std::string& error)>;

// Sends records 0 .. count - 1 of `records` on the line `open` gives.
// The rules:
// - the line is made usable before every enter-setup step (Phase::kOpen),
//   and what arrived before it is dropped (a late reply of a failed attempt
//   included): a new transfer starts;
// - the enter-setup step fails only on an error reply, a port error or a
//   stop; a keyboard that does not answer it still takes the records, but
//   only after its late reply has been waited for (and judged, if it comes),
//   so that it is never taken for record 0's;
// - a record that is not accepted, however it failed, ends the attempt; so
//   does a stray reply before any frame;
// - the end frame's answer does not change the outcome (it is told in the
//   result; a stop during it too, and a late reply is waited for as above),
//   but a line that fails during it, or a reply that comes after it (the
//   replies were out of step), ends the attempt like a record.
// Every exchange runs on `session` (bounds, clock, stop check, reply state).
// A port error of a line that went away is marked gone, with its path.
TransferResult serial_transfer(const SerialOpen& open, SerialSession& session,
                               const uint8_t (*records)[kSlotSize], int count,
                               const TransferHooks& hooks = {});

// The failure of a step whose device went away, as one line:
// "/dev/ttyUSB0: the device went away at record 212 (the line was hung up)".
// `where` names the step ("at record 212"); the line's `reason` is given
// without the device in front of it.
std::string went_away_text(const std::string& device, const std::string& where,
                           const std::string& reason);
