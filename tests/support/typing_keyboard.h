// A keyboard that types, for the tests: a key code list played as the
// presses and releases the PC receives, with the keyboard's delays.
#pragma once
#include <cstdint>
#include <string>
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

// A key number's set-1 make code, | 0x80 for one with the E0 prefix (the
// key numbering QEMU's input events use); 0 for a key without one.
int scan_number_of_key(uint8_t key);
// The Linux key code of a key number; 0 for none.
int linux_keycode_of_key(uint8_t key);
// What a kitty terminal sends for the event; empty for a key it cannot send.
std::string kitty_bytes(const KeyEvent& e);
