// A keyboard that types, for the tests: a key code list played as the
// presses and releases the PC receives, with the keyboard's delays.
#pragma once
#include <cstdint>
#include <vector>

#include "keymap/verify.h"

struct TypingKeyboard {
  int delay_ms = 0;       // between two codes (record 651)
  int null_delay_ms = 0;  // a null code's pause (record 655)
  int hold_ms = 0;        // how long the operator holds the key after its last code

  // The events of `codes` from `start_ms`; a modifier the list leaves held is
  // released when the operator lets go. Returns the time of the last event.
  int64_t play(const std::vector<uint8_t>& codes, int64_t start_ms,
               std::vector<KeyEvent>* out) const;
};
