// Read-only views of the records of a setup image that hold up against
// damaged files: every field is read within the record's length byte and
// the slot, and the view says whether the record has its regular form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/setup_image.h"

namespace tool {

inline constexpr int kKeyRecords = 644;

// The stored bytes of record r: slot bytes 1..L (L capped at the slot).
std::vector<uint8_t> record_data(const SetupImage& img, int r);

// Level index of key record r (0..643) and its location (1..161).
inline int level_of(int r) {
  return r / kLocations;
}
inline int location_of(int r) {
  return Location::at_index(r % kLocations).number();
}

extern const char* const kLevelNames[4];  // "Normal", "Shift", "Ctrl", "Alt"

// A key cap covers 1, 2 or 4 locations.
inline bool is_cap_size(int k) {
  return k == 1 || k == 2 || k == 4;
}

struct KeyView {
  int length = 0;                // L
  int type = -1;                 // byte 1, -1 when missing
  int cap_size = -1;             // k, byte 2, -1 when missing
  std::vector<uint8_t> members;  // the members the record holds (at most k)
  int count = -1;                // c, byte 3 + k, -1 when missing
  std::vector<uint8_t> codes;    // the codes the record holds (at most c)
  int excess = 0;                // L less what k and c take: bytes after the codes, or < 0
  // L = k + c + 3 with k 1, 2 or 4, the level's record type, and the members
  // distinct locations that include the record's own.
  bool regular = false;
};
KeyView key_view(const SetupImage& img, int r);

struct ListView {
  int length = 0;
  int type = -1;
  int count = -1;
  std::vector<uint8_t> codes;
  int excess = 0;        // L less what c takes: bytes after the codes, or < 0
  bool regular = false;  // L = c + 2
};
ListView list_view(const SetupImage& img, int r);

// The country type whose legends show the codes: the stored one, USA when
// the record holds no value or a type above 7 (as the editor renders them).
uint8_t legend_country(const SetupImage& img);

// What record r is, for messages: "key 15 Shift", "delay time", "record 644".
std::string record_label(int r);

// Two upper-case hex digits of the low byte of b: "0B".
std::string hex_byte_text(int b);
// A key location as the editor shows it: two hex digits.
std::string location_text(int loc);
std::string hex_bytes(const std::vector<uint8_t>& bytes);  // "0B 00"

// The rendering of the codes as the report shows them ("" for none), in
// UTF-8, with the legends of `country`.
std::string codes_text(const std::vector<uint8_t>& codes, uint8_t country);

// Legend bytes of the PC character set (code page 850 letters, 0x15 for §)
// as UTF-8; every other byte, tabs and line ends included, is kept.
std::string legends_to_utf8(std::string_view pc_text);

}  // namespace tool
