/*
 * Plays scripted key strings into the bar code decoder menu on a test console, then checks screen
 * text, colours, beeps and the bytes left in the setup image. A test that runs the menu builds a
 * RunMenu, which blanks the image and plants the option byte, seeds further records if needed,
 * calls go() and reads back screen and slots. A script that leaves the menu makes go() return; one
 * that stops inside a dialog or the editor runs under run_until_keys_end, so that the open box can
 * be examined.
 */
#include "readers/bar_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/records.h"
#include "readers/stripe_reader.h"
#include "support/test_support.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Screen position of menu window position (x, y): the window starts at
// column 12, row 3.
int sx(int x) {
  // Both coordinate systems count from 1, so window column 1 is screen column 12 and the option
  // column at 46 is screen column 57.
  return 11 + x;
}
int sy(int y) {
  return 2 + y;
}

// Returns a copy, so a snapshot taken before a run stays as it was while the menu works on the
// slot. `n` must not exceed kSlotSize.
Bytes record_bytes(const SetupImage& img, int r, int n) {
  const uint8_t* s = slot(img, r);
  return Bytes(s, s + n);
}

struct RunMenu {
  explicit RunMenu(std::string_view keys, uint8_t options = 0x00) : run(keys) {
    make_blank_image(run.img());
    // Byte 0 of a slot is its length, byte 1 its type and byte 2 the value. Writing byte 2
    // directly leaves the image's modified flag alone, which lets the tests expect 0 after a run
    // that stores nothing.
    slot(run.img(), rec::kBarCodeOptions)[2] = options;
  }
  TestRun run;
  void go() { bar_code_menu(run.entry()); }
  uint8_t options() { return slot(run.img(), rec::kBarCodeOptions)[2]; }
};

TEST(BarCodePictures, HaveTheirSizes) {
  const char* names[] = {"bar code decoder menu",  "send first character box",
                         "send check digit box",   "check digit verification box",
                         "Code 39 full ASCII box", "supplemental code box"};
  for (const char* name : names) {
    const Picture* found = nullptr;
    for (const Picture* p : Picture::all()) {
      if (std::string(p->name()) == name) found = p;
    }
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->problem(), "") << name;
    const bool menu = std::string(name) == "bar code decoder menu";
    EXPECT_EQ(found->width(), menu ? 58 : 59) << name;
    EXPECT_EQ(found->height(), 18) << name;
  }
}

// Items 1 and 4 read YES while their bit is clear, so 0x00 shows YES, NO, NO, YES, NO and 0x10
// turns item 1 to NO. 0x07 must look just like 0x00, because the low three bits belong to no
// option.
TEST(BarCodeMenu, OptionColumnsFollowTheBitsAndTheirInversions) {
  const struct {
    uint8_t options;
    const char* column[5];
  } cases[] = {
      {0x00, {" YES", " NO ", " NO ", " YES", " NO "}},
      {0xFF, {" NO ", " YES", " YES", " NO ", " YES"}},
      {0x07, {" YES", " NO ", " NO ", " YES", " NO "}},
      {0x10, {" NO ", " NO ", " NO ", " YES", " NO "}},
      {0x08, {" YES", " YES", " NO ", " YES", " NO "}},
      {0x40, {" YES", " NO ", " YES", " YES", " NO "}},
      {0x20, {" YES", " NO ", " NO ", " NO ", " NO "}},
      {0x80, {" YES", " NO ", " NO ", " YES", " YES"}},
  };
  for (const auto& c : cases) {
    RunMenu m("<Esc>", c.options);
    EXPECT_NO_THROW(m.go());
    for (int item = 0; item < 5; ++item) {
      EXPECT_EQ(m.run.text(sx(46), sy(7 + item), 4), c.column[item])
          << int(c.options) << " item " << item + 1;
      EXPECT_EQ(m.run.attr(sx(46), sy(7 + item)), attr::kBox);
    }
  }
}

