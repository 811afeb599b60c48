/*
 * Maps key numbers to names and back through one table whose index is the key number. An entry
 * added or dropped shifts the numbers of all names after it, so gaps must stay as nullptr.
 */
#include "tool/key_names.h"

#include <cctype>

#include "keycodes/legends.h"

namespace tool {
namespace {

// Indexed by key code 0..112; nullptr where the keyboard has no key.
// clang-format off
constexpr const char* kKeyNames[kKeyNumbers] = {
  "Null",
  "Grave", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
  "Digit9", "Digit0", "Minus", "Equal", "Backslash",
  "Backspace", "Tab",
  "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "LBracket", "RBracket",
  nullptr, "LCtrl",
  "A", "S", "D", "F", "G", "H", "J", "K", "L", "Semicolon", "Quote",
  nullptr, "Enter", "LShift", "Extra",
  "Z", "X", "C", "V", "B", "N", "M", "Comma", "Period", "Slash",
  nullptr, "RShift", "LAlt", nullptr, nullptr, "Space", nullptr, nullptr,
  "CapsLock",
  "F2", "F4", "F6", "F8", "F10",
  "F1", "F3", "F5", "F7", "F9",
  "F11", "F12", "PrintScreen", nullptr, "Pause",
  "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right",
  "Esc",
  "KP7", "KP4", "KP1", nullptr, "NumLock",
  "KP8", "KP5", "KP2", "KP0", "ScrollLock",
  "KP9", "KP6", "KP3", "KPDot", "SysRq",
  "KPStar", "KPMinus", "KPPlus", "KPEnter", "RAlt", "RCtrl", "KPSlash",
};
// clang-format on

bool same_name(std::string_view a, std::string_view b) {
  // Without equal lengths there is no match, so "LShift2" is not taken for "LShift".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // have.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

const char* key_name(int x) {
  return x >= 0 && x < kKeyNumbers ? kKeyNames[x] : nullptr;
}

std::optional<int> key_code_of_name(std::string_view name) {
  for (int x = 0; x < kKeyNumbers; ++x) {
    // The nullptr test must come first, as a string_view can't be made from a null pointer.
    // "lshift" gives 44.
    if (kKeyNames[x] != nullptr && same_name(name, kKeyNames[x])) return x;
  }
  return std::nullopt;
}

}  // namespace tool
