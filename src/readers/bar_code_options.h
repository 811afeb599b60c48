// The five options of the bar code decoder in its option byte (record 645),
// in the order the menu numbers them. Two of them are on while their bit is
// clear.
#pragma once
#include <cstdint>

struct BarCodeOption {
  const char* name;  // as the text and JSON forms of a setup file write it
  uint8_t bit;
  bool on_when_set;
};

inline constexpr int kBarCodeOptionCount = 5;
inline constexpr BarCodeOption kBarCodeOptions[kBarCodeOptionCount] = {
    {"send-first-char", 0x10, false},
    {"send-check-digit", 0x08, true},
    {"check-digit-verification", 0x40, true},
    {"code39-full-ascii", 0x20, false},
    {"supplemental", 0x80, true},
};

// The low three bits of the option byte, which no option uses.
inline constexpr uint8_t kBarCodeUnusedBits = 0x07;

constexpr bool bar_code_option_on(uint8_t options, const BarCodeOption& o) {
  return ((options & o.bit) != 0) == o.on_when_set;
}

// `options` with option `o` turned on or off; every other bit kept.
constexpr uint8_t with_bar_code_option(uint8_t options, const BarCodeOption& o, bool on) {
  return static_cast<uint8_t>(on == o.on_when_set ? (options | o.bit) : (options & ~o.bit));
}
