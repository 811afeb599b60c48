// One whole transfer through the keyboard connector, without a screen: the
// keyboard taken, the enter-setup byte, the record frames in record order,
// the end frame, the keyboard given back. The download dialog and the
// unattended download both run it.
#pragma once
#include <cstdint>

#include "download/connector_exchange.h"
#include "download/transfer.h"
#include "image/setup_image.h"

// Sends records 0 .. count - 1 of `records` into the keyboard on `port`.
// The rules:
// - the keyboard is taken before every enter-setup step (Phase::kOpen) and
//   given back before every retry and on every way out, so that the PC has
//   its keyboard whenever the operator is asked;
// - the enter-setup byte must be accepted;
// - a record that is not accepted ends the attempt, unless it is one of the
//   last two and the keyboard refused it or did not answer: then the records
//   end there and the end frame follows, as after a complete set (a failure
//   at the last but one leaves the last unsent), and the step is told in
//   the result's passed_over;
// - a device that fails (the keyboard went away) ends the attempt wherever
//   it happens, the last two records and the end frame included;
// - otherwise the end frame's answer does not change the outcome: it is
//   told in the result (a stop during it too);
// - port.stop is asked before every frame and every byte and within every
//   wait; a stop fails the step it comes in, whichever record that is.
TransferResult connector_transfer(ConnectorPort& port, const uint8_t (*records)[kSlotSize],
                                  int count, const TransferHooks& hooks = {});
