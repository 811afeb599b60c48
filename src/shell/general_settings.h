// The delay time dialog of the main menu (record 651).
#pragma once
#include "image/setup_image.h"
#include "platform/console.h"
#include "ui/dialog.h"

Choice delay_time_dialog(Console& con, SetupImage& img);
