// The dialog's download through the PC's keyboard connector: the keyboard
// taken from the PC while the program talks to it, and given back before
// every question to the operator; one keyboard after another is loaded with
// the same image.
#pragma once
#include <cstdint>

#include "download/download_state.h"
#include "image/setup_image.h"
#include "platform/console.h"
#include "ui/exit.h"

// Sends records 0 .. count - 1 of `records` into as many keyboards as the
// operator loads. The first call adds the keyboard's give back to `hooks`.
// Returns when the operator cancels or leaves.
void connector_download(Console& con, ExitHooks& hooks, DownloadState& dl,
                        const uint8_t (*records)[kSlotSize], int count);
