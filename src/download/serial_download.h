// The dialog's serial download: the transfer on the COM port in use with
// its progress in the status window, the error prompt after a failure, and
// the end of the program after success.
#pragma once
#include <cstdint>

#include "download/download_state.h"
#include "image/setup_image.h"
#include "platform/console.h"
#include "ui/exit.h"

// Sends records 0 .. count - 1 of `records` on the port in use (opened
// again when it went away). A key on the PC keyboard ends a wait for a
// reply at once and answers the prompt that follows. Returns when the
// operator cancels; a successful download ends the program with status 0
// (unless dl.may_end keeps it running; then it returns).
void serial_download(Console& con, ExitHooks& hooks, DownloadState& dl,
                     const uint8_t (*records)[kSlotSize], int count);
