/*
 * Runs the stripe reader menu, its three number dialogs and the key code list editor from scripted
 * keys, and checks the screen and the raw record slots. Records are planted either through the
 * store functions or byte by byte with set_slot, which allows lengths, types and counts that the
 * program itself would not write. Scripts that return to the menu and leave it with Esc test what
 * was stored; scripts that run out under run_until_keys_end test what is on the screen at that
 * moment. Some tests call a dialog or the editor directly to see its result or its screen without
 * the menu.
 */
#include "readers/stripe_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/records.h"
#include "support/test_support.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Screen position of menu window position (x, y): the menu window starts at
// column 12, row 2.
int sx(int x) {
  // Positions count from 1 on both sides, so window position (1, 1) is screen position (12, 2).
  return 11 + x;
}
int sy(int y) {
  return 1 + y;
}

// Overwrites the start of the slot and keeps the bytes behind it, without touching the modified
// flag. `bytes` must not be longer than kSlotSize.
void set_slot(SetupImage& img, int r, const Bytes& bytes) {
  std::memcpy(slot(img, r), bytes.data(), bytes.size());
}
Bytes slot_bytes(const SetupImage& img, int r) {
  const uint8_t* s = slot(img, r);
  return Bytes(s, s + kSlotSize);
}

// Each case gets its own console and blank image, so a test must plant its records between the
// constructor and go().
struct RunMenu {
  explicit RunMenu(std::string_view keys) : run(keys) { make_blank_image(run.img()); }
  TestRun run;
  void go() { stripe_reader_menu(run.entry()); }
};

TEST(StripeReaderPictures, HaveTheirSizes) {
  const struct {
    const char* name;
    int w, h;
  } boxes[] = {
      {"magnetic stripe reader menu", 57, 22},
      {"tracks to read box", 47, 17},
      {"track sequence box", 59, 21},
      {"strip sentinel box", 64, 11},
  };
  for (const auto& b : boxes) {
    const Picture* found = nullptr;
    // The pictures are local to their source file, so they are found by name through the list of
    // all pictures. Renaming one there fails here at the null check.
    for (const Picture* p : Picture::all()) {
      if (std::string(p->name()) == b.name) found = p;
    }
    ASSERT_NE(found, nullptr) << b.name;
    EXPECT_EQ(found->problem(), "") << b.name;
    EXPECT_EQ(found->width(), b.w) << b.name;
    EXPECT_EQ(found->height(), b.h) << b.name;
  }
}

TEST(StripeReaderMenu, DrawsItemsAndFactoryValues) {
  RunMenu m("");
  // With an empty script the keys run out at the menu's first read, after one complete drawing.
  run_until_keys_end([&] { m.go(); });
  const TestRun& run = m.run;
  EXPECT_EQ(run.text(sx(17), sy(3), 22), "Magnetic Stripe Reader");
  EXPECT_EQ(run.text(sx(23), sy(4), 10), "Setup Menu");
  EXPECT_EQ(run.text(sx(9), sy(17), 32), "6. Strip start and end sentinel:");
  EXPECT_EQ(run.text(sx(9), sy(21), 10), "(Esc=Exit)");
  EXPECT_EQ(run.text(sx(1), sy(1), 1), "┌");
  EXPECT_EQ(run.text(sx(57), sy(22), 1), "┘");
  // Empty lists are 12 blanks in the field colour.
  for (int y : {7, 9, 11}) {
    EXPECT_EQ(run.text(sx(23), sy(y), 12), "            ") << y;
    EXPECT_EQ(run.attr(sx(23), sy(y)), attr::kBox) << y;
    // Twelve blanks from column 23 end in column 34, so column 35 must already have the screen
    // colour again.
    EXPECT_EQ(run.attr(sx(34), sy(y)), attr::kBox) << y;
    EXPECT_EQ(run.attr(sx(35), sy(y)), attr::kScreen) << y;
  }
  EXPECT_EQ(run.text(sx(30), sy(13), 5), " Any ");
  EXPECT_EQ(run.text(sx(37), sy(15), 7), " 1-2-3 ");
  EXPECT_EQ(run.text(sx(42), sy(17), 4), " No ");
  EXPECT_EQ(run.attr(sx(42), sy(17)), attr::kBox);
  EXPECT_EQ(run.con.screen_x(), sx(27));
  EXPECT_EQ(run.con.screen_y(), sy(20));
}

