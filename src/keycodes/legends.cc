/*
 * Turns a key number and a country type into the text on that key. A base table indexed directly
 * by key number holds the USA legends, and a national layout stores just the keys that differ from
 * it. An override is found in two steps: the key's position in the country's sorted key row, added
 * to that row's start index, selects the entry in one packed legend table. The three override
 * tables are therefore tied together by position and have to be changed together. A key without an
 * override falls back to the base table.
 */
#include "keycodes/legends.h"

#include <cstring>

// Entries are read up to their first zero or their 7th byte; the 7-character
// legends fill their entry and are spelled out character by character.
// clang-format off
const char kPcLegends[kKeyNumbers][kLegendSize] = {
  "<Null>",
  "`~", "1!", "2@", "3#", "4$", "5%", "6^", "7&", "8*", "9(", "0)", "-_", "=+", "\\|",
  "<BkSp>", "<Tab>",
  "qQ", "wW", "eE", "rR", "tT", "yY", "uU", "iI", "oO", "pP", "[{", "]}",
  "<ERR>", "<CTRL>",
  "aA", "sS", "dD", "fF", "gG", "hH", "jJ", "kK", "lL", ";:", "'\"",
  "<ERR>", "<Entr>", "<SHFT>", "<ERR>",
  "zZ", "xX", "cC", "vV", "bB", "nN", "mM", ",<", ".>", "/?",
  "<ERR>", "<SHFT>", "<ALT>", "<ERR>", "<ERR>", "<SP>", "<ERR>", "<ERR>",
  "<Caps>",
  "<F2>", "<F4>", "<F6>", "<F8>", "<F10>",
  "<F1>", "<F3>", "<F5>", "<F7>", "<F9>",
  "<F11>", "<F12>", "<PrSc>", "<ERR>", "<Paus>",
  "<Ins>", "<Del>", "<Home>", "<End>", "<PgUp>", "<PgDn>", "<Up>", "<Down>", "<Left>", "<Rght>",
  "<Esc>",
  "<7 Hm>", "<4 Lt>", "<1 E>", "<ERR>", "<Num>",
  "<8 Up>", "< 5 >", "<2 Dn>", "<0 In>", "<Scrl>",
  "<9 PU>", "<6 Rt>", "<3 PD>", "<.Del>", "<ERR>",
  "< * >", "< - >", "< + >", "<Entr>", "<ALT>", "<CTRL>", "< / >",
};

// Key numbers ascend strictly within a row and zeros pad the rest; country_key_position relies on
// that order to stop early. France fills the row completely and has no padding.
const uint8_t kCountryKeys[kForeignRows][kForeignRowSize] = {
  // UK
  {1, 3, 4, 14, 41},
  // Germany
  {1, 3, 7, 8, 9, 10, 11, 12, 13, 14, 22, 27, 28, 40, 41, 45, 46, 53, 54, 55, 80, 81, 82},
  // Italy
  {1, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 27, 28, 40, 41, 45, 53, 54, 55, 81, 83, 109},
  // France
  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 27, 28, 31, 40, 41, 43, 45, 46, 52, 53,
   54, 55, 81, 83},
  // Switzerland
  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22, 27, 28, 40, 41, 45, 46, 52, 53, 54, 55},
  // Belgium
  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 27, 28, 31, 40, 41, 45, 46, 52, 53, 54,
   55},
  // Spain
  {1, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 27, 28, 40, 41, 43, 45, 53, 54, 55, 81, 83},
};

// Running sum of the row lengths: 5 UK keys put Germany at 5, its 23 keys put Italy at 28, and so
// on up to Spain at 132, whose 22 entries end at 154. Adding a key to a row moves the start of
// every later row.
const uint8_t kCountryLegendStart[kForeignRows] = {0, 5, 28, 50, 80, 105, 132};

