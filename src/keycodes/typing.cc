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

// How good a key is for typing a character: lower is better.
int rank(bool dead, bool shifted) {
  return (dead ? 2 : 0) + (shifted ? 1 : 0);
}

}  // namespace

std::optional<char32_t> dead_key_accent(uint8_t key, bool shifted, uint8_t country) {
  for (const DeadKey& d : kDeadKeys) {
    if (d.country == country && d.key == key && d.shifted == shifted) return d.accent;
  }
  return std::nullopt;
}

std::optional<KeyTyping> key_typing(char32_t ch, uint8_t country) {
  std::optional<KeyTyping> best;
  int best_rank = 0;
  for (int x = 1; x <= keycode::kLast; ++x) {
    // Only character pairs type characters; of the names, only key 45's
    // override "<>" is one.
    const uint8_t key = static_cast<uint8_t>(x);
    const std::string_view legend = legend_of(key, country);
    if (legend.size() != 2) continue;
    char32_t level[2] = {pc::kToUnicode[static_cast<uint8_t>(legend[0])],
                         pc::kToUnicode[static_cast<uint8_t>(legend[1])]};
    if (level[0] == level[1] && small_letter(level[0]) != 0) level[0] = small_letter(level[0]);
    for (int shifted = 0; shifted < 2; ++shifted) {
      const std::optional<char32_t> accent = dead_key_accent(key, shifted == 1, country);
      if ((accent ? *accent : level[shifted]) != ch) continue;
      const int r = rank(accent.has_value(), shifted == 1);
      if (!best || r < best_rank) {
        best = KeyTyping{key, shifted == 1};
        best_rank = r;
      }
    }
  }
  return best;
}
