// The field-entry routines every dialog shares.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/console.h"

class Picture;

// How a number field was left: with a value 0..255, or without one.
struct NumberEntry {
  enum class Kind : uint8_t {
    kValue,      // Enter after digits: `value`
    kEmpty,      // Enter with no digit
    kCancelled,  // Esc
  };
  Kind kind = Kind::kValue;
  uint8_t value = 0;
  bool operator==(const NumberEntry&) const = default;
};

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

// One or two hex digits at the cursor. The field is blank again when it
// returns.
NumberEntry read_hex_number(Console& con);

// Up to `max_digits` decimal digits at the cursor. Values above 255 beep and
// the field starts over.
NumberEntry read_decimal_number(Console& con, int max_digits);

// As read_decimal_number, but first shows `value` in yellow on brown, which
// Enter as the first key accepts.
NumberEntry edit_decimal_number(Console& con, int max_digits, uint8_t value);

// A delay setting's box: `box` drawn at (10, 5)..(68, 25) in black on light
// grey, and a field of up to three digits at (x, y) of its window that shows
// `value` first. The value taken (`value` again when the field is left
// empty), or nothing on Esc.
std::optional<uint8_t> delay_box(Console& con, const Picture& box, int x, int y, uint8_t value);
