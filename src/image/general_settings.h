// The delay time and Null Code delay dialogs (records 651 and 655).
#pragma once
#include "core/ctx.h"

// Each returns 27 when cancelled, else 1.
int setup_delay_time(Ctx& ctx);
int setup_extra_delay(Ctx& ctx);
