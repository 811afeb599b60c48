// The download through the PC's keyboard connector.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// Returns 0 when the operator leaves.
int download_setup1(Ctx& ctx, const uint8_t (*file_buf)[kSlotSize], int dl_file_size);
