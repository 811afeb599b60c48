// The key code vocabulary: the legend of every key number of the 101-key PC
// keyboard and the per-country override rows. Constant data, never written.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr int kLegendSize = 7;  // a 7-character legend has no terminator
inline constexpr int kKeyNumbers = 113;
inline constexpr int kForeignRows = 7;
inline constexpr int kForeignRowSize = 30;
inline constexpr int kForeignCodes = 154;

// Key codes with a meaning of their own.
namespace keycode {
inline constexpr uint8_t kNull = 0;
inline constexpr uint8_t kHexMarker = 255;
inline constexpr uint8_t kLeftShift = 44, kRightShift = 57;
inline constexpr uint8_t kLeftCtrl = 30, kRightCtrl = 111;
inline constexpr uint8_t kLeftAlt = 58, kRightAlt = 110;
inline constexpr uint8_t kEscKey = 90, kEnterKey = 43, kBackspaceKey = 15;
inline constexpr uint8_t kCapsLockKey = 64, kScrollLockKey = 100;
inline constexpr uint8_t kPauseKey = 79;
inline constexpr uint8_t kExtra = 45;  // between left Shift and Z, six layouts only
inline constexpr uint8_t kLast = 112;

// The two keys of each modifier.
constexpr bool is_shift(uint8_t x) {
  return x == kLeftShift || x == kRightShift;
}
constexpr bool is_ctrl(uint8_t x) {
  return x == kLeftCtrl || x == kRightCtrl;
}
constexpr bool is_alt(uint8_t x) {
  return x == kLeftAlt || x == kRightAlt;
}
}  // namespace keycode

extern const char kPcLegends[kKeyNumbers][kLegendSize];
extern const uint8_t kCountryKeys[kForeignRows][kForeignRowSize];
extern const uint8_t kCountryLegendStart[kForeignRows];
extern const char kCountryLegends[kForeignCodes][kLegendSize];

// Position of key number `x` in override row `country` (0..6), or -1.
int country_key_position(uint8_t x, int country);

// The bytes of a 7-byte legend entry up to its first zero or its end.
std::string_view legend_text(const char (&entry)[kLegendSize]);

// The legend of key code `x` (0..112) for country type `country`; types
// above 7 are USA. Key codes outside the table give an empty view.
std::string_view legend_of(uint8_t x, uint8_t country);
