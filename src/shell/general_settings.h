// The delay time dialog of the main menu (record 651).
#pragma once
#include "core/ctx.h"
#include "ui/dialog.h"

Choice setup_delay_time(Ctx& ctx);
