// The bar code decoder menu: five options in the option byte (record 645)
// and the header and suffix key code lists (646, 647).
#pragma once
#include <cstdint>

#include "image/setup_image.h"
#include "keycodes/entry.h"
#include "platform/console.h"
#include "ui/dialog.h"

// The menu, until the operator leaves it with Esc or '0'.
void bar_code_menu(const EntryContext& ctx);

// Record 645 as the five option states one under the other from window
// position (x, y), or list record 646 or 647 at (x, y), in the caller's
// attribute.
void show_bar_code_setting(Console& con, const SetupImage& img, unsigned i, uint8_t x, uint8_t y);

// The yes/no dialog of option `i` (1..5).
Choice bar_code_option_dialog(Console& con, SetupImage& img, uint8_t i);

// The state (1 yes, 0 no) of option `item` (1..5) in option byte `b`.
int bar_code_option_state(uint8_t b, int item);
// Option byte `b` with option `item` set to `state`; bits 0..2 untouched.
uint8_t bar_code_set_option(uint8_t b, int item, int state);