TEST(StripeReaderMenu, ShowsEverySettingsValueAndNotDefinedOutsideItsRange) {
  const struct {
    int record;
    int x, y;
    uint8_t value;
    const char* text;
  } cases[] = {
      {rec::kTracks, 30, 13, 0, " Any "},
      {rec::kTracks, 30, 13, 1, " 1 "},
      {rec::kTracks, 30, 13, 2, " 2 "},
      {rec::kTracks, 30, 13, 3, " 3 "},
      {rec::kTracks, 30, 13, 4, " 1 & 2 "},
      {rec::kTracks, 30, 13, 5, " 2 & 3 "},
      {rec::kTracks, 30, 13, 6, " All "},
      {rec::kTracks, 30, 13, 7, " Not defined "},
      {rec::kTracks, 30, 13, 255, " Not defined "},
      {rec::kSequence, 37, 15, 0, " 1-2-3 "},
      {rec::kSequence, 37, 15, 1, " 1-3-2 "},
      {rec::kSequence, 37, 15, 2, " 2-1-3 "},
      {rec::kSequence, 37, 15, 3, " 2-3-1 "},
      {rec::kSequence, 37, 15, 4, " 3-1-2 "},
      {rec::kSequence, 37, 15, 5, " 3-2-1 "},
      {rec::kSequence, 37, 15, 6, " Not defined "},
      {rec::kStrip, 42, 17, 0, " No "},
      {rec::kStrip, 42, 17, 1, " Yes "},
      {rec::kStrip, 42, 17, 2, " Not defined "},
      {rec::kStrip, 42, 17, 3, " Not defined "},
  };
  for (const auto& c : cases) {
    RunMenu m("<Esc>");
    // The byte is written directly because a dialog would refuse the values outside the range.
    // Drawing such a value must neither repair it nor mark the image.
    slot(m.run.img(), c.record)[2] = c.value;
    EXPECT_NO_THROW(m.go());
    const std::string text = c.text;
    EXPECT_EQ(m.run.text(sx(c.x), sy(c.y), static_cast<int>(text.size())), text)
        << c.record << " = " << int(c.value);
    EXPECT_EQ(m.run.img().modified, 0);
  }
}

TEST(StripeReaderMenu, RefusedKeysBeepOnceEach) {
  // The refused keys are 0, 7, x, F1 and Enter. Unlike in the bar code menu, '0' does not leave
  // here.
  RunMenu m("07x<F1><Enter><Esc>");
  EXPECT_NO_THROW(m.go());
  EXPECT_EQ(m.run.fe.beep_count(), 5);
  EXPECT_EQ(m.run.img().modified, 0);
}

TEST(StripeReaderMenu, ListFieldsShowTheirRendering) {
  RunMenu m("<Esc>");
  const uint8_t abc[] = {31, 50, 48};
  store_code_list(m.run.img(), rec::kStripeReaderSeparator, 3, abc);
  m.go();
  EXPECT_EQ(m.run.text(sx(23), sy(9), 4), "abc ");
  EXPECT_EQ(m.run.attr(sx(23), sy(9)), attr::kBox);
  // A list that is not empty colours just its own text: "abc" takes columns 23 to 25 and is not
  // padded to the twelve columns of an empty field.
  EXPECT_EQ(m.run.attr(sx(26), sy(9)), attr::kScreen);
  EXPECT_EQ(m.run.text(sx(23), sy(7), 12), "            ");
}

