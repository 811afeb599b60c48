/*
 * Checks the layout pictures as data, then the screen they are drawn on, and last the dialog
 * around them. The first tests compare the bytes of each picture with the USA one and with known
 * labels. The later ones use expect_picture to match the whole screen against the same bytes, so
 * they rely on the pictures being right. Dialog tests run on scripted keys and look at the stored
 * record, the modified flag and the beeps.
 */
#include "keycodes/country.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "image/records.h"
#include "platform/charset.h"
#include "support/test_support.h"
#include "ui/picture.h"

namespace {

std::string picture_row(int j, int row) {
  // Bytes holds one byte per screen cell without line breaks, so row 4 starts at 3 * 80 = 240.
  return country_picture(j).bytes().substr((row - 1) * 80, 80);
}

TEST(CountryLayouts, EachDiffersFromUsaInItsOwnRows) {
  // Rows 15, 17 and 18 come from the narrowed left Shift key, the others from each country's own
  // list. The sets are compared exactly, so both a lost replacement and an unexpected one fail.
  const std::set<int> extra_key = {4, 7, 10, 13, 15, 16, 17, 18};
  std::set<int> with_row3 = extra_key;
  with_row3.insert(3);
  const std::set<int> rows[kCountries] = {{},        {4, 7, 13}, extra_key, extra_key,
                                          extra_key, with_row3,  extra_key, with_row3};
  for (int j = 0; j < kCountries; ++j) {
    const Picture& p = country_picture(j);
    EXPECT_EQ(p.problem(), "") << p.name();
    // Has to stop the test on failure, since picture_row would run past the end of a shorter
    // picture.
    ASSERT_EQ(p.bytes().size(), 22u * 80) << p.name();
    std::set<int> differ;
    for (int row = 1; row <= 22; ++row) {
      if (picture_row(j, row) != picture_row(0, row)) differ.insert(row);
    }
    EXPECT_EQ(differ, rows[j]) << p.name();
  }
}

TEST(CountryLayouts, LabelsAndNationalBytes) {
  // Columns count from 1. The Belgian bytes are written as two literals because a 6 right after
  // the F5 escape would be read as part of it. The "t " at row 16, column 8 is the end of the wide
  // USA Shift label, where other layouts show the extra key.
  const struct {
    int j;
    int row, col;
    std::string bytes;
  } cases[] = {
      {0, 4, 68, "     USA    "},
      {1, 4, 68, "     UK     "},
      {2, 4, 68, "  W.GERMANY "},
      {3, 4, 68, "    ITALY   "},
      {4, 4, 68, "   FRANCE   "},
      {5, 4, 68, " SWITZERLAND"},
      {6, 4, 68, "   BELGIUM  "},
      {7, 4, 68, "    SPAIN   "},
      {5, 3, 56, "Psc\xBAScl"},
      {7, 3, 56, "Psc\xBAScl"},
      {0, 3, 56, "Prt\xBAScr"},
      // Keypad Enter: Italy and Spain name it in their own language.
      {0, 17, 74, "Ent"},
      {2, 17, 74, "Ent"},
      {3, 17, 74, "Inv"},
      {7, 17, 74, "Int"},
      // The extra key beside the left Shift key.
      {2, 16, 8, "<>"},
      {0, 16, 8, "t "},
      // Backspace arrow, and the section signs: Italy's comes from the
      // control range, the legends' from code page 850.
      {0, 7, 46, "\x11\xC4"},
      {3, 7, 43, "\x97\x15"},
      {5, 7, 4, "\xF5\xF8"},
      {6, 7, 22,
       "\xF5"
       "6"},
      {4, 13, 43, "Entr\x82"},
      {7, 13, 37, "\xA5 \xB3\xEF\xF9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_row(c.j, c.row).substr(c.col - 1, c.bytes.size()), c.bytes)
        << country_picture(c.j).name() << " row " << c.row << ": "
        << pc::to_utf8(picture_row(c.j, c.row));
  }
}

// Compares cell by cell and gives up at the first difference, so the screen is printed once. The
// cast is needed because plain char may be signed, and bytes above 0x7F would then not equal the
// cell values.
void expect_picture(const TestRun& run, int j) {
  const std::string& bytes = country_picture(j).bytes();
  for (int y = 1; y <= 22; ++y) {
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(run.con.cell(x, y).ch, static_cast<uint8_t>(bytes[(y - 1) * 80 + x - 1]))
          << country_picture(j).name() << " at " << x << "," << y << "\n"
          << run.screen();
      ASSERT_EQ(run.con.cell(x, y).attr, 0x1E);
    }
  }
}

TEST(CountryLayoutScreen, DrawsThePictureOnAClearScreen) {
  // The types 8, 9 and 255 have no picture of their own and must show the USA one.
  for (int j : {0, 1, 3, 7, 8, 9, 255}) {
    TestRun run;
    run.con.textattr(0x70);
    run.con.window(10, 8, 68, 19);
    run.con.cputs("box text");
    run.con.window(1, 1, 80, 25);
    run.con.gotoxy(1, 24);
    run.con.cputs("message");
    // The small window is left active on purpose, with text both inside it and on row 24; all of
    // it has to be gone afterwards.
    run.con.window(10, 8, 68, 19);
    draw_country_layout(run.con, j);
    expect_picture(run, j < kCountries ? j : 0);
    for (int y = 23; y <= 25; ++y) EXPECT_EQ(run.text(1, y, 80), std::string(80, ' ')) << y;
    EXPECT_EQ(run.attr(1, 25), 0x1E);
  }
}

struct ForeignCase {
  const char* name;
  uint8_t stored;
  const char* keys;
  uint8_t value;
  uint8_t modified;
  int beeps;
};

TEST(CountryTypeDialog, StoresTheLastChoiceShown) {
  // Keys 4 and then 2 on a stored 1 end where they began, so the image counts as unmodified. A
  // stored 9 stays 9 unless a key is pressed, and key 1 then turns it into 0, which is a change.
  const ForeignCase cases[] = {
      {"France then Esc", 0, "5<Esc>", 4, 1, 0},
      {"leave at once", 0, "0", 0, 0, 0},
      {"leave at once with Esc", 2, "<Esc>", 2, 0, 0},
      {"nine beeps", 0, "90", 0, 0, 1},
      {"letters and function keys beep once each", 3, "x<F1>0", 3, 0, 2},
      {"last of several", 0, "3857<Esc>", 6, 1, 0},
      {"back to the stored one", 1, "42<Esc>", 1, 0, 0},
      {"stored 9 is kept", 9, "0", 9, 0, 0},
      {"stored 9 chosen anew", 9, "10", 0, 1, 0},
  };
  for (const auto& c : cases) {
    TestRun run(c.keys);
    make_blank_image(run.img());
    uint8_t* s = slot(run.img(), rec::kCountry);
    // A record of another form is normalised on leaving, value or not.
    s[0] = 3;
    s[2] = c.stored;
    s[3] = 0x55;
    country_type_dialog(run.con, run.img());
    EXPECT_EQ(s[0], 2) << c.name;
    EXPECT_EQ(s[1], rec::kTypeCountry) << c.name;
    EXPECT_EQ(s[2], c.value) << c.name;
    EXPECT_EQ(run.img().modified, c.modified) << c.name;
    EXPECT_EQ(run.fe.beep_count(), c.beeps) << c.name;
    // The dialog must have read the whole script, so it did not leave before the last key.
    EXPECT_TRUE(run.fe.script_done()) << c.name;
  }
}

TEST(CountryTypeDialog, ShowsEachChoiceAtOnceWithTheMenu) {
  for (int j = 0; j < kCountries + 2; ++j) {
    // The script ends after one choice at most, so the dialog is interrupted while it waits and
    // its screen can be examined. The two extra rounds press nothing and show stored values of 8
    // and 9.
    std::string keys = j < kCountries ? std::string(1, static_cast<char>('1' + j)) : "";
    TestRun run(keys);
    make_blank_image(run.img());
    store_setting(run.img(), rec::kCountry, rec::kTypeCountry, j < kCountries ? 0 : j);
    // Storing the country above may have set the flag, which has to be 0 for the last check of the
    // loop.
    run.img().modified = 0;
    EXPECT_THROW(country_type_dialog(run.con, run.img()), ScriptExhausted);
    expect_picture(run, j < kCountries ? j : 0);
    const struct {
      int x, y;
      const char* text;
    } menu[] = {
        {1, 24, " 0-Exit "},         {12, 24, " 1-USA         "}, {28, 24, " 2-UK          "},
        {44, 24, " 3-Germany     "}, {60, 24, " 4-Italy       "}, {12, 25, " 5-France      "},
        {28, 25, " 6-Switzerland "}, {44, 25, " 7-Belgium     "}, {60, 25, " 8-Spain       "},
    };
    // The labels are 15 wide except the exit label in column 1, which is 8.
    for (const auto& m : menu) EXPECT_EQ(run.text(m.x, m.y, 15 + (m.x == 1 ? -7 : 0)), m.text);
    EXPECT_EQ(run.text(9, 24, 3), "   ");
    EXPECT_EQ(run.attr(1, 24), 0x70);
    EXPECT_EQ(run.attr(9, 24), 0x1E);
    EXPECT_EQ(run.attr(74, 25), 0x70);
    EXPECT_EQ(run.attr(75, 25), 0x1E);
    // Choosing a layout changes nothing in the image until the dialog is left.
    EXPECT_EQ(run.img().modified, 0);
  }
}

}  // namespace
