// The field-entry routines every dialog shares.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/console.h"

class Picture;

// Outcomes of a number field besides a value 0..255.
inline constexpr int kFieldEmpty = -1;      // Enter with no digit
inline constexpr int kFieldCancelled = -2;  // Esc

// How a file name field was left.
enum class NameEntry {
  kAccepted,   // Enter: the name holds what was accepted
  kEmpty,      // Enter on an empty field
  kCancelled,  // Esc, or Backspace with no name to edit
};

// Edits the 16-byte `filename` in a 12-column field at (x, y) of the current
// window. `filename` is unchanged unless the result is kAccepted. A default
// that is not `editable` (it stands for a longer name) is kept whole by
// Enter or replaced: Backspace blanks the field.
NameEntry edit_file_name(Console& con, char* filename, int x, int y, bool editable = true);

// One or two hex digits at the cursor: a value, kFieldEmpty or kFieldCancelled.
// The field is blank again when it returns.
int read_hex_number(Console& con);

// Up to k decimal digits at the cursor: a value 0..255, kFieldEmpty or
// kFieldCancelled. Values above 255 beep and the field starts over.
int read_decimal_number(Console& con, int k);

// As read_decimal_number, but first shows `value` in yellow on brown, which
// Enter as the first key accepts.
int edit_decimal_number(Console& con, int k, int value);

// A delay setting's box: `box` drawn at (10, 5)..(68, 25) in black on light
// grey, and a field of up to three digits at (x, y) of its window that shows
// `value` first. The value taken (`value` again when the field is left
// empty), or nothing on Esc.
std::optional<uint8_t> delay_box(Console& con, const Picture& box, int x, int y, uint8_t value);