TEST(StripeReaderMenu, LongListStopsBeforeTheFrameAndMarksTheCut) {
  RunMenu m("<Esc>");
  Bytes esc(20, 90);  // "<Esc>" twenty times: 100 characters
  store_code_list(m.run.img(), rec::kStripeReaderHeader, 20, esc.data());
  m.go();
  const TestRun& run = m.run;
  // The room is 57 - 23 = 34 columns: 33 characters of the list, which cuts the seventh "<Esc>"
  // after "<Es", then the mark. The 35th character read here is the frame.
  EXPECT_EQ(run.text(sx(23), sy(7), 35), "<Esc><Esc><Esc><Esc><Esc><Esc><Es»│");
  EXPECT_EQ(run.text(sx(1), sy(8), 57), run.text(sx(1), sy(2), 57));  // a blank box row
  EXPECT_EQ(run.text(sx(9), sy(9), 13), "2. Separator:");
}

TEST(StripeReaderMenu, CountsBeyondTheRecordRenderNothingFromOutsideIt) {
  const struct {
    Bytes slot;
    std::string field;
  } cases[] = {
      // L = 3 holds one of the two counted codes; byte 4 ('c') is stale.
      {{3, 0x06, 2, 31, 48}, "a<ERR>      "},
      // No code inside the record at all.
      {{2, 0x06, 5, 31, 48}, "<ERR>       "},
      // Not even the count is inside the record.
      {{1, 0x06, 5, 31, 48}, "            "},
      // A length byte beyond the slot is bounded by the slot.
      {{200, 0x06, 30, 31, 48}, "ac"},
  };
  for (const auto& c : cases) {
    RunMenu m("<Esc>");
    // The slot is filled with code 48, which renders as "c", so a read past the record's length
    // would show up as extra letters. In the last case the length covers the filler, and there the
    // "c" after the "a" is expected.
    std::memset(slot(m.run.img(), rec::kStripeReaderHeader), 48, kSlotSize);
    set_slot(m.run.img(), rec::kStripeReaderHeader, c.slot);
    m.go();
    EXPECT_EQ(m.run.text(sx(23), sy(7), static_cast<int>(c.field.size())), c.field)
        << int(c.slot[0]);
  }
}

// The three number dialogs: their boxes, entry positions and ranges.
struct DialogCase {
  char key;
  int record;
  // The type byte expected in the record after a store.
  uint8_t type;
  int left, top;  // window
  int x, y;       // entry position in the window
  // The highest value the dialog takes; the tests use highest + 1 as the refused entry.
  int highest;
  // Window position of one line of the box, which shows that the right picture was drawn in the
  // right place.
  int text_x, text_y;
  const char* text;
};
const DialogCase kDialogs[] = {
    {'4', rec::kTracks, 0x0D, 18, 5, 34, 15, 6, 6, 13, "6 -- All 3 tracks if available."},
    {'5', rec::kSequence, 0x0E, 12, 3, 34, 19, 5, 12, 17, "2 : 2--1--3         5 : 3--2--1"},
    {'6', rec::kStrip, 0x14, 10, 5, 34, 9, 1, 9, 7,
     "1 - Yes, strip the the start and end sentinel."},
};

TEST(StripeReaderDialogs, ShowBoxAndCurrentValueAtTheEntryPosition) {
  for (const auto& d : kDialogs) {
    RunMenu m(std::string(1, d.key));
    // The value 1 is in range for each of the three records, so one expected digit serves them
    // all.
    slot(m.run.img(), d.record)[2] = 1;
    run_until_keys_end([&] { m.go(); });
    const TestRun& run = m.run;
    // Both the window corner and the entry position count from 1, hence the -1: for the tracks
    // dialog 18 + 34 - 1 = 51 and 5 + 15 - 1 = 19.
    const int ex = d.left + d.x - 1, ey = d.top + d.y - 1;
    EXPECT_EQ(run.text(ex, ey, 1), "1") << d.key;
    EXPECT_EQ(run.attr(ex, ey), attr::kCurrent) << d.key;
    EXPECT_EQ(run.text(d.left + d.text_x - 1, d.top + d.text_y - 1,
                       static_cast<int>(std::string(d.text).size())),
              d.text)
        << d.key;
    EXPECT_EQ(run.attr(d.left, d.top), attr::kBox) << d.key;
  }
}

