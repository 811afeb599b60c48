/*
 * Plays a code list as timed presses and releases, and turns a single event into terminal bytes by
 * going from key number to scan number to Linux key code, each found by searching the opposite
 * mapping.
 */
#include "support/typing_keyboard.h"

#include <algorithm>
#include <array>

#include "keycodes/capture.h"
#include "keycodes/legends.h"
#include "platform/scan_kitty.h"
#include "platform/scan_set1.h"

int64_t TypingKeyboard::play(const std::vector<uint8_t>& codes, int64_t start_ms,
                             std::vector<KeyEvent>* out) const {
  std::array<bool, 256> held{};
  int64_t t = start_ms;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint8_t x = codes[i];
    if (i > 0) t += delay_ms;
    if (x == keycode::kNull) {
      t += null_delay_ms;
    } else if (keycode::is_shift(x) || keycode::is_ctrl(x) || keycode::is_alt(x)) {
      // A modifier code toggles: Shift, A, Shift gives four events, with A's press and release
      // inside Shift's.
      out->push_back({t, x, !held[x]});
      held[x] = !held[x];
    } else {
      out->push_back({t, x, true});
      out->push_back({t + 1, x, false});
    }
  }
  t += hold_ms;
  for (int x = 0; x < 256; ++x) {
    if (held[x]) out->push_back({++t, static_cast<uint8_t>(x), false});
  }
  // With hold_ms 0 and nothing held, a final key's release at t + 1 lies after t.
  return out->empty() ? start_ms : std::max(t, out->back().ms);
}

int scan_number_of_key(uint8_t key) {
  for (int i = 1; i < 256; ++i) {
    // Key 0 must not match table entries whose low byte is zero.
    if (key != 0 && (key_word_of_scan[i] & 0xFF) == key) return i;
  }
  return 0;
}

int linux_keycode_of_key(uint8_t key) {
  const int scan = scan_number_of_key(key);
  for (int kc = 1; scan != 0 && kc < 256; ++kc) {
    const set1::Code c = set1::from_linux(kc);
    // Make 0x1D with E0 compares as 0x9D; the lowest matching key code wins.
    if (c.make != 0 && (c.make | (c.e0 ? 0x80 : 0)) == scan) return kc;
  }
  return 0;
}

std::string kitty_bytes(const KeyEvent& e) {
  return kitty_key_event(linux_keycode_of_key(e.key), e.press);
}
