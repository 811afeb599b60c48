// Names of the key numbers, which the text and JSON forms take wherever they
// take a key code: one name per key of the 101-key PC keyboard, after its
// place on the USA layout, so that a name means the same key number whatever
// the file's country type (the legends do not: "<SHFT>" is both Shift keys,
// "<Entf>" is German).
#pragma once
#include <optional>
#include <string_view>

namespace tool {

// The name of key code x (0 "Null", 31 "A", 44 "LShift"), or nullptr for a
// number that has no key.
const char* key_name(int x);

// The key code that `name` stands for, in any mix of upper and lower case.
std::optional<int> key_code_of_name(std::string_view name);

}  // namespace tool
