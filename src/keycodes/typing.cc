#include "keycodes/typing.h"

#include <string_view>

#include "keycodes/legends.h"
#include "platform/charset.h"

namespace {

// The small letter of a capital of the legends (ASCII and Latin-1), else 0.
char32_t small_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return 0;
}

}  // namespace

std::optional<KeyTyping> key_typing(char32_t ch, uint8_t country) {
  std::optional<KeyTyping> best;
  for (int x = 1; x <= keycode::kLast; ++x) {
    // Only character pairs type characters; of the names, only key 45's
    // override "<>" is one.
    const std::string_view legend = legend_of(static_cast<uint8_t>(x), country);
    if (legend.size() != 2) continue;
    char32_t level[2] = {pc::kToUnicode[static_cast<uint8_t>(legend[0])],
                         pc::kToUnicode[static_cast<uint8_t>(legend[1])]};
    if (level[0] == level[1] && small_letter(level[0]) != 0) level[0] = small_letter(level[0]);
    for (int shifted = 0; shifted < 2; ++shifted) {
      if (level[shifted] != ch) continue;
      if (!best || (best->shifted && !shifted)) {
        best = KeyTyping{static_cast<uint8_t>(x), shifted == 1};
      }
    }
  }
  return best;
}