TEST(BarCodeMenu, DrawsItemsAndLeavesOnEscOrZero) {
  for (const char* keys : {"<Esc>", "0"}) {
    // The keys 8, 9, x and F1 are refused with one beep each, which makes the four beeps expected
    // below; the key that leaves adds none.
    RunMenu m(std::string("89x<F1>") + keys);
    EXPECT_NO_THROW(m.go()) << keys;
    EXPECT_EQ(m.run.fe.beep_count(), 4) << keys;
    const TestRun& run = m.run;
    EXPECT_EQ(run.text(sx(21), sy(3), 16), "Bar Code Decoder");
    EXPECT_EQ(run.text(sx(24), sy(4), 10), "Setup Menu");
    EXPECT_EQ(run.text(sx(10), sy(11), 36), "5. Send UPC/EAN supplemental code : ");
    EXPECT_EQ(run.text(sx(10), sy(13), 10), "7. Suffix:");
    EXPECT_EQ(run.text(sx(10), sy(17), 10), "(Esc=Exit)");
    EXPECT_EQ(run.text(sx(21), sy(12), 12), "            ");
    EXPECT_EQ(run.attr(sx(21), sy(12)), attr::kBox);
    EXPECT_EQ(run.con.screen_x(), sx(28));
    EXPECT_EQ(run.con.screen_y(), sy(16));
    EXPECT_EQ(m.run.img().modified, 0);
  }
}

TEST(BarCodeMenu, LongSuffixStaysInItsRow) {
  RunMenu m("<Esc>");
  const uint8_t header[] = {31, 50};
  store_code_list(m.run.img(), rec::kBarCodeHeader, 2, header);
  Bytes suffix(20, 82);  // "<Home>" twenty times: 120 characters
  store_code_list(m.run.img(), rec::kBarCodeSuffix, 20, suffix.data());
  // The expected blank row comes from a second run with empty lists, so an overflow of the suffix
  // into row 14 shows up as a difference.
  const std::string blank_row = [&] {
    RunMenu empty("<Esc>");
    empty.go();
    return empty.run.text(sx(1), sy(14), 58);
  }();
  m.go();
  const TestRun& run = m.run;
  EXPECT_EQ(run.text(sx(21), sy(12), 3), "ab ");
  // The field starts at column 21 of a window 58 wide, which leaves 58 - 21 = 37 columns before
  // the frame: 36 characters, here six "<Home>", and the cut mark in column 57.
  EXPECT_EQ(run.text(sx(21), sy(13), 38), "<Home><Home><Home><Home><Home><Home>»│");
  EXPECT_EQ(run.attr(sx(57), sy(13)), attr::kBox);
  EXPECT_EQ(run.attr(sx(58), sy(13)), attr::kScreen);
  EXPECT_EQ(run.text(sx(1), sy(14), 58), blank_row);
  EXPECT_EQ(run.text(sx(10), sy(16), 17), "Selection number:");
}

TEST(BarCodeDialog, ShowsTheItemsBoxAndState) {
  const struct {
    char item;
    uint8_t options;
    char state;
    int x, y;
    const char* text;
  } cases[] = {
      {'1', 0x00, '1', 10, 3, "Send or not send first char. of UPC/EAN."},
      {'2', 0x00, '0', 25, 12, "and MSI/PLESSEY."},
      {'3', 0x40, '1', 8, 14, "(0 -- not verify, 1 -- verify)"},
      {'4', 0x20, '0', 20, 12, "'$B' represents 'ctrl-B' (hex 02)."},
      {'5', 0x80, '1', 8, 13, "In this case, only the major code will be sent."},
  };
  for (const auto& c : cases) {
    RunMenu m(std::string(1, c.item), c.options);
    // The script holds just the menu key, so the keys run out while the dialog waits and its box
    // is still on the screen.
    run_until_keys_end([&] { m.go(); });
    const TestRun& run = m.run;
    // Window columns 8-66, rows 6-24.
    EXPECT_EQ(run.text(8 + 29, 6 + 15, 1), std::string(1, c.state)) << c.item;
    EXPECT_EQ(run.attr(8 + 29, 6 + 15), attr::kCurrent) << c.item;
    EXPECT_EQ(run.text(8 + 7, 6 + 15, 21), "Please type a number:") << c.item;
    const std::string text = c.text;
    EXPECT_EQ(run.text(8 + c.x - 1, 6 + c.y - 1, static_cast<int>(text.size())), text) << c.item;
    EXPECT_EQ(run.text(8, 6, 1), "┌");
    // The box is 18 rows high and starts on row 6, so its last row is 6 + 18 - 1 = 23, one above
    // the window's bottom row.
    EXPECT_EQ(run.text(66, 23, 1), "┘");
  }
}

