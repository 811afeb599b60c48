// Which key of a national PC keyboard types a character: what key-press
// entry stores for a character typed on a source that sees characters
// rather than keys (an ordinary terminal).
#pragma once
#include <cstdint>
#include <optional>

struct KeyTyping {
  uint8_t key = 0;       // key number
  bool shifted = false;  // typed with Shift
  bool operator==(const KeyTyping&) const = default;
};

// The key that types `ch` on the keyboard of country type `country` (above
// 7: USA), read from the legends: a key whose legend is a pair of
// characters types the first unshifted and the second with Shift. An
// unshifted key wins over a shifted one, then the lower key number. A key
// whose two legends are the same capital letter (Germany's Ü, Ö, Ä, Spain's
// Ñ) is the key cap of that letter: it types the small letter unshifted and
// the capital with Shift. Key 45's "<>" types < and >. Nothing when no key
// of the country types the character.
std::optional<KeyTyping> key_typing(char32_t ch, uint8_t country);