// Entries follow the order of kCountryKeys. Seven-character legends are brace lists because a
// string literal would need an eighth byte for its terminator. Literals such as "\x82" "2" are
// split so that the digit is not taken into the hex escape.
const char kCountryLegends[kForeignCodes][kLegendSize] = {
  // UK
  "\\|", "2\"", "3\x9C", "#~", "'@",
  // Germany
  "^\xF8", "2\"", "6&", "7/", "8(", "9)", "0=", "\xE1?", "'`", "#'", "zZ", "\x9A\x9A", "+*",
  "\x99\x99", "\x8E\x8E", "<>", "yY", ",;", ".:", "-_",
  {'<', 'E', 'i', 'n', 'f', 'g', '>'}, "<Entf>", "<Pos1>",
  // Italy
  "\\|", "2\"", "3\x9C", "6&", "7/", "8(", "9)", "0=", "'?", "\x8D^", "\x97\x15", "\x8A\x82",
  "+*", "\x95\x87", "\x85\xF8", "<>", ",;", ".:", "-_", "<Canc>", "<Fine>",
  {'<', 'I', 'n', 'v', 'i', 'o', '>'},
  // France
  "\xFD\xFD", "&1", "\x82" "2", "\"3", "'4", "(5", "-6", "\x8A" "7", "_8", "\x87" "9",
  "\x85" "0", ")\xF8", "=+", "*\xE6", "aA", "zZ", "^\xF9", "$\x9C", "qQ", "mM", "\x97%",
  {'<', 'E', 'n', 't', 'r', '\x82', '>'}, "<>", "wW", ",?", ";.", ":/", "!!",
  {'<', 'S', 'u', 'p', 'p', 'r', '>'}, "<Fin>",
  // Switzerland
  "\xF5\xF8", "1+", "2\"", "3*", "4\x87", "5%", "6&", "7/", "8(", "9)", "0=", "'?", "^`",
  "$\x9C", "zZ", "\x81\x8A", "\xF9!", "\x94\x82", "\x84\x85", "<>", "yY", "mM", ",;", ".:",
  "-_",
  // Belgium
  "\xFD\xFC", "&1", "\x82" "2", "\"3", "'4", "(5", "\xF5" "6", "\x8A" "7", "!8", "\x87" "9",
  "\x85" "0", ")\xF8", "-_", "\xE6\x9C", "aA", "zZ", "^\xF9", "$*", "qQ", "mM", "\x97%", "<>",
  "wW", ",?", ";.", ":/", "=+",
  // Spain
  "\xA7\xA6", "2\"", "3\xFA", "6&", "7/", "8(", "9)", "0=", "'?", "\xAD\xA8", "\x87\x80", "`^",
  "+*", "\xA5\xA5", "\xEF\xF9", {'<', 'I', 'n', 't', 'r', 'o', '>'}, "<>", ",;", ".:", "-_",
  {'<', 'S', 'u', 'p', 'p', 'r', '>'}, "<Fin>",
};
// clang-format on

int country_key_position(uint8_t x, int country) {
  if (country < 0 || country >= kForeignRows) return -1;
  for (int p = 0; p < kForeignRowSize; ++p) {
    uint8_t b = kCountryKeys[country][p];
    if (b == x) return p;
    // Also answers for key 0, since each row starts with 1, so 0 cannot match the padding.
    if (b > x) return -1;
  }
  // Reached when x is above the row's last key: the zero padding is neither equal nor greater.
  return -1;
}

std::string_view legend_text(const char (&entry)[kLegendSize]) {
  // The search is bounded by the entry size because a full entry has no zero, and strlen would run
  // on into the next one.
  const void* end = std::memchr(entry, 0, kLegendSize);
  size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - entry) : kLegendSize;
  // The view points into the entry itself and is not necessarily zero-terminated.
  return {entry, n};
}

std::string_view legend_of(uint8_t x, uint8_t country) {
  if (x > keycode::kLast) return {};
  if (country >= 1 && country <= kForeignRows) {
    int p = country_key_position(x, country - 1);
    // Key 46 in country 2 is at position 16 of row 1, so entry 5 + 16 = 21 gives "yY".
    if (p >= 0) return legend_text(kCountryLegends[kCountryLegendStart[country - 1] + p]);
  }
  return legend_text(kPcLegends[x]);
}