TEST(StripeReaderDialogs, OutOfRangeOrEmptyAsksAgainThenStoresTheValue) {
  for (const auto& d : kDialogs) {
    const std::string too_high = std::to_string(d.highest + 1);
    // Too high, an emptied field, then the highest value.
    RunMenu m(std::string(1, d.key) + too_high + "<Enter>" + "x<Enter>" +
              std::to_string(d.highest) + "<Enter><Esc>");
    // Length 5 and type 0x77 are wrong on purpose; the accepted value must bring back length 2 and
    // the record's own type.
    set_slot(m.run.img(), d.record, {5, 0x77, 0, 9, 9, 9});
    EXPECT_NO_THROW(m.go());
    EXPECT_EQ(slot_bytes(m.run.img(), d.record)[0], 2) << d.key;
    EXPECT_EQ(slot_bytes(m.run.img(), d.record)[1], d.type) << d.key;
    EXPECT_EQ(slot_bytes(m.run.img(), d.record)[2], d.highest) << d.key;
    EXPECT_EQ(m.run.img().modified, 1) << d.key;
    // Asking again is silent.
    EXPECT_EQ(m.run.fe.beep_count(), 0) << d.key;
  }
}

TEST(StripeReaderDialogs, TracksSixStoresAndShowsAll) {
  // '4' opens the tracks dialog, 7 is above the highest value of 6 and is asked again, and 6 is
  // stored. The menu drawn afterwards must show the new value.
  RunMenu m("47<Enter>6<Enter><Esc>");
  EXPECT_NO_THROW(m.go());
  const Bytes r = slot_bytes(m.run.img(), rec::kTracks);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{2, 0x0D, 6}));
  EXPECT_EQ(m.run.img().modified, 1);
  EXPECT_EQ(m.run.text(sx(30), sy(13), 5), " All ");
  EXPECT_EQ(m.run.fe.beep_count(), 0);
}

TEST(StripeReaderDialogs, EnterOnTheShownValueRewritesTheFormOnly) {
  for (const auto& d : kDialogs) {
    RunMenu m(std::string(1, d.key) + "<Enter><Esc>");
    // The value 1 is already stored, so Enter corrects length and type but must not mark the
    // image. The 7 lies beyond the new length of 2 and stays where it is.
    set_slot(m.run.img(), d.record, {3, 0x00, 1, 7});
    EXPECT_NO_THROW(m.go());
    const Bytes r = slot_bytes(m.run.img(), d.record);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{2, d.type, 1, 7})) << d.key;
    EXPECT_EQ(m.run.img().modified, 0) << d.key;
  }
}

TEST(StripeReaderDialogs, EscLeavesTheRecordUntouched) {
  for (const auto& d : kDialogs) {
    // Three ways to cancel: at once, after typing a digit without Enter, and after a refused
    // value, as 9 is above the highest value of each dialog. The odd length and type planted below
    // must survive as well.
    for (const char* keys : {"<Esc>", "0<Esc>", "9<Enter><Esc>"}) {
      RunMenu m(std::string(1, d.key) + keys + "<Esc>");
      set_slot(m.run.img(), d.record, {5, 0x77, 9, 1, 2, 3});
      const Bytes before = slot_bytes(m.run.img(), d.record);
      EXPECT_NO_THROW(m.go());
      EXPECT_EQ(slot_bytes(m.run.img(), d.record), before) << d.key << keys;
      EXPECT_EQ(m.run.img().modified, 0) << d.key << keys;
    }
  }
}

TEST(StripeReaderDialogs, ResultsAndAStoredValueOutOfRangeIsKept) {
  TestRun run("<Esc>");
  make_blank_image(run.img());
  EXPECT_EQ(tracks_dialog(run.con, run.img()), Choice::kCancelled);
  run.fe.keys("3<Enter>");
  EXPECT_EQ(track_sequence_dialog(run.con, run.img()), Choice::kDone);
  EXPECT_EQ(slot(run.img(), rec::kSequence)[2], 3);
  // Record 657 holding 3: Enter keeps nothing, the dialog asks again.
  slot(run.img(), rec::kStrip)[2] = 3;
  // The sequence dialog above has just stored a 3 and marked the image, so the flag is cleared
  // before the next check.
  run.img().modified = 0;
  // Both Enters offer the stored 3, which is above the highest value of 1, so the dialog is still
  // open when Esc arrives.
  run.fe.keys("<Enter><Enter><Esc>");
  EXPECT_EQ(strip_sentinel_dialog(run.con, run.img()), Choice::kCancelled);
  EXPECT_EQ(slot(run.img(), rec::kStrip)[2], 3);
  EXPECT_EQ(run.img().modified, 0);
}