// For item 2 a "1" sets the bit: 0x07 | 0x08 = 0x0F. For item 4 a "1" clears it: 0xFF & ~0x20 =
// 0xDF. Where the answer equals the present state, as with "1" for item 1 at 0x00, the image must
// not be marked modified.
TEST(BarCodeDialog, StoresTheOptionAndKeepsBitsZeroToTwo) {
  const struct {
    uint8_t before;
    std::string keys;  // after the menu key
    char item;
    uint8_t after;
    uint8_t modified;
  } cases[] = {
      {0x00, "0", '1', 0x10, 1},
      {0x00, "1", '1', 0x00, 0},
      {0x07, "1", '2', 0x0F, 1},
      {0x07, "0", '2', 0x07, 0},
      {0x00, "1", '3', 0x40, 1},
      {0xFF, "0", '3', 0xBF, 1},
      {0xFF, "1", '4', 0xDF, 1},
      {0x07, "0", '4', 0x27, 1},
      {0x05, "1", '5', 0x85, 1},
      {0xFF, "0", '5', 0x7F, 1},
      // Other keys are ignored silently until 0, 1 or Esc.
      {0x02, "x<F2>9<Enter>0", '1', 0x12, 1},
  };
  for (const auto& c : cases) {
    RunMenu m(std::string(1, c.item) + c.keys + "<Esc>", c.before);
    // A wrong length and type are planted first. Taking 0 or 1 must put back length 2 and type
    // 0x03, even in the cases where the option byte itself does not change.
    slot(m.run.img(), rec::kBarCodeOptions)[0] = 3;
    slot(m.run.img(), rec::kBarCodeOptions)[1] = 0x55;
    EXPECT_NO_THROW(m.go());
    EXPECT_EQ(record_bytes(m.run.img(), rec::kBarCodeOptions, 3), (Bytes{2, 0x03, c.after}))
        << int(c.before) << " item " << c.item << " " << c.keys;
    EXPECT_EQ(m.run.img().modified, c.modified) << int(c.before) << " item " << c.item;
    EXPECT_EQ(m.run.fe.beep_count(), 0);
  }
}

// Unlike an answer of 0 or 1, leaving the dialog must not even repair the length and type bytes.
// The whole slot is compared, so the planted byte 3 behind the value counts too.
TEST(BarCodeDialog, EnterOrEscWritesNothingAtAll) {
  for (const char* keys : {"<Enter>", "<Esc>", "x<Esc>", "<F3><Esc>"}) {
    for (char item = '1'; item <= '5'; ++item) {
      RunMenu m(std::string(1, item) + keys + "<Esc>", 0x5A);
      uint8_t* s = slot(m.run.img(), rec::kBarCodeOptions);
      s[0] = 3;
      s[1] = 0x77;
      s[3] = 0x99;
      const Bytes before = record_bytes(m.run.img(), rec::kBarCodeOptions, kSlotSize);
      EXPECT_NO_THROW(m.go());
      EXPECT_EQ(record_bytes(m.run.img(), rec::kBarCodeOptions, kSlotSize), before) << keys << item;
      EXPECT_EQ(m.run.img().modified, 0) << keys << item;
    }
  }
}

