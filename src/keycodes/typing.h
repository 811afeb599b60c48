// Which key of a national PC keyboard types a character: what key-press
// entry stores for a character typed on a source that sees characters
// rather than keys (an ordinary terminal, a browser).
#pragma once
#include <cstdint>
#include <optional>

struct KeyTyping {
  uint8_t key = 0;       // key number
  bool shifted = false;  // typed with Shift
  bool operator==(const KeyTyping&) const = default;
};

// The dead keys of the national layouts as their keyboards are sold: the
// key level types no character of its own but puts its accent on the next
// key, and types the accent alone before a space. The legend shows the
// accent or, where the legend set has none, an ASCII stand-in: Germany's
// key 13 "'`" is the acute and grave accents, and its apostrophe is
// Shift+14. The US, UK and Italian layouts have none (Italy's ^ on Shift+13
// types itself).
struct DeadKey {
  uint8_t country;
  uint8_t key;
  bool shifted;
  char32_t accent;
};
inline constexpr DeadKey kDeadKeys[] = {
    {2, 1, false, U'^'},  {2, 13, false, U'´'}, {2, 13, true, U'`'},   // Germany
    {4, 27, false, U'^'}, {4, 27, true, U'¨'},                         // France
    {5, 13, false, U'^'}, {5, 13, true, U'`'},  {5, 28, false, U'¨'},  // Switzerland
    {6, 27, false, U'^'}, {6, 27, true, U'¨'},                         // Belgium
    {7, 27, false, U'`'}, {7, 27, true, U'^'},  {7, 41, false, U'´'},  // Spain
    {7, 41, true, U'¨'},
};

// The accent of key `key` at that level when it is a dead key of country
// type `country`; nothing for a key that types its legend.
std::optional<char32_t> dead_key_accent(uint8_t key, bool shifted, uint8_t country);

// The key that types `ch` on the keyboard of country type `country` (above
// 7: USA), read from the legends: a key whose legend is a pair of
// characters types the first unshifted and the second with Shift, and a
// dead key its accent, whatever its legend shows. A key that types the
// character itself wins over a dead key, then an unshifted key over a
// shifted one, then the lower key number. A key whose two legends are the
// same capital letter (Germany's Ü, Ö, Ä, Spain's Ñ) is the key cap of that
// letter: it types the small letter unshifted and the capital with Shift.
// Key 45's "<>" types < and >. Nothing when no key of the country types the
// character.
std::optional<KeyTyping> key_typing(char32_t ch, uint8_t country);