// The list editor. Without a capture factory the entry reads the console's
// keys as a terminal's: "a" is key 31, "b" 50, "c" 48.
struct EditorCase {
  const char* name;
  std::string keys;  // after the menu key
  // Just as many bytes as are listed here are compared; what lies behind them in the slot is left
  // open.
  Bytes stored;      // bytes 0.. of the record afterwards
  uint8_t modified;
};

// The prompt on row 25, whole; a terminal that cannot show Num Lock has the
// entry name the key that stands in for it.
void expect_prompt(const TestRun& run) {
  const std::string row = row_text(run.con, 25);
  // The first 53 characters end right before the name of the toggle key, so the comparison does
  // not depend on which key is shown.
  EXPECT_EQ(row.substr(0, 53), " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code, ") << row;
  EXPECT_NE(row.find("=Toggle mode"), std::string::npos) << row;
}

// The record starts as the list "c". Enter twice accepts a list, even an empty one, while Esc
// after a typed key first empties the entry and a second Esc cancels. Accepting marks the image
// even if the list is the same as before, which differs from the number dialogs.
TEST(StripeReaderEditor, StoresAnAcceptedListAndKeepsTheRecordType) {
  const EditorCase cases[] = {
      {"two keys", "ab<Enter><Enter>", {4, 0x06, 2, 31, 50}, 1},
      {"empty entry accepted", "<Enter><Enter>", {2, 0x06, 0}, 1},
      {"cancelled", "<Esc>", {3, 0x06, 1, 48}, 0},
      {"emptied, then cancelled", "a<Esc><Esc>", {3, 0x06, 1, 48}, 0},
      {"the same list again still marks the image", "c<Enter><Enter>", {3, 0x06, 1, 48}, 1},
  };
  for (const auto& c : cases) {
    RunMenu m("1" + c.keys + "<Esc>");
    const uint8_t old[] = {48};
    store_code_list(m.run.img(), rec::kStripeReaderHeader, 1, old);
    // Cleared after the old list is planted, so the flag reflects the editor alone.
    m.run.img().modified = 0;
    EXPECT_NO_THROW(m.go()) << c.name;
    const Bytes r = slot_bytes(m.run.img(), rec::kStripeReaderHeader);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + c.stored.size()), c.stored) << c.name;
    EXPECT_EQ(m.run.img().modified, c.modified) << c.name;
  }
}

TEST(StripeReaderEditor, EachListItemEditsItsOwnRecord) {
  const struct {
    char key;
    int record;
    int x, y;
  } items[] = {
      {'1', rec::kStripeReaderHeader, 23, 7},
      {'2', rec::kStripeReaderSeparator, 23, 9},
      {'3', rec::kStripeReaderSuffix, 23, 11},
  };
  for (const auto& it : items) {
    RunMenu m(std::string(1, it.key) + "ab<Enter><Enter><Esc>");
    m.go();
    for (int r = rec::kBarCodeHeader; r <= rec::kStripeReaderSuffix; ++r) {
      // The edited list has length 4, for type, count and two codes; an empty one has 2. Going
      // through all five list records, the bar code ones included, shows that no neighbour was
      // written.
      EXPECT_EQ(slot(m.run.img(), r)[0], r == it.record ? 4 : 2) << it.key << " " << r;
    }
    EXPECT_EQ(m.run.text(sx(it.x), sy(it.y), 3), "ab ") << it.key;
  }
}

