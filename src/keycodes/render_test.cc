#include "keycodes/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/records.h"
#include "support/test_support.h"

namespace {

using Codes = std::vector<uint8_t>;

// Renders `codes` as the list of record 646 (first code at byte 3).
std::string render_list(const Codes& codes, uint8_t country = 0) {
  TestRun run;
  make_blank_image(run.img());
  uint8_t buf[kSlotSize] = {};
  std::copy(codes.begin(), codes.end(), buf);
  store_code_list(run.img(), rec::kBarCodeHeader, static_cast<int>(codes.size()), buf);
  char text[kContentsMax];
  contents_text(run.img(), rec::kBarCodeHeader, 3, country, text);
  return text;
}

// Renders `codes` from the scratch slot (count in byte 0, first code at 1).
std::string render_scratch(const Codes& codes, uint8_t country = 0) {
  TestRun run;
  uint8_t* s = slot(run.img(), rec::kScratch);
  // The count occupies byte 0, where other records keep their length, so the codes follow directly
  // from byte 1.
  s[0] = static_cast<uint8_t>(codes.size());
  std::copy(codes.begin(), codes.end(), s + 1);
  char text[kContentsMax];
  contents_text(run.img(), rec::kScratch, 1, country, text);
  return text;
}

struct RenderCase {
  Codes codes;
  uint8_t country;
  std::string text;
};

// Shift, Ctrl and Alt codes toggle: the first opens, the next closes. In {44, 82, 31, 44} the name
// legend of 82 opens "{<SHFT>", 31 prints its second character "A", and the final 44 adds the
// brace. Shift around plain characters opens no group, so {44, 31, 44, 32} is just "As". A list
// consisting of one modifier is replaced by its name with a leading space.
TEST(ContentsText, RendersLists) {
  const RenderCase cases[] = {
      {{31, 32, 33}, 0, "asd"},
      {{44, 31, 44, 32}, 0, "As"},
      {{44, 82, 44}, 0, "{<SHFT><Home>}"},
      {{44, 82, 31, 44}, 0, "{<SHFT><Home>A}"},
      {{30, 46, 30}, 0, "{<CTRL>z}"},
      {{58, 70}, 0, "{<ALT><F1>}"},
      {{15, 61}, 0, "<BkSp><SP>"},
      {{44}, 0, " <SHFT>"},
      {{57}, 0, " <SHFT>"},
      {{58}, 0, " <ALT>"},
      {{110}, 0, " <ALT>"},
      {{30}, 0, " <CTRL>"},
      {{111}, 0, " <CTRL>"},
      {{0, 2}, 0, "<Null>1"},
      {{22, 46}, 2, "zy"},
      {{80}, 2, "<Einfg>"},
      {{4}, 3, "3"},
      {{6}, 6, "("},
      {{}, 0, ""},
      {{82, 44, 44}, 0, "<Home>"},
      {{44, 44, 31}, 0, "a"},
      {{44, 31}, 0, "A"},
      {{30, 46}, 0, "{<CTRL>z}"},
      {{58, 30, 31}, 0, "{<ALT>{<CTRL>a}}"},
      {{44, 30, 31, 30, 44}, 0, "{{<SHFT><CTRL>A}}"},
      {{57, 46, 44, 46}, 0, "Zz"},
      // A name legend that an override gives as two characters stays whole.
      {{45}, 2, "<>"},
      {{44, 45, 44}, 4, "{<SHFT><>}"},
      {{44, 3}, 1, "\""},
      {{4, 44, 4}, 1, "3\x9C"},
      {{43}, 4, "<Entr\x82>"},
      {{14, 44, 14}, 3, "\x97\x15"},
      // Types above 7 use the base legends.
      {{22, 46, 80}, 9, "yz<Ins>"},
      // Codes with no key show as unknown.
      {{113}, 0, "<ERR>"},
      {{200, 31}, 0, "<ERR>a"},
      {{44, 254, 44}, 0, "{<SHFT><ERR>}"},
      {{31, 255}, 0, "a<ERR>"},
      // Hex code lists.
      {{255}, 0, "<Empty>"},
      {{255, 0x16, 0x1E}, 0, "(hex)16 1e "},
      {{255, 0x00, 0xE7, 0x2A}, 2, "(hex)00 e7 2a "},
  };
  for (const auto& c : cases) {
    std::string where = "codes";
    for (auto x : c.codes) where += " " + std::to_string(x);
    EXPECT_EQ(render_list(c.codes, c.country), c.text) << where;
    // Both routes must agree, since these lists are complete and neither bound cuts them.
    EXPECT_EQ(render_scratch(c.codes, c.country), c.text) << where << " (scratch)";
  }
}

TEST(ContentsText, LongestTextsFitWhole) {
  // Parentheses matter in Codes(20, 80): they make twenty copies of key 80, while braces would
  // make a two-element list.
  EXPECT_EQ(render_scratch(Codes(20, 80), 2), [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "<Einfg>";
    return s;
  }());
  // Shift and Ctrl are never released here, so their groups are closed at the end of the list. The
  // opening takes 14 bytes, 18 legends of 7 bytes take 126 and the two braces 2, which gives 142.
  Codes worst = {44, 30};
  worst.insert(worst.end(), 18, 80);
  std::string text = render_scratch(worst, 2);
  EXPECT_EQ(text.size(), 142u);
  EXPECT_EQ(text.substr(0, 14), "{{<SHFT><CTRL>");
  EXPECT_EQ(text.substr(140), "}}");

  Codes hex = {255};
  hex.insert(hex.end(), 19, 0xAB);
  // The marker itself prints as "(hex)", and each of the 19 codes takes two digits and a space.
  EXPECT_EQ(render_scratch(hex).size(), 5u + 19 * 3);
}

TEST(ContentsText, KeyRecordsUseTheirCodePosition) {
  TestRun run;
  make_blank_image(run.img());
  set_group(run.img(), 1, {0x10, 0x11, 0x20, 0x21}, {44, 31, 44});
  char text[kContentsMax];
  // With four members the count is in byte 7 and the first code in byte 8, hence 4 + 4.
  contents_text(run.img(), rec::key_record(1, 0x11), 4 + 4, 0, text);
  EXPECT_STREQ(text, "A");
  // The group was stored at level 1 only, so the same location at level 0 still has an empty list.
  contents_text(run.img(), rec::key_record(0, 0x11), 4 + 4, 0, text);
  EXPECT_STREQ(text, "");
}

// Damaged records: nothing is read outside the record or the slot, nothing
// is written past the text buffer, and the damage shows.
TEST(ContentsText, DamagedRecordsStayInside) {
  TestRun run;
  make_blank_image(run.img());
  uint8_t* s = slot(run.img(), rec::kBarCodeHeader);
  // L = 4 holds two codes, the count says five; the slot's tail holds codes
  // that must not show.
  const uint8_t rec646[] = {4, 0x04, 5, 31, 32, 33, 34, 35};
  std::memcpy(s, rec646, sizeof rec646);
  char text[kContentsMax];
  contents_text(run.img(), rec::kBarCodeHeader, 3, 0, text);
  EXPECT_STREQ(text, "as<ERR>");

  const uint8_t hex646[] = {4, 0x04, 6, 255, 0x11, 0x22, 0x33};
  std::memcpy(s, hex646, sizeof hex646);
  contents_text(run.img(), rec::kBarCodeHeader, 3, 0, text);
  EXPECT_STREQ(text, "(hex)11 <ERR>");

  // The count byte itself lies beyond the record.
  s[0] = 1;
  contents_text(run.img(), rec::kBarCodeHeader, 3, 0, text);
  EXPECT_STREQ(text, "");

  // A length byte beyond the slot is bounded by the slot.
  s[0] = 200;
  s[2] = 200;
  for (int i = 3; i < kSlotSize; ++i) s[i] = 80;
  std::memset(slot(run.img(), rec::kBarCodeHeader + 1), 31, kSlotSize);
  contents_text(run.img(), rec::kBarCodeHeader, 3, 2, text);
  std::string expect;
  for (int i = 3; i < kSlotSize; ++i) expect += "<Einfg>";
  EXPECT_EQ(std::string(text), expect + "<ERR>");

  // Positions and records outside the image give the empty text.
  const struct {
    int loc, start;
  } outside[] = {{-1, 3}, {659, 1}, {0, 0}, {0, 27}, {0, 204}, {rec::kScratch, 300}};
  for (const auto& o : outside) {
    std::strcpy(text, "x");
    contents_text(run.img(), o.loc, o.start, 0, text);
    EXPECT_STREQ(text, "") << o.loc << " " << o.start;
  }
}

TEST(ContentsText, NeverWritesPastTheBuffer) {
  TestRun run;
  uint8_t* s = slot(run.img(), rec::kScratch);
  // The most a full slot can ask for: Shift, Ctrl and Alt groups opened over
  // and over around 7-character legends.
  const uint8_t pattern[] = {44, 30, 80, 58, 80, 44};
  s[0] = 26;
  // Repeating six codes over 26 places ends on 44 and 30, so Shift and Ctrl are still held and the
  // closing braces are written as well.
  for (int i = 1; i <= 26; ++i) s[i] = pattern[(i - 1) % 6];
  // The 32 extra bytes are a guard area; the fill value must survive there after every call.
  char text[kContentsMax + 32];
  std::memset(text, 0x5A, sizeof text);
  // Runs through the base layout, the seven national ones and two types above 7 that fall back to
  // the base.
  for (uint8_t country = 0; country < 10; ++country) {
    contents_text(run.img(), rec::kScratch, 1, country, text);
    EXPECT_LT(std::strlen(text), static_cast<size_t>(kContentsMax));
    for (size_t i = kContentsMax; i < sizeof text; ++i) ASSERT_EQ(text[i], 0x5A);
  }
}

TEST(CountryType, ReadsRecord652AsStored) {
  TestRun run;
  make_blank_image(run.img());
  // Values above 7 come back unchanged; treating them as USA is left to legend_of.
  for (uint8_t v : {0, 3, 7, 9, 255}) {
    store_setting(run.img(), rec::kCountry, rec::kTypeCountry, v);
    EXPECT_EQ(country_type(run.img()), v);
  }
}

// One raw record with the screen line it should produce and the key cap that should be returned.
struct DisplayCase {
  const char* name;
  uint8_t level;
  std::vector<uint8_t> record;  // location 0x10's record at that level, from byte 0
  int key_cap;
  std::vector<uint8_t> members;
  std::string line;
};

TEST(ContentsLine, ShowsTheLocationAndSelectsItsKeyCap) {
  // The size byte decides where the count is looked for. Sizes 0 and 9 give no usable position
  // within the record and show "<ERR>", whereas size 5 still leads to a readable list and shows
  // "a", although the returned key cap is the location alone.
  const DisplayCase cases[] = {
      {"empty", 0, {4, 0x01, 1, 0x10, 0}, 1, {0x10}, "Current contents :<Empty>"},
      {"codes", 0, {6, 0x01, 1, 0x10, 2, 31, 32}, 1, {0x10}, "Current contents :as"},
      {"dual", 0, {7, 0x01, 2, 0x10, 0x11, 2, 44, 31}, 2, {0x10, 0x11}, "Current contents :A"},
      {"quad shift level",
       1,
       {8, 0x11, 4, 0x11, 0x10, 0x21, 0x20, 1, 82},
       4,
       {0x11, 0x10, 0x21, 0x20},
       "Current contents :<Home>"},
      {"empty hex", 0, {5, 0x01, 1, 0x10, 1, 255}, 1, {0x10}, "Current contents :<Empty>"},
      {"hex", 0, {6, 0x01, 1, 0x10, 2, 255, 0x1c}, 1, {0x10}, "Current contents :(hex)1c "},
      // Key caps the keyboard cannot have select the location alone.
      {"size 0", 0, {4, 0x01, 0, 0x10, 0}, 1, {0x10}, "Current contents :<ERR>"},
      {"size 9", 0, {4, 0x01, 9, 0x10, 0}, 1, {0x10}, "Current contents :<ERR>"},
      {"size 5", 0, {12, 0x01, 5, 1, 2, 3, 4, 5, 1, 31, 0, 0, 0}, 1, {0x10}, "Current contents :a"},
      {"member 0", 0, {6, 0x01, 2, 0x10, 0, 1, 31}, 1, {0x10}, "Current contents :a"},
      {"member 200", 0, {6, 0x01, 2, 200, 0x10, 1, 31}, 1, {0x10}, "Current contents :a"},
  };
  for (const auto& c : cases) {
    TestRun run;
    make_blank_image(run.img());
    // Copying raw bytes allows sizes and members that do not form a valid key cap.
    std::memcpy(slot(run.img(), rec::key_record(c.level, 0x10)), c.record.data(), c.record.size());
    run.con.gotoxy(5, 23);
    // Old text on the row shows that the line is cleared first: the comparison below expects
    // spaces up to column 80.
    run.con.cputs("old text on the row");
    const KeyCap cap =
        show_contents_line(run.con, run.img(), c.level, 0x10, 23, "Current contents");
    EXPECT_EQ(run.text(1, 23, 80), c.line + std::string(80 - c.line.size(), ' ')) << c.name;
    EXPECT_EQ(run.attr(1, 23), 0x1F) << c.name;
    // Column 80 lies beyond the text, so this checks that clearing used the contents attribute
    // too.
    EXPECT_EQ(run.attr(80, 23), 0x1F) << c.name;
    EXPECT_EQ(cap.size, c.key_cap) << c.name;
    for (size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(cap.members[i], c.members[i]) << c.name << " member " << i;
    }
  }
}

TEST(ContentsLine, UsesTheStoredCountry) {
  TestRun run;
  make_blank_image(run.img());
  set_key(run.img(), 0, 0x30, {22, 46, 80});
  store_setting(run.img(), rec::kCountry, rec::kTypeCountry, 2);
  show_contents_line(run.con, run.img(), 0, 0x30, 24, "Target's contents");
  // The text is 28 characters long; the 29th column must be blank. Country 2 swaps the letters of
  // keys 22 and 46, giving "zy" instead of "yz".
  EXPECT_EQ(run.text(1, 24, 29), "Target's contents :zy<Einfg> ");
}

}  // namespace