TEST(BarCodeDialog, Results) {
  TestRun run("<Enter>");
  make_blank_image(run.img());
  // Enter reports kDone although it stores nothing, so a caller cannot take kDone as a sign that
  // the option changed.
  EXPECT_EQ(bar_code_option_dialog(run.con, run.img(), 2), Choice::kDone);
  run.fe.keys("<Esc>");
  EXPECT_EQ(bar_code_option_dialog(run.con, run.img(), 2), Choice::kCancelled);
  run.fe.keys("1");
  EXPECT_EQ(bar_code_option_dialog(run.con, run.img(), 2), Choice::kDone);
  EXPECT_EQ(slot(run.img(), rec::kBarCodeOptions)[2], 0x08);
}

TEST(BarCodeOptions, EveryChangeTouchesOnlyItsBit) {
  // The masks stand in menu order, item 1 first. Comparing both bytes with the item's own bit
  // masked out proves the other seven bits are kept, for each of the 256 byte values.
  const uint8_t bits[] = {0x10, 0x08, 0x40, 0x20, 0x80};
  for (int b = 0; b < 256; ++b) {
    for (int item = 1; item <= 5; ++item) {
      for (int state = 0; state <= 1; ++state) {
        const uint8_t after = bar_code_set_option(static_cast<uint8_t>(b), item, state);
        ASSERT_EQ(after & ~bits[item - 1], b & ~bits[item - 1]) << b << " " << item;
        ASSERT_EQ(bar_code_option_state(after, item), state) << b << " " << item;
      }
    }
  }
}

TEST(BarCodeLists, SixAndSevenEditHeaderAndSuffix) {
  const struct {
    char key;
    int record;
    uint8_t type;
    int y;
  } cases[] = {
      {'6', rec::kBarCodeHeader, 0x04, 12},
      {'7', rec::kBarCodeSuffix, 0x05, 13},
  };
  for (const auto& c : cases) {
    RunMenu m(std::string(1, c.key) + "ab<Enter><Enter><Esc>");
    store_setting(m.run.img(), rec::kCountry, rec::kTypeCountry, 2);
    const uint8_t old[] = {48};
    store_code_list(m.run.img(), c.record, 1, old);
    // Seeding the records may have marked the image, so the flag is cleared to let the editor's
    // own store account for the 1 expected below.
    m.run.img().modified = 0;
    EXPECT_NO_THROW(m.go());
    // The length byte counts the type, the count and the codes: 1 + 1 + 2 = 4.
    EXPECT_EQ(record_bytes(m.run.img(), c.record, 5), (Bytes{4, c.type, 2, 31, 50})) << c.key;
    EXPECT_EQ(m.run.img().modified, 1);
    EXPECT_EQ(m.run.text(sx(21), sy(c.y), 3), "ab ") << c.key;
    const int other = c.record == rec::kBarCodeHeader ? rec::kBarCodeSuffix : rec::kBarCodeHeader;
    // A length of 2 is an empty list, type and count alone, so the edit did not reach the other
    // record.
    EXPECT_EQ(slot(m.run.img(), other)[0], 2) << c.key;
  }
}

TEST(BarCodeLists, EditorShowsTheLayoutAndCurrentContents) {
  RunMenu m("7");
  store_setting(m.run.img(), rec::kCountry, rec::kTypeCountry, 2);
  const uint8_t old[] = {22, 46};
  store_code_list(m.run.img(), rec::kBarCodeSuffix, 2, old);
  run_until_keys_end([&] { m.go(); });
  EXPECT_EQ(m.run.text(68, 4, 12), "  W.GERMANY ");
  EXPECT_EQ(m.run.text(1, 24, 21), "Current contents :zy ");
  EXPECT_EQ(m.run.attr(1, 24), attr::kContents);
  EXPECT_EQ(m.run.text(1, 25, 14), " Enter codes: ");
  // Keys can be added after a script has run out; this Esc lets a fresh call of the editor return
  // normally.
  m.run.fe.keys("<Esc>");
  EXPECT_NO_THROW(code_list_editor(m.run.entry(), rec::kBarCodeSuffix));
}

}  // namespace
