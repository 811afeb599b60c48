// The field-entry routines every dialog shares.
#pragma once
#include <cstdint>

#include "platform/console.h"

// Outcomes of a number field besides a value 0..255.
inline constexpr int kFieldEmpty = -1;      // Enter with no digit
inline constexpr int kFieldCancelled = -2;  // Esc

// Edits the 16-byte `filename` in a 12-column field at (x, y) of the current
// window. 0: `filename` holds the accepted name; 13: Enter on an empty field;
// 27: cancelled. `filename` is unchanged unless the result is 0.
int get_filename(Console& con, char* filename, int x, int y);

// One or two hex digits at the cursor: a value, kFieldEmpty or kFieldCancelled.
// The field is blank again when it returns.
int get_hex_number(Console& con);

// Up to k decimal digits at the cursor: a value 0..255, kFieldEmpty or
// kFieldCancelled. Values above 255 beep and the field starts over.
int get_decimal_number(Console& con, int k);

// As get_decimal_number, but first shows `value` in yellow on brown, which
// Enter as the first key accepts.
int get_decimal_number_1(Console& con, int k, int value);
