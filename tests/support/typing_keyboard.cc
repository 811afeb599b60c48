#include "support/typing_keyboard.h"

#include <algorithm>
#include <array>

#include "keycodes/legends.h"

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
  return out->empty() ? start_ms : std::max(t, out->back().ms);
}