// A leading 255 marks a list of hex codes, shown as "(hex)" and the bytes. The marker alone has a
// count of 1 but holds no code, so it still reads "<Empty>". Codes 22 and 46 under country 2 show
// that the rendering follows the country record.
TEST(StripeReaderEditor, ShowsLayoutCurrentContentsAndPrompt) {
  const struct {
    Bytes codes;
    uint8_t country;
    std::string contents;
  } cases[] = {
      {{}, 0, "Current contents :<Empty>"},
      {{31, 50}, 0, "Current contents :ab"},
      {{22, 46}, 2, "Current contents :zy"},
      {{255, 0x16, 0x1E}, 0, "Current contents :(hex)16 1e "},
      {{255}, 0, "Current contents :<Empty>"},
  };
  for (const auto& c : cases) {
    TestRun run("");
    make_blank_image(run.img());
    store_setting(run.img(), rec::kCountry, rec::kTypeCountry, c.country);
    store_code_list(run.img(), rec::kStripeReaderHeader, static_cast<int>(c.codes.size()),
                    c.codes.data());
    // Without keys the editor stops waiting in the entry, with the contents line and the prompt
    // already drawn.
    run_until_keys_end([&] { code_list_editor(run.entry(), rec::kStripeReaderHeader); });
    EXPECT_EQ(row_text(run.con, 24).substr(0, c.contents.size()), c.contents);
    EXPECT_EQ(run.attr(1, 24), attr::kContents);
    expect_prompt(run);
    // Column 80 is behind the prompt's text, so this checks that row 25 is coloured to its end.
    EXPECT_EQ(run.attr(80, 25), attr::kBox);
    // The reference layout of the country.
    EXPECT_EQ(run.text(68, 4, 12), c.country == 2 ? "  W.GERMANY " : "     USA    ");
  }
}

TEST(StripeReaderEditor, HexListIsStoredWithItsMarkerCounted) {
  RunMenu m(
      "2"
      "16<Enter>1e<Enter><Enter><Enter>"
      "<Esc>");
  // The mode belongs to the session and is set before the run, so the typed digits are taken as
  // hex codes, with an Enter after each.
  m.run.session->entry.mode = EntryMode::kHex;
  EXPECT_NO_THROW(m.go());
  const Bytes r = slot_bytes(m.run.img(), rec::kStripeReaderSeparator);
  // The marker 255 is a list entry like the codes: the count is 3 for two typed codes, and the
  // length is 2 + 3 = 5.
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{5, 0x07, 3, 255, 0x16, 0x1E}));
  EXPECT_EQ(m.run.text(sx(23), sy(9), 11), "(hex)16 1e ");
}

TEST(StripeReaderEditor, LongCurrentContentsEndsAboveThePrompt) {
  TestRun run("");
  make_blank_image(run.img());
  Bytes esc(20, 90);
  store_code_list(run.img(), rec::kStripeReaderSuffix, 20, esc.data());
  std::string line = "Current contents :";
  for (int i = 0; i < 20; ++i) line += "<Esc>";
  run_until_keys_end([&] { code_list_editor(run.entry(), rec::kStripeReaderSuffix); });
  // The line began on row 23, which the entry has taken for its own list;
  // its second row is on row 24 and the prompt on row 25 is whole.
  EXPECT_EQ(row_text(run.con, 23).substr(0, 15), "New contents : ");
  // The line has 18 + 100 = 118 characters, so 80 of them fill row 23 and the remaining 38 are
  // expected on row 24.
  EXPECT_EQ(row_text(run.con, 24).substr(0, line.size() - 80), line.substr(80));
  expect_prompt(run);
}

TEST(StripeReaderEditor, CountBeyondTheRecordCopiesOnlyWhatItHolds) {
  TestRun run("");
  make_blank_image(run.img());
  std::memset(slot(run.img(), rec::kStripeReaderHeader), 48, kSlotSize);
  // Length 3 covers the type, the count and one code, although the count says 2. Byte 4 still
  // holds the filler 48, so a copy guided by the count alone would show a "c" in place of the
  // "<ERR>".
  set_slot(run.img(), rec::kStripeReaderHeader, {3, 0x06, 2, 31});
  run_until_keys_end([&] { code_list_editor(run.entry(), rec::kStripeReaderHeader); });
  EXPECT_EQ(row_text(run.con, 24).substr(0, 25), "Current contents :a<ERR> ");
}

}  // namespace
