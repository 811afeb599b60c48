#include "keycodes/typing.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string_view>

#include "keycodes/capture.h"
#include "keycodes/legends.h"
#include "platform/charset.h"
#include "platform/scan_set1.h"

namespace {

TEST(KeyTyping, UsaAndCountryNineKeepTheUsLayout) {
  // The US layout the kitty source also names keys by, through the scan
  // code table.
  for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
    bool shifted = false;
    const int kc = set1::keycode_for_ascii(ch, &shifted);
    // A fatal check, because kc is the index into key_word_of_scan on the next line and 0 means
    // that no key was found.
    ASSERT_NE(kc, 0) << static_cast<char>(ch);
    const KeyTyping us{static_cast<uint8_t>(key_word_of_scan[kc] & 0xFF), shifted};
    // 200 lies far beyond the country numbers listed in the test below, so an unlisted number must
    // fall back to the US keys too.
    for (uint8_t country : {0, 9, 200}) {
      EXPECT_EQ(key_typing(ch, country), std::optional<KeyTyping>(us))
          << static_cast<char>(ch) << " country " << int(country);
    }
  }
}

TEST(KeyTyping, KeysOfTheNationalLayouts) {
  struct Case {
    uint8_t country;
    char32_t ch;
    std::optional<KeyTyping> key;
  };
  using K = KeyTyping;
  const Case cases[] = {
      {2, U'z', K{22, false}}, {2, U'Z', K{22, true}},    {2, U'y', K{46, false}},
      {2, U'ö', K{40, false}}, {2, U'Ö', K{40, true}},    {2, U'ü', K{27, false}},
      {2, U'ä', K{41, false}}, {2, U'ß', K{12, false}},   {2, U'?', K{12, true}},
      {2, U'-', K{55, false}}, {2, U'#', K{14, false}},   {2, U'\'', K{14, true}},
      {2, U'<', K{45, false}}, {2, U'>', K{45, true}},    {2, U'°', K{1, true}},
      {2, U'@', std::nullopt}, {2, U'é', std::nullopt},   {1, U'#', K{14, false}},
      {1, U'\\', K{1, false}}, {1, U'£', K{4, true}},     {1, U'@', K{41, true}},
      {1, U'`', std::nullopt}, {1, U'<', K{53, true}},    {3, U'§', K{14, true}},
      {3, U'ì', K{13, false}}, {4, U'!', K{55, false}},   {4, U'1', K{2, true}},
      {4, U'a', K{17, false}}, {4, U'²', K{1, false}},    {5, U'ç', K{5, true}},
      {6, U'³', K{1, true}},   {7, U'ñ', K{40, false}},   {7, U'Ñ', K{40, true}},
      {7, U'¡', K{13, false}}, {0, U'é', std::nullopt},   {0, U'<', K{53, true}},
      {0, U' ', std::nullopt}, {2, 0xFFFD, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_typing(c.ch, c.country), c.key)
        << "U+" << std::hex << static_cast<unsigned>(c.ch) << " country " << int(c.country);
  }
}

TEST(KeyTyping, DeadKeysTypeTheirAccentNotTheirLegend) {
  // The accents and the characters their legends stand in with, per
  // country: the dead key types only its accent, so Germany's apostrophe
  // is Shift+14, not the acute key whose legend shows one.
  using K = std::optional<KeyTyping>;
  const K none;
  constexpr char32_t kTyped[] = {U'\'', U'`', U'^', U'´', U'¨', U'"'};
  struct Case {
    uint8_t country;
    K key[6];  // in the order of kTyped
  };
  const Case cases[] = {
      {0, {K{{41, false}}, K{{1, false}}, K{{7, true}}, none, none, K{{41, true}}}},
      {1, {K{{41, false}}, none, K{{7, true}}, none, none, K{{3, true}}}},
      {2, {K{{14, true}}, K{{13, true}}, K{{1, false}}, K{{13, false}}, none, K{{3, true}}}},
      {3, {K{{12, false}}, none, K{{13, true}}, none, none, K{{3, true}}}},
      {4, {K{{5, false}}, none, K{{27, false}}, none, K{{27, true}}, K{{4, false}}}},
      {5, {K{{12, false}}, K{{13, true}}, K{{13, false}}, none, K{{28, false}}, K{{3, true}}}},
      {6, {K{{5, false}}, none, K{{27, false}}, none, K{{27, true}}, K{{4, false}}}},
      {7,
       {K{{12, false}}, K{{27, false}}, K{{27, true}}, K{{41, false}}, K{{41, true}},
        K{{3, true}}}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < std::size(kTyped); ++i) {
      EXPECT_EQ(key_typing(kTyped[i], c.country), c.key[i])
          << "U+" << std::hex << static_cast<unsigned>(kTyped[i]) << " country " << std::dec
          << int(c.country);
    }
  }
}

TEST(KeyTyping, EveryDeadKeyShowsItsAccentOrAStandIn) {
  // A wrong key number or level in the dead key table shows here: the
  // legend is the accent, or the ASCII character the legend set has for
  // an accent it lacks (the apostrophe for the acute).
  for (const DeadKey& d : kDeadKeys) {
    const std::string_view legend = legend_of(d.key, d.country);
    ASSERT_EQ(legend.size(), 2u) << "country " << int(d.country) << " key " << int(d.key);
    const char32_t shown = pc::kToUnicode[static_cast<uint8_t>(legend[d.shifted ? 1 : 0])];
    EXPECT_TRUE(shown == d.accent || (d.accent == U'´' && shown == U'\''))
        << "country " << int(d.country) << " key " << int(d.key) << " shifted " << d.shifted;
  }
}

}  // namespace
