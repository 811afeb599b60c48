/*
 * Checks the legend tables and their lookups in two ways. Fixed cases compare legend_of and
 * country_key_position with expected answers, including inputs outside the tables. The remaining
 * tests walk the tables and verify the structure that the lookups and the renderer depend on:
 * sorted rows, matching start indexes and well-formed entries. An edit that shifts one table
 * against another should fail here.
 */
#include "keycodes/legends.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct LegendCase {
  uint8_t country;
  uint8_t key;
  std::string legend;
};

TEST(Legends, KeysByCountry) {
  // Overridden keys are mixed with keys that fall back: Italy has no entry for 43 and keeps
  // "<Entr>", while France replaces it.
  const LegendCase cases[] = {
      {0, 0, "<Null>"},
      {2, 0, "<Null>"},
      {7, 0, "<Null>"},
      {0, 1, "`~"},
      {0, 14, "\\|"},
      {0, 41, "'\""},
      {0, 112, "< / >"},
      {1, 3, "2\""},
      {1, 4, "3\x9C"},
      {1, 41, "'@"},
      {1, 2, "1!"},
      {2, 22, "zZ"},
      {2, 46, "yY"},
      {2, 80, "<Einfg>"},
      {2, 82, "<Pos1>"},
      {2, 61, "<SP>"},
      {2, 12, "\xE1?"},
      {4, 2, "&1"},
      {4, 17, "aA"},
      {4, 83, "<Fin>"},
      {4, 16, "<Tab>"},
      {4, 43, "<Entr\x82>"},
      {4, 81, "<Suppr>"},
      {4, 55, "!!"},
      {3, 109, "<Invio>"},
      {3, 43, "<Entr>"},
      {3, 14, "\x97\x15"},
      {5, 1, "\xF5\xF8"},
      {5, 55, "-_"},
      {6, 7,
       "\xF5"
       "6"},
      {6, 55, "=+"},
      {6, 1, "\xFD\xFC"},
      {7, 43, "<Intro>"},
      {7, 109, "<Entr>"},
      {7, 83, "<Fin>"},
      {7, 41, "\xEF\xF9"},
      {0, 45, "<ERR>"},
      {1, 45, "<ERR>"},
      {2, 45, "<>"},
      {3, 45, "<>"},
      {4, 45, "<>"},
      {5, 45, "<>"},
      {6, 45, "<>"},
      {7, 45, "<>"},
      // Types above 7 are USA.
      {8, 22, "yY"},
      {9, 80, "<Ins>"},
      {255, 45, "<ERR>"},
      // No legend outside the table.
      {0, 113, ""},
      {2, 254, ""},
      {0, 255, ""},
  };
  for (const auto& c : cases) {
    // The int casts print the numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(std::string(legend_of(c.key, c.country)), c.legend)
        << "country " << int(c.country) << " key " << int(c.key);
  }
}

// Covers first and last positions, gaps between keys, keys beyond a row's end and row numbers on
// either side of 0..6. Key 83 in row 3 sits in the last column of the one row without padding.
TEST(Legends, FindIndexBoundaries) {
  struct Case {
    uint8_t x;
    int row;
    int pos;
  } cases[] = {
      {1, 0, 0},   {41, 0, 4},  {2, 0, -1},   {112, 0, -1}, {0, 0, -1},  {112, 6, -1},
      {83, 3, 29}, {84, 3, -1}, {82, 1, 22},  {109, 2, 21}, {55, 5, 26}, {45, 4, 19},
      {1, 6, 0},   {0, 3, -1},  {255, 1, -1}, {1, 7, -1},   {1, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(country_key_position(c.x, c.row), c.pos) << "x " << int(c.x) << " row " << c.row;
  }
}

int row_length(int r) {
  int n = 0;
  while (n < kForeignRowSize && kCountryKeys[r][n] != 0) ++n;
  return n;
}

TEST(Legends, OverrideRowsAgreeWithTheirIndex) {
  // Written out separately from the tables, so a key added or lost in a row shows up.
  const int lengths[kForeignRows] = {5, 23, 22, 30, 25, 27, 22};
  int first = 0;
  for (int r = 0; r < kForeignRows; ++r) {
    EXPECT_EQ(row_length(r), lengths[r]) << "row " << r;
    EXPECT_EQ(kCountryLegendStart[r], first) << "row " << r;
    for (int p = 1; p < row_length(r); ++p) {
      // Strictly less also rules out duplicate keys.
      EXPECT_LT(kCountryKeys[r][p - 1], kCountryKeys[r][p]) << "row " << r << " pos " << p;
    }
    for (int p = row_length(r); p < kForeignRowSize; ++p) EXPECT_EQ(kCountryKeys[r][p], 0);
    first += lengths[r];
  }
  // The last row must end exactly at the table's end, leaving no surplus entries.
  EXPECT_EQ(first, kForeignCodes);
}

TEST(Legends, EntriesKeepTheirForm) {
  // Only these legends fill their entry; every other one ends within it.
  const std::set<std::string> full = {"<Einfg>", "<Invio>", "<Suppr>", "<Intro>", "<Entr\x82>"};
  for (const auto& e : kCountryLegends) {
    std::string s(legend_text(e));
    // Two characters is the minimum because the renderer picks the first or second by Shift state.
    EXPECT_GE(s.size(), 2u);
    EXPECT_EQ(s.size() == 7, full.count(s) == 1) << s;
  }
  // Key 45 belongs here although six layouts override it, as this loop looks at the base table.
  const std::set<int> no_key = {29, 42, 45, 56, 59, 60, 62, 63, 78, 94, 105};
  for (int x = 0; x < kKeyNumbers; ++x) {
    std::string s(legend_text(kPcLegends[x]));
    EXPECT_EQ(s == "<ERR>", no_key.count(x) == 1) << x;
    EXPECT_TRUE(s.size() == 2 || (s.size() >= 3 && s.front() == '<' && s.back() == '>')) << x;
    // An override of a character pair is a character pair too.
    for (int r = 0; r < kForeignRows; ++r) {
      int p = country_key_position(static_cast<uint8_t>(x), r);
      if (p < 0 || s.size() != 2) continue;
      // contents_text decides by the base legend's size whether a key is a name, then prints one
      // character of a pair, so a longer override here would be shortened to a single character.
      EXPECT_EQ(legend_text(kCountryLegends[kCountryLegendStart[r] + p]).size(), 2u) << x;
    }
  }
}

}  // namespace
