/*
 * Runs the editor's operations with scripted keys on a headless console and checks the screen, the
 * image bytes and the undo history. A script is typed key by key, with names such as <Enter> in
 * angle brackets, and location numbers in it are hexadecimal. A script that ends early makes the
 * operation stop at its next read, so stops_waiting can look at a prompt as the operator would see
 * it. Scripts that run to a leaving key check the final image instead. The fixtures derive from
 * Editor and reset the modified mark after their setup, so a 1 comes from the operation under
 * test.
 */
#include "keymap/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/records.h"
#include "image/setup_file.h"
#include "keycodes/country.h"
#include "keycodes/render.h"
#include "keymap/edits.h"
#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "support/headless.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A run on a blank image whose picture has been drawn once, as the editor's
// operations find it.
struct Editor : TestRun {
  // Starts from a blank image without drawing it. Tests that call an operation directly use redraw
  // first, while key_map_editor draws for itself.
  explicit Editor(std::string_view script = {}, int level = 0) : TestRun(script) {
    make_blank_image(img());
    session->keymap.level = static_cast<uint8_t>(level);
  }
  // The operations start from the redrawn picture in drawn_picture.
  void redraw() { draw_key_map(con, img(), session->keymap, kLocations); }

  Bytes record(int r) const {
    // The first byte of a slot counts the bytes after it, so the record is s[0] + 1 bytes long.
    // What lies behind it in the slot is left out.
    const uint8_t* s = session->image.working[r];
    return Bytes(s, s + s[0] + 1);
  }
  Bytes key(int level, int loc) const { return record(rec::key_record(level, loc)); }
  std::string row(int y) const { return text(1, y, 80); }
  // Runs `fn` until the script runs out; false when it returned first.
  template <typename Fn>
  bool stops_waiting(Fn&& fn) {
    // Reading past the end of the script throws ScriptExhausted, which unwinds the operation but
    // leaves screen and image as they were at that moment.
    try {
      fn();
    } catch (const ScriptExhausted&) {
      return true;
    }
    return false;
  }
  // Every cell from column l to r of row y in attribute a.
  void expect_attr(int l, int r, int y, uint8_t a) const {
    for (int x = l; x <= r; ++x) {
      // ASSERT ends just this helper at the first wrong cell, so a bad row gives one message and
      // not eighty.
      ASSERT_EQ(attr(x, y), a) << "column " << x << " row " << y << "\n" << screen();
    }
  }
};

std::string padded(std::string s) {
  // row() returns the full 80 columns, so expected texts are filled up with blanks before they are
  // compared.
  s.resize(80, ' ');
  return s;
}

// An empty single key of its own at level v.
Bytes empty_key(int v, int loc) {
  // The bytes are the length 4, the level's type, one member, that member, and a code count of 0.
  return {4, rec::kLevelType[v], 1, static_cast<uint8_t>(loc), 0};
}

// A key record: the level's type, the key cap, its codes.
Bytes key_record(int v, Bytes members, Bytes codes) {
  // The 3 covers the type, the member count and the code count. One member and one code make 1 + 1
  // + 3 = 5, as in {5, type, 1, 0x15, 1, 50}.
  Bytes r = {static_cast<uint8_t>(members.size() + codes.size() + 3), rec::kLevelType[v],
             static_cast<uint8_t>(members.size())};
  r.insert(r.end(), members.begin(), members.end());
  r.push_back(static_cast<uint8_t>(codes.size()));
  r.insert(r.end(), codes.begin(), codes.end());
  return r;
}

// ---------------------------------------------------------------------------
// The command line.

TEST(CommandLine, ItemsAtEachLevelAndRepeatState) {
  const char* kLevels[] = {"N", "S", "C", "A"};
  // 2 is neither on nor off and must read as OFF.
  for (int repeat = 0; repeat <= 2; ++repeat) {
    for (int level = 0; level < 4; ++level) {
      Editor e({}, level);
      store_setting(e.img(), rec::kRepeat, rec::kTypeRepeat, static_cast<uint8_t>(repeat));
      // With an empty script the editor stops at its first read, when the command line is
      // complete.
      ASSERT_TRUE(e.stops_waiting([&] { key_map_editor(e.editor()); }));
      const std::string want = std::string("1-Edit  2-Add  3-Move  4-Delete  5-Set Null  ") +
                               (repeat == 1 ? "6-Repeat:ON " : "6-Repeat:OFF") +
                               "  7-Level:" + kLevels[level] + "  0-Exit";
      EXPECT_EQ(e.row(25), padded(want)) << repeat << level;
      e.expect_attr(1, 80, 25, 0x70);
      // The cursor waits right behind "0-Exit", which starts at 71 and is 6 long.
      EXPECT_EQ(e.con.screen_x(), 77);
      EXPECT_EQ(e.con.screen_y(), 25);
      EXPECT_EQ(e.con.textattr(), 0x1E);
      // Thirteen columns, to see that the longer "ON" text of the loop still ends in blanks before
      // the level item at 60.
      EXPECT_EQ(e.text(46, 25, 13), repeat == 1 ? "6-Repeat:ON  " : "6-Repeat:OFF ");
    }
  }
}

TEST(CommandLine, KeysThatLeaveAndKeysThatBeep) {
  struct Case {
    const char* script;
    int beeps;
  };
  // F1 and 8 are no commands and beep once each. In the last case Esc leaves just Add, and the 0
  // then leaves the editor.
  const Case cases[] = {{"0", 0}, {"<Esc>", 0}, {"x0", 1}, {"<F1>8<Esc>", 2}, {"2<Esc>0", 0}};
  for (const Case& c : cases) {
    Editor e(c.script);
    EXPECT_NO_THROW(key_map_editor(e.editor())) << c.script;
    EXPECT_EQ(e.fe.beep_count(), c.beeps) << c.script;
    EXPECT_TRUE(e.fe.script_done()) << c.script;
    EXPECT_EQ(e.img().modified, 0) << c.script;
  }
}

TEST(CommandLine, ShowsLevelAndRepeatChangesAtOnce) {
  // 7 opens the level dialog and 3 picks Ctrl; 6 opens the repeat dialog and 1 answers on. In the
  // second script Enter keeps the level and 0 turns repeat off.
  Editor e("7361");
  ASSERT_TRUE(e.stops_waiting([&] { key_map_editor(e.editor()); }));
  EXPECT_EQ(e.text(60, 25, 9), "7-Level:C");
  EXPECT_EQ(e.text(46, 25, 12), "6-Repeat:ON ");
  Editor off("7<Enter>60");
  ASSERT_TRUE(off.stops_waiting([&] { key_map_editor(off.editor()); }));
  EXPECT_EQ(off.text(46, 25, 12), "6-Repeat:OFF");
  EXPECT_EQ(off.text(60, 25, 9), "7-Level:N");
}

TEST(CommandLine, ShiftLevelMarksOnlyWhatShiftHas) {
  Editor e({}, 1);
  set_key(e.img(), 0, 0x01, {30});           // Normal only
  set_key(e.img(), 1, 0x02, {31});           // Shift
  set_group(e.img(), 1, {0x24, 0x2A}, {5});  // a stacked dual key cap at Shift
  set_group(e.img(), 0, {0x28, 0x29}, {6});  // a dual key cap at Normal only
  ASSERT_TRUE(e.stops_waiting([&] { key_map_editor(e.editor()); }));
  EXPECT_EQ(e.text(60, 25, 9), "7-Level:S");
  // At Shift, a key with codes only at Normal is 0x1F and a key with Shift codes 0x2F. The dual
  // key cap programmed at Shift is filled as one block of 0x4F, including the row between its two
  // cells.
  e.expect_attr(5, 6, 3, 0x1F);
  e.expect_attr(8, 9, 3, 0x2F);
  for (int y = 8; y <= 10; ++y) e.expect_attr(52, 54, y, 0x4F);
  e.expect_attr(70, 72, 8, 0x1F);
  e.expect_attr(73, 73, 8, 0x1E);  // no separator for cells drawn alone
  e.expect_attr(74, 76, 8, 0x1F);
  e.expect_attr(11, 12, 3, 0x1E);
}

TEST(CommandLine, DamagedKeyCapEndsTheProgram) {
  struct Case {
    Bytes members;
  };
  // 05 and 07 skip 06, and 0B and 0D skip 0C. 30 and 31 do stand side by side, yet are refused as
  // a key cap too.
  const Case cases[] = {{{0x05, 0x07}}, {{0x01, 0x02, 0x0B, 0x0D}}, {{0x30, 0x31}}};
  for (const Case& c : cases) {
    Editor shown;
    set_group(shown.img(), 0, c.members, {30});
    // Without a key in the script the run stops at the message, before the program ends.
    ASSERT_TRUE(shown.stops_waiting([&] { key_map_editor(shown.editor()); }));
    EXPECT_EQ(shown.row(25), padded(" Data file contents error, hit any key to exit..."));
    shown.expect_attr(1, 80, 25, 0x70);
    EXPECT_EQ(shown.fe.beep_count(), 1);

    // The x answers "hit any key", and the exit with status 1 follows.
    Editor e("x");
    set_group(e.img(), 0, c.members, {30});
    EXPECT_EQ(exit_status_of([&] { key_map_editor(e.editor()); }), 1);
  }
  // A broken key cap that is not programmed at the current level is only
  // drawn as single cells and does not stop the editor.
  Editor fine("0");
  set_group(fine.img(), 1, {0x05, 0x07}, {30});
  // -1 says that no exit was made: the editor returned in the ordinary way on 0.
  EXPECT_EQ(exit_status_of([&] { key_map_editor(fine.editor()); }), -1);
}

TEST(CommandLine, SetNullStoresTheDelay) {
  // 5 opens the box, 12 and Enter give the delay, and 0 leaves. The record then holds length 2,
  // its type and the value 12.
  Editor e("512<Enter>0");
  EXPECT_NO_THROW(key_map_editor(e.editor()));
  EXPECT_EQ(e.record(rec::kNullDelay), (Bytes{2, 0x0F, 12}));
  EXPECT_EQ(e.img().modified, 1);
}

// ---------------------------------------------------------------------------
// Edit.

TEST(Edit, EmptyEverywhereIsRefused) {
  Editor e("05<Enter>");
  set_key(e.img(), 2, 0x06, {30});  // programmed elsewhere: not the refusal
  e.redraw();
  ASSERT_TRUE(e.stops_waiting([&] { edit_command(e.editor(), kLocations); }));
  EXPECT_EQ(e.row(25), padded(" Key is empty! Please use 'Add' function. Hit any key."));
  e.expect_attr(1, 80, 25, 0x70);
  EXPECT_EQ(e.fe.beep_count(), 1);

  // The x answers the message and Esc leaves at the prompt that comes back, so row 24 must show
  // that prompt again.
  Editor again("05<Enter>x<Esc>");
  again.redraw();
  const Bytes before = image_bytes(again.img());
  EXPECT_NO_THROW(edit_command(again.editor(), kLocations));
  EXPECT_EQ(image_bytes(again.img()), before);
  EXPECT_EQ(again.img().modified, 0);
  EXPECT_EQ(again.row(24), padded(" Enter key location number to edit: "));
}

TEST(Edit, NumbersOutOfRangeBeep) {
  // An empty entry, zero, A2 (162) and FF (255) are each refused with one beep, and Esc then
  // leaves.
  for (const char* script :
       {"<Enter><Esc>", "00<Enter><Esc>", "A2<Enter><Esc>", "FF<Enter><Esc>"}) {
    Editor e(script);
    e.redraw();
    EXPECT_NO_THROW(edit_command(e.editor(), kLocations)) << script;
    EXPECT_EQ(e.fe.beep_count(), 1) << script;
  }
}

// ---------------------------------------------------------------------------
// Move.

TEST(Move, RefusalsLeaveTheImageAlone) {
  struct Case {
    const char* name;
    const char* script;  // up to the refusal's key
    const char* message;
  };
  const Case cases[] = {
      {"dual source", "24<Enter>",
       " Sorry! Move only works on single key cap, press any to continue."},
      {"dual target", "01<Enter>2A<Enter>",
       " Sorry! Move only works on single key cap, press any to continue."},
      {"empty source", "02<Enter>", " Source is empty! Nothing to move, press any to continue."},
      {"onto itself", "01<Enter>01<Enter>", " Sorry! Target is the Source, press any to continue."},
  };
  // Each case runs twice: once stopped at the message to read the screen, once with x and Esc
  // added to go on and compare the image.
  for (const Case& c : cases) {
    auto setup = [](Editor& e) {
      set_key(e.img(), 0, 0x01, {30, 31});
      set_key(e.img(), 1, 0x01, {32});
      // Gives 02 codes at Ctrl alone. The source check looks at the current level, so 02 counts as
      // empty at Normal.
      set_key(e.img(), 2, 0x02, {33});  // programmed, but not at Normal
      set_group(e.img(), 0, {0x24, 0x2A}, {5});
      e.img().modified = 0;
      e.redraw();
    };
    Editor shown(c.script);
    setup(shown);
    ASSERT_TRUE(shown.stops_waiting([&] { move_command(shown.editor(), kLocations); })) << c.name;
    EXPECT_EQ(shown.row(25), padded(c.message)) << c.name;
    shown.expect_attr(1, 80, 25, 0x70);
    EXPECT_EQ(shown.fe.beep_count(), 1) << c.name;

    Editor e(std::string(c.script) + "x<Esc>");
    setup(e);
    const Bytes before = image_bytes(e.img());
    EXPECT_NO_THROW(move_command(e.editor(), kLocations)) << c.name;
    EXPECT_EQ(image_bytes(e.img()), before) << c.name;
    EXPECT_EQ(e.img().modified, 0) << c.name;
    // Asked again for a source, with the source no longer blinking.
    EXPECT_EQ(e.row(24), padded(" Enter key location number to move from (Source): ")) << c.name;
    // 01 has codes at Normal, so its cell must be back to the steady programmed colour, whichever
    // refusal came.
    EXPECT_EQ(e.attr(5, 3), 0x2F) << c.name;
  }
}

TEST(Move, ConfirmedMoveTakesAllFourLevels) {
  Editor e("30<Enter>31<Enter>1<Esc>");
  // The source has nothing at Ctrl, where the target has 41 and 42. The move must empty the target
  // there as well, not merge the two.
  const Bytes codes[4] = {{30, 31}, {32}, {}, {33, 0, 34}};
  for (int v = 0; v < 4; ++v) {
    if (!codes[v].empty()) set_key(e.img(), v, 0x30, codes[v]);
  }
  set_key(e.img(), 0, 0x31, {40});
  set_key(e.img(), 2, 0x31, {41, 42});
  e.img().modified = 0;
  e.redraw();

  EXPECT_NO_THROW(move_command(e.editor(), kLocations));
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(e.key(v, 0x31), key_record(v, {0x31}, codes[v])) << v;
    EXPECT_EQ(e.key(v, 0x30), empty_key(v, 0x30)) << v;
  }
  EXPECT_EQ(e.img().modified, 1);
  // 30 plain, 31 programmed, and so in the saved picture too.
  e.expect_attr(5, 6, 12, 0x1E);
  e.expect_attr(8, 9, 12, 0x2F);
  // Row 12, column 8 is cell 11 * 80 + 7 = 887. With two bytes a cell it starts at byte 1774, and
  // the attribute is the byte after that.
  const int cell = ((12 - 1) * 80 + 8 - 1) * 2;
  EXPECT_EQ(e.session->keymap.drawn_picture[cell + 1], 0x2F);
}

TEST(Move, ScreensOfTheMove) {
  Editor e("30<Enter>31<Enter>");
  set_key(e.img(), 0, 0x30, {30});
  set_key(e.img(), 0, 0x31, {31});
  e.redraw();
  ASSERT_TRUE(e.stops_waiting([&] { move_command(e.editor(), kLocations); }));
  EXPECT_EQ(e.text(1, 23, 17), "Source's contents");
  EXPECT_EQ(e.text(1, 24, 17), "Target's contents");
  EXPECT_EQ(e.row(25), padded(" Confirm move? (1 -- Yes, 0 -- No)"));
  // 0xAF is the programmed 0x2F with the blink bit 0x80 set.
  e.expect_attr(5, 6, 12, 0xAF);
  e.expect_attr(8, 9, 12, 0xAF);

  // '0' takes both highlights back and changes nothing; a wrong key beeps.
  Editor no("30<Enter>31<Enter>x0<Esc>");
  set_key(no.img(), 0, 0x30, {30});
  set_key(no.img(), 0, 0x31, {31});
  no.img().modified = 0;
  no.redraw();
  const Bytes before = image_bytes(no.img());
  EXPECT_NO_THROW(move_command(no.editor(), kLocations));
  EXPECT_EQ(image_bytes(no.img()), before);
  EXPECT_EQ(no.img().modified, 0);
  EXPECT_EQ(no.fe.beep_count(), 1);
  no.expect_attr(5, 6, 12, 0x2F);
  no.expect_attr(8, 9, 12, 0x2F);

  // A target out of range asks for a source again with the source still
  // selected; Esc at the target leaves.
  Editor range("30<Enter>C0<Enter>");
  set_key(range.img(), 0, 0x30, {30});
  range.redraw();
  ASSERT_TRUE(range.stops_waiting([&] { move_command(range.editor(), kLocations); }));
  EXPECT_EQ(range.row(24), padded(" Enter key location number to move from (Source): "));
  range.expect_attr(5, 6, 12, 0xAF);
  Editor esc("30<Enter><Esc>");
  set_key(esc.img(), 0, 0x30, {30});
  esc.redraw();
  EXPECT_NO_THROW(move_command(esc.editor(), kLocations));
}

// ---------------------------------------------------------------------------
// Delete and Clear all.

struct QuadCase : Editor {
  explicit QuadCase(std::string_view script) : Editor(script) {
    // 01 and 02 lie above 0B and 0C, forming a two by two key cap with two codes at Normal and one
    // at Shift.
    set_group(img(), 0, {0x01, 0x02, 0x0B, 0x0C}, {30, 31});
    set_group(img(), 1, {0x01, 0x02, 0x0B, 0x0C}, {32});
    img().modified = 0;
    redraw();
  }
};

TEST(Delete, CurrentLevelOfAQuadKeyCap) {
  // Naming any member is enough: 0B is the third one, and all four records must change.
  QuadCase e("0B<Enter>1<Esc>");
  EXPECT_NO_THROW(delete_command(e.editor()));
  for (int m : {0x01, 0x02, 0x0B, 0x0C}) {
    // The key cap stays; the count goes, the bytes behind the length stay.
    EXPECT_EQ(e.key(0, m), key_record(0, {0x01, 0x02, 0x0B, 0x0C}, {})) << m;
    EXPECT_EQ(e.key(1, m), key_record(1, {0x01, 0x02, 0x0B, 0x0C}, {32})) << m;
  }
  EXPECT_EQ(e.img().modified, 1);
  EXPECT_EQ(e.attr(5, 3), 0x1F);  // only Shift has it now: its own cell
}

TEST(Delete, AllLevelsOfAQuadKeyCap) {
  QuadCase e("01<Enter>2<Esc>");
  EXPECT_NO_THROW(delete_command(e.editor()));
  for (int v = 0; v < 4; ++v) {
    for (int m : {0x01, 0x02, 0x0B, 0x0C}) EXPECT_EQ(e.key(v, m), empty_key(v, m)) << v << m;
  }
  EXPECT_EQ(e.img().modified, 1);
  // The cells between the former members are checked too, so nothing of the quad's filled block
  // may remain.
  for (int y = 3; y <= 5; ++y) e.expect_attr(5, 9, y, 0x1E);
}

TEST(Delete, ConfirmationScreenAndNo) {
  QuadCase shown("0C<Enter>");
  ASSERT_TRUE(shown.stops_waiting([&] { delete_command(shown.editor()); }));
  EXPECT_EQ(shown.row(25),
            padded(" Delete it? (1-Delete current level, 2-Delete all levels, 0-Exit)"));
  shown.expect_attr(1, 80, 24, 0x1E);
  // 0xBF is the key cap's colour 0x3F with the blink bit. After "no" the same block must be a
  // steady 0x3F again.
  for (int y = 3; y <= 5; ++y) shown.expect_attr(5, 9, y, 0xBF);

  // 9 is not among the choices and beeps; 0 declines.
  QuadCase no("0C<Enter>90<Esc>");
  const Bytes before = image_bytes(no.img());
  EXPECT_NO_THROW(delete_command(no.editor()));
  EXPECT_EQ(image_bytes(no.img()), before);
  EXPECT_EQ(no.img().modified, 0);
  EXPECT_EQ(no.fe.beep_count(), 1);
  for (int y = 3; y <= 5; ++y) no.expect_attr(5, 9, y, 0x3F);
}

TEST(Delete, AlreadyEmptyInThisLevel) {
  Editor shown("07<Enter>");
  // 07 has codes at Alt alone, so at Normal there is nothing to delete.
  set_key(shown.img(), 3, 0x07, {30});
  shown.img().modified = 0;
  shown.redraw();
  ASSERT_TRUE(shown.stops_waiting([&] { delete_command(shown.editor()); }));
  EXPECT_EQ(shown.row(25), padded(" Already empty in this level, hit any key... "));
  shown.expect_attr(1, 80, 25, 0x70);
  EXPECT_EQ(shown.row(24), padded(""));
  shown.expect_attr(1, 80, 24, 0x1E);
  EXPECT_EQ(shown.fe.beep_count(), 1);

  Editor e("07<Enter>x<Esc>");
  set_key(e.img(), 3, 0x07, {30});
  e.img().modified = 0;
  e.redraw();
  const Bytes before = image_bytes(e.img());
  EXPECT_NO_THROW(delete_command(e.editor()));
  EXPECT_EQ(image_bytes(e.img()), before);
  EXPECT_EQ(e.img().modified, 0);
}

// Every location programmed at Normal and Shift, with dual and quad key caps
// outside the typewriter block.
struct FullImage : Editor {
  explicit FullImage(std::string_view script) : Editor(script) {
    for (int n = 1; n <= kLocations; ++n) {
      // The remainder plus 1 keeps the code between 1 and 100, so it is never 0, the Null code.
      // The Shift list ends in a Null code on purpose, to have one among the data.
      set_key(img(), 0, n, {static_cast<uint8_t>(n % 100 + 1)});
      set_key(img(), 1, n, {static_cast<uint8_t>(n % 50 + 2), 0});
    }
    // Set after the loop, because these replace the single-key records just written for the same
    // locations.
    set_group(img(), 0, {0x24, 0x25, 0x2A, 0x2B}, {30, 31});
    set_group(img(), 0, {0x15, 0x16}, {32});
    img().modified = 0;
    redraw();
  }
};

TEST(ClearAll, EachLevelChoiceKeepsTheTypewriterBlock) {
  // 1 clears Normal, the current level, and 2 clears all four levels. Both go through Delete,
  // where the number 00 opens Clear all.
  for (char choice : {'1', '2'}) {
    FullImage e(std::string("00<Enter>") + choice);
    SetupImage before = e.img();
    EXPECT_NO_THROW(delete_command(e.editor()));
    int qwerty = 0;
    for (int n = 1; n <= kLocations; ++n) {
      for (int v = 0; v < 4; ++v) {
        const int r = rec::key_record(v, n);
        // Whole slots are compared here, so a kept key must not differ even in the bytes behind
        // its record's length.
        const Bytes old(before.working[r], before.working[r] + kSlotSize);
        const Bytes now(e.img().working[r], e.img().working[r] + kSlotSize);
        if (in_qwerty_portion(n)) {
          EXPECT_EQ(now, old) << choice << " location " << n << " level " << v;
        } else if (choice == '2') {
          EXPECT_EQ(e.key(v, n), empty_key(v, n)) << n << " level " << v;
        } else if (v == 0) {
          EXPECT_FALSE(has_codes(e.img(), Location(n), 0)) << n;
          // Byte 2 is the member count. Clearing one level takes the codes but leaves dual and
          // quad key caps together.
          EXPECT_EQ(now[2], old[2]) << n;  // the key cap stays
        } else {
          EXPECT_EQ(now, old) << choice << " location " << n << " level " << v;
        }
      }
      if (in_qwerty_portion(n)) ++qwerty;
    }
    // Makes sure the loop met the typewriter block at all, since otherwise the kept keys would go
    // unchecked.
    EXPECT_EQ(qwerty, 60);
    EXPECT_EQ(e.img().modified, 1);
  }
}

TEST(ClearAll, WhatBlinksBeforeIt) {
  Editor e("00<Enter>");
  set_key(e.img(), 0, 0x01, {30});
  set_group(e.img(), 0, {0x24, 0x25, 0x2A, 0x2B}, {30});
  set_key(e.img(), 1, 0x05, {30});  // another level only
  set_key(e.img(), 0, 0x30, {30});  // typewriter block
  set_key(e.img(), 1, 0x31, {30});
  e.redraw();
  ASSERT_TRUE(e.stops_waiting([&] { delete_command(e.editor()); }));
  EXPECT_EQ(e.row(24), padded("Clear all keys except QWERTY portion:"));
  e.expect_attr(1, 80, 24, 0x70);
  EXPECT_EQ(e.text(1, 25, 52), "(1-Clear current level, 2-Clear all levels, 0-Exit):");
  // Keys with codes at Normal blink in their own colours, 0xAF for a single and 0xBF for a quad.
  // 05, programmed only at Shift, blinks as 0x9F. The typewriter keys 30 and 31 do not blink, and
  // the empty 02 stays 0x1E.
  e.expect_attr(5, 6, 3, 0xAF);
  for (int y = 8; y <= 10; ++y) e.expect_attr(52, 58, y, 0xBF);
  e.expect_attr(17, 18, 3, 0x9F);
  e.expect_attr(5, 6, 12, 0x2F);
  e.expect_attr(8, 9, 12, 0x1F);
  e.expect_attr(8, 9, 3, 0x1E);

  FullImage no("00<Enter>x0");
  const Bytes before = image_bytes(no.img());
  EXPECT_NO_THROW(delete_command(no.editor()));
  EXPECT_EQ(image_bytes(no.img()), before);
  EXPECT_EQ(no.img().modified, 0);
  EXPECT_EQ(no.fe.beep_count(), 1);
}

// ---------------------------------------------------------------------------
// Undo and redo: every operation is one step of the history.

struct HistoryRun : Editor {
  explicit HistoryRun(std::string_view script) : Editor(script) {
    // Gives the cases below something to work on: a single key with codes at two levels, a dual
    // key cap, and repeat switched on.
    set_key(img(), 0, 0x15, {31});
    set_key(img(), 1, 0x15, {32});
    set_group(img(), 0, {0x40, 0x41}, {33});
    store_setting(img(), rec::kRepeat, rec::kTypeRepeat, 1);
    // Working and saved bytes start out equal and unmodified, so undoing the one step is expected
    // to bring modified back to 0.
    std::memcpy(img().saved, img().working, sizeof img().saved);
    img().modified = 0;
  }
  // The records a file holds (the entry's scratch slot is no part of a step).
  Bytes image() const {
    return Bytes(&session->image.working[0][0],
                 &session->image.working[0][0] + kRecords * kSlotSize);
  }
};

TEST(EditorHistory, EveryOperationIsOneStep) {
  struct Case {
    const char* name;
    const char* script;  // from the command line back to it
    const char* label;
  };
  // In the first script 1 opens Edit, 15 is the location, b the new code, two Enters finish the
  // entry and Esc leaves Edit. In the dual Add, the Enter without a number after 25 ends the
  // choice of members. Clear all returns to the command line by itself and needs no Esc.
  const Case cases[] = {
      {"Edit", "115<Enter>b<Enter><Enter><Esc>", "key 15 Normal"},
      {"Add of a single key", "216<Enter><Enter>a<Enter><Enter><Esc>", "add 16 Normal"},
      {"Add of a dual key cap", "224<Enter>25<Enter><Enter>a<Enter><Enter><Esc>",
       "add 24 25 Normal"},
      {"Add that deletes a programmed key, then Esc", "215<Enter>1<Esc>",
       "delete key 15 all levels"},
      {"Move", "315<Enter>16<Enter>1<Esc>", "move 15 to 16"},
      {"Delete at the level", "415<Enter>1<Esc>", "delete key 15 Normal"},
      {"Delete of a dual key cap at all levels", "441<Enter>2<Esc>", "delete key 41 all levels"},
      {"Clear all", "400<Enter>2", "clear all all levels"},
      {"Set Null", "512<Enter>", "Null Code delay"},
      {"Repeat", "60", "repeat function"},
  };
  // Three runs a case: the operation alone, then with undo, then with undo and redo. Redo must
  // give exactly the bytes of the first run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRun plain(std::string(c.script) + "0");
    const Bytes before = plain.image();
    key_map_editor(plain.editor());
    ASSERT_TRUE(plain.fe.script_done());
    const Bytes after = plain.image();
    // A script that changed nothing would make the undo check below pass without meaning.
    ASSERT_NE(after, before);
    EXPECT_EQ(plain.session->history.size(), 1u);
    EXPECT_EQ(plain.session->history.undo_label(), c.label);

    HistoryRun undone(std::string(c.script) + "U");
    ASSERT_TRUE(undone.stops_waiting([&] { key_map_editor(undone.editor()); }));
    EXPECT_EQ(undone.image(), before);
    EXPECT_EQ(undone.img().modified, 0);
    EXPECT_EQ(undone.row(24), padded(std::string(" Undone: ") + c.label));
    // Equal counts show that U itself did not beep.
    EXPECT_EQ(undone.fe.beep_count(), plain.fe.beep_count());

    // Lower case here, where the run before used U, so both spellings are covered.
    HistoryRun redone(std::string(c.script) + "ur0");
    key_map_editor(redone.editor());
    EXPECT_EQ(redone.image(), after);
    EXPECT_EQ(redone.img().modified, 1);
  }
}

TEST(EditorHistory, NothingToUndoOrRedoBeepsAndTheNoteGoesAtTheNextKey) {
  // U and R find an empty history and beep. After the edit the first U takes it back, the second
  // finds nothing and beeps, and R makes the edit again.
  HistoryRun e("UR115<Enter>b<Enter><Enter><Esc>UUR");
  ASSERT_TRUE(e.stops_waiting([&] { key_map_editor(e.editor()); }));
  EXPECT_EQ(e.fe.beep_count(), 3);  // U and R at the start, the second U
  EXPECT_EQ(e.key(0, 0x15), key_record(0, {0x15}, {50}));
  EXPECT_EQ(e.row(24), padded(" Redone: key 15 Normal"));

  HistoryRun next("115<Enter>b<Enter><Enter><Esc>Ux");
  ASSERT_TRUE(next.stops_waiting([&] { key_map_editor(next.editor()); }));
  // The x is no command, but its pass through the loop redraws row 24 without the note.
  EXPECT_EQ(next.row(24), padded(""));
  EXPECT_EQ(next.row(25).substr(0, 6), "1-Edit");
}

// ---------------------------------------------------------------------------
// Repeat and level.

TEST(Repeat, AnswersAndTheModifiedMark) {
  struct Case {
    int stored;
    const char* script;
    int value;
    int changed;
    int beeps;
    bool answered;  // the record is rewritten whole
  };
  // Answering 1 when 1 is stored rewrites the record but leaves modified at 0. "x2<Esc>" beeps for
  // x and for 2, and <F3> beeps once before the 0 is taken.
  const Case cases[] = {
      {1, "<Enter>", 1, 0, 0, false}, {0, "<Enter>", 0, 0, 0, false}, {1, "1", 1, 0, 0, true},
      {0, "0", 0, 0, 0, true},        {1, "0", 0, 1, 0, true},        {0, "1", 1, 1, 0, true},
      {1, "<Esc>", 1, 0, 0, false},   {0, "x2<Esc>", 0, 0, 2, false}, {0, "x1", 1, 1, 1, true},
      {1, "<F3>0", 0, 1, 1, true},
  };
  for (const Case& c : cases) {
    Editor e(c.script);
    // Another length, to see the record rewritten whole.
    e.img().working[rec::kRepeat][0] = 3;
    e.img().working[rec::kRepeat][1] = 0x10;
    e.img().working[rec::kRepeat][2] = static_cast<uint8_t>(c.stored);
    e.img().modified = 0;
    EXPECT_NO_THROW(repeat_command(e.editor())) << c.script;
    EXPECT_EQ(e.img().working[rec::kRepeat][2], c.value) << c.script;
    EXPECT_EQ(e.img().modified, c.changed) << c.script;
    EXPECT_EQ(e.fe.beep_count(), c.beeps) << c.script;
    // A rewritten setting record has length 2. Enter and Esc leave the odd length 3 in place.
    EXPECT_EQ(e.img().working[rec::kRepeat][0], c.answered ? 2 : 3) << c.script;
  }
}

TEST(Repeat, DialogShowsTheStoredValue) {
  Editor e;
  ASSERT_TRUE(e.stops_waiting([&] { repeat_command(e.editor()); }));
  EXPECT_EQ(e.text(11, 10, 57), "│              Setup Key's Repeat Function              │");
  EXPECT_EQ(e.text(17, 18, 21), "Please type a number:");
  // The dialog's window starts at column 10, row 9, so its position 30, 10 is 10 + 30 - 1 = 39 and
  // 9 + 10 - 1 = 18 on the screen.
  EXPECT_EQ(e.text(39, 18, 1), "1");
  EXPECT_EQ(e.attr(39, 18), 0x6E);
  EXPECT_EQ(e.attr(17, 18), 0x70);
  EXPECT_EQ(e.con.screen_x(), 40);
}

TEST(Level, KeysOfTheDialog) {
  struct Case {
    int level;
    const char* script;
    Choice result;
    int after;
    int beeps;
  };
  // Enter and Esc both keep the level. In the last script 5, x and F2 beep, then 4 gives level 3.
  const Case cases[] = {
      {2, "<Enter>", Choice::kCancelled, 2, 0},
      {1, "<Esc>", Choice::kCancelled, 1, 0},
      {0, "3", Choice::kDone, 2, 0},
      {3, "1", Choice::kDone, 0, 0},
      {0, "5x<F2>4", Choice::kDone, 3, 3},
  };
  for (const Case& c : cases) {
    Editor e(c.script, c.level);
    EXPECT_EQ(level_command(e.con, e.session->keymap), c.result) << c.script;
    EXPECT_EQ(e.session->keymap.level, c.after) << c.script;
    EXPECT_EQ(e.fe.beep_count(), c.beeps) << c.script;
    // The level is no part of the image, so even a change of level leaves it unmodified.
    EXPECT_EQ(e.img().modified, 0);
  }
}

TEST(Level, DialogShowsTheCurrentLevel) {
  Editor e({}, 3);
  ASSERT_TRUE(e.stops_waiting([&] { level_command(e.con, e.session->keymap); }));
  EXPECT_EQ(e.text(18, 9, 38), "┌────────────────────────────────────┐");
  EXPECT_EQ(e.text(18, 17, 19), "│       Key level: ");
  // Level 3 is shown as 4, counted from 1 as in the dialog's list.
  EXPECT_EQ(e.text(37, 17, 1), "4");
  EXPECT_EQ(e.attr(37, 17), 0x6E);
  EXPECT_EQ(e.attr(17, 9), 0x70);
}

// ---------------------------------------------------------------------------
// Add, and a whole session.

TEST(Add, CycleRunsUntilLeft) {
  // Two keys in a row, then Esc at the third selection; Esc in the entry of
  // a chosen key cap ends the cycle too and stores nothing for it.
  Editor e(
      "201<Enter><Enter>ab<Enter><Enter>02<Enter><Enter>s<Enter><Enter><Esc>"
      "206<Enter><Enter><Esc>0");
  // The script adds 01 with a and b (31 and 50) and 02 with s (32), then leaves at the third
  // choice. A second Add chooses 06 but gets Esc in the code entry, so 06 must stay empty.
  e.img().modified = 0;
  EXPECT_NO_THROW(key_map_editor(e.editor()));
  EXPECT_EQ(e.key(0, 0x01), key_record(0, {0x01}, {31, 50}));
  EXPECT_EQ(e.key(0, 0x02), key_record(0, {0x02}, {32}));
  EXPECT_EQ(e.key(0, 0x06), empty_key(0, 0x06));
  EXPECT_EQ(e.img().modified, 1);
  EXPECT_TRUE(e.fe.script_done());
  // Back at the command line the new keys show in green.
  e.expect_attr(5, 6, 3, 0x2F);
  e.expect_attr(8, 9, 3, 0x2F);
  // 06 was chosen but given no codes, so it is back in the plain colour.
  e.expect_attr(20, 21, 3, 0x1E);
}

TEST(Edit, ChangesTheCodesOfTheWholeKeyCap) {
  // 28 and 29 are one key cap; editing 29 at Alt, where neither has codes,
  // gives both the new codes there and keeps Normal's.
  Editor e("129<Enter>q<Enter><Enter><Esc>0", 3);
  set_group(e.img(), 0, {0x28, 0x29}, {30});
  EXPECT_NO_THROW(key_map_editor(e.editor()));
  for (int m : {0x28, 0x29}) {
    // The new record at Alt keeps both members and gets code 17 for q, although 29 was typed and
    // 28 is the first member.
    EXPECT_EQ(e.key(3, m), key_record(3, {0x28, 0x29}, {17})) << m;
    EXPECT_EQ(e.key(0, m), key_record(0, {0x28, 0x29}, {30})) << m;
  }
  EXPECT_EQ(e.text(60, 25, 9), "7-Level:A");
  // Column 73 lies between the two cells, so the same colour there shows that they are drawn as
  // one key cap.
  for (int x : {70, 73, 76}) EXPECT_EQ(e.attr(x, 8), 0x4F) << x;
}

// Location 15's records name other locations as its key cap's members,
// which only a damaged file can do: `members` at every level, `normal` its
// codes at Normal and `shift` at Shift. 16 has codes of its own.
struct ForeignMembers : Editor {
  ForeignMembers(std::string_view script, int level, Bytes members, Bytes normal, Bytes shift)
      : Editor(script, level) {
    set_key(img(), 0, 0x16, {48});
    for (int v = 0; v < 4; ++v) {
      // Ctrl and Alt get an empty list. The reference keeps the chosen value alive until the end
      // of this pass.
      const Bytes& codes = v == 0 ? normal : v == 1 ? shift : Bytes{};
      // Written straight into 15's record with the foreign member list, while the records of the
      // locations it names are left alone.
      store_key_record(img(), rec::key_record(v, 0x15), static_cast<int>(members.size()),
                       members.data(), static_cast<int>(codes.size()), codes.data());
    }
    img().modified = 0;
  }
  // The attribute of location n's cell.
  uint8_t cell_attr(int n) const {
    // Locations count from 1 and the position tables from 0.
    return attr(x_position_table()[n - 1], y_position_table()[n - 1]);
  }
  // 16 must keep its own code 48 at Normal, and nothing may have been written to 16 or 17 at
  // another level.
  void expect_others_untouched() const {
    EXPECT_EQ(key(0, 0x16), key_record(0, {0x16}, {48}));
    for (int v = 1; v < 4; ++v) EXPECT_EQ(key(v, 0x16), empty_key(v, 0x16)) << v;
    for (int v = 0; v < 4; ++v) EXPECT_EQ(key(v, 0x17), empty_key(v, 0x17)) << v;
  }
};

TEST(DamagedMembers, EditChangesTheLocationNeverTheOnesItsRecordNames) {
  // One, two and four members, the sizes of a single, a dual and a quad key cap, none of them
  // naming 15 itself.
  const Bytes kLists[] = {{0x16}, {0x16, 0x17}, {0x16, 0x17, 0x20, 0x21}};
  for (const Bytes& members : kLists) {
    const std::string name = "members of size " + std::to_string(members.size());
    ForeignMembers e("115<Enter>b<Enter><Enter><Esc>0", 0, members, {31}, {});
    EXPECT_NO_THROW(key_map_editor(e.editor())) << name;
    EXPECT_TRUE(e.fe.script_done()) << name;
    EXPECT_EQ(e.key(0, 0x15), key_record(0, {0x15}, {50})) << name;
    // The edit at Normal repairs the member list at the other levels too: each now names 15, still
    // without codes.
    for (int v = 1; v < 4; ++v) EXPECT_EQ(e.key(v, 0x15), key_record(v, {0x15}, {})) << name;
    e.expect_others_untouched();
    // Back at the command line 15 shows as a programmed single key.
    EXPECT_EQ(e.cell_attr(0x15), 0x2F) << name;
    EXPECT_EQ(e.cell_attr(0x16), 0x2F) << name;
    EXPECT_EQ(e.cell_attr(0x17), 0x1E) << name;
  }

  // While 15 is edited, its own codes are shown and its own cell alone
  // blinks.
  ForeignMembers shown("15<Enter>", 0, {0x16, 0x17}, {31}, {});
  shown.redraw();
  EXPECT_EQ(shown.cell_attr(0x15), 0x2F);
  ASSERT_TRUE(shown.stops_waiting([&] { edit_codes_of_key(shown.entry(), 0, 0x15, 20); }));
  // The "a" is code 31 from 15's own record; the 48 of location 16 must not appear.
  EXPECT_EQ(shown.text(1, 24, 19), "Current contents :a");
  ForeignMembers blink("15<Enter>", 0, {0x16, 0x17}, {31}, {});
  blink.redraw();
  // Stops at Delete's confirmation, where the chosen key is highlighted. Only 15 may blink, not
  // the 16 and 17 its record names.
  ASSERT_TRUE(blink.stops_waiting([&] { delete_command(blink.editor()); }));
  EXPECT_EQ(blink.cell_attr(0x15), 0xAF);
  EXPECT_EQ(blink.cell_attr(0x16), 0x2F);
  EXPECT_EQ(blink.cell_attr(0x17), 0x1E);
}

TEST(DamagedMembers, DeleteAndMoveTakeTheLocationAlone) {
  ForeignMembers del("15<Enter>2<Esc>", 0, {0x16, 0x17}, {31}, {32});
  del.redraw();
  EXPECT_NO_THROW(delete_command(del.editor()));
  // At all four levels 15 ends as an empty single key of its own, with the foreign names gone.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(del.key(v, 0x15), empty_key(v, 0x15)) << v;
  del.expect_others_untouched();

  // 15 is taken as a single key cap although its record lists two members, so the move is not
  // refused. Its codes at Normal and Shift both arrive at 30.
  ForeignMembers move("15<Enter>30<Enter>1<Esc>", 0, {0x16, 0x17}, {31}, {32});
  move.redraw();
  EXPECT_NO_THROW(move_command(move.editor(), kLocations));
  EXPECT_EQ(move.key(0, 0x30), key_record(0, {0x30}, {31}));
  EXPECT_EQ(move.key(1, 0x30), key_record(1, {0x30}, {32}));
  for (int v = 0; v < 4; ++v) EXPECT_EQ(move.key(v, 0x15), empty_key(v, 0x15)) << v;
  move.expect_others_untouched();
}

TEST(DamagedMembers, NoCodesAtNormalButAtShiftShowsProgrammedThere) {
  for (const Bytes& members : {Bytes{0x16}, Bytes{0x16, 0x17}}) {
    const std::string name = "members of size " + std::to_string(members.size());
    ForeignMembers shift("", 1, members, {}, {31});
    shift.redraw();
    // At Shift 15 counts as programmed through its own codes. Seen from Normal, below, it shows
    // 0x1F, the colour for codes at another level.
    EXPECT_EQ(shift.cell_attr(0x15), 0x2F) << name;
    EXPECT_EQ(shift.cell_attr(0x16), 0x1F) << name;  // 16 has codes at Normal only
    ForeignMembers normal("", 0, members, {}, {31});
    normal.redraw();
    EXPECT_EQ(normal.cell_attr(0x15), 0x1F) << name;

    // Edit at Shift shows and changes 15's Shift codes.
    ForeignMembers e("15<Enter>b<Enter><Enter><Esc>", 1, members, {}, {31});
    e.redraw();
    EXPECT_NO_THROW(edit_command(e.editor(), kLocations)) << name;
    EXPECT_EQ(e.key(1, 0x15), key_record(1, {0x15}, {50})) << name;
    // The Normal record gets the right member as well but remains without codes.
    EXPECT_EQ(e.key(0, 0x15), key_record(0, {0x15}, {})) << name;
    e.expect_others_untouched();
  }
}

// The longest list a key can hold, rendered: 142 characters with Germany.
struct LongestList : Editor {
  explicit LongestList(std::string_view script) : Editor(script) {
    store_setting(img(), rec::kCountry, rec::kTypeCountry, 2);
    // Two codes and eighteen times 80 make a list of 20.
    Bytes codes = {30, 44};
    codes.insert(codes.end(), 18, 80);
    // Both keys get the list, so that a move has a long line for the source and for the target.
    for (int n : {0x30, 0x31}) set_key(img(), 0, n, codes);
    char text[kContentsMax];
    contents_text(img(), rec::key_record(0, 0x30), 5, 2, text);
    EXPECT_EQ(std::string(text).size(), 142u);
    redraw();
  }
  // Rows 1..22 hold the key location picture, every character in place.
  void expect_key_map_picture() const {
    for (int r = 1; r <= 22; ++r) {
      for (int c = 1; c <= 80; ++c) {
        // Characters alone are compared, as highlights change attributes. A scroll by even one row
        // would show here.
        ASSERT_EQ(con.cell(c, r).ch, layout_char(c, r)) << c << "," << r << "\n" << screen();
      }
    }
  }
};

// The first 61 characters of it.
const std::string kLongestCut = "{<CTRL>{<SHFT><Einfg><Einfg><Einfg><Einfg><Einfg><Einfg><Einf";

TEST(LongContents, EditShowsTheLineCutOnItsRowAndNothingScrolls) {
  // The entry's mode indicator covers the end of row 24.
  LongestList e("30<Enter>");
  ASSERT_TRUE(e.stops_waiting([&] { edit_command(e.editor(), kLocations); }));
  // The row is full: 18 characters of heading, 48 of contents and 14 of mode indicator make 80.
  EXPECT_EQ(e.row(24), "Current contents :" + kLongestCut.substr(0, 48) + " Mode: Direct ");
  EXPECT_EQ(e.row(25).substr(0, 72),
            " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code, Ctrl+N=Toggle mode ");
  // The country's picture above keeps its frame.
  HeadlessConsole plain;
  draw_country_layout(plain.con, 2);
  // The entry has put the country's picture on rows 1 to 22. It is compared with the same picture
  // drawn alone on a second console.
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(e.row(r), row_text(plain.con, r)) << r;

  // The line itself, on row 24 and on the last row, whose last cell is
  // never written.
  LongestList line("");
  show_contents_line(line.con, line.img(), 0, 0x30, 24, "Current contents");
  // 18 for the heading, 61 for the contents and one for the cut mark fill the 80 columns.
  EXPECT_EQ(line.row(24), "Current contents :" + kLongestCut + "»");
  EXPECT_EQ(line.row(25), std::string(80, ' '));
  show_contents_line(line.con, line.img(), 0, 0x30, 25, "Current contents");
  // On the last row one character less is shown, 18 + 60 + 1 = 79, and cell 80 stays blank, since
  // writing it could scroll the screen.
  EXPECT_EQ(line.row(25), "Current contents :" + kLongestCut.substr(0, 60) + "» ");
  line.expect_key_map_picture();
}

TEST(LongContents, MoveShowsBothLinesAndPaintsTheRightCells) {
  LongestList e("30<Enter>31<Enter>");
  ASSERT_TRUE(e.stops_waiting([&] { move_command(e.editor(), kLocations); }));
  // This heading has 19 characters, so 60 of the contents and the cut mark fill the row.
  EXPECT_EQ(e.row(23), std::string("Source's contents :") + kLongestCut.substr(0, 60) + "»");
  EXPECT_EQ(e.row(24), std::string("Target's contents :") + kLongestCut.substr(0, 60) + "»");
  EXPECT_EQ(e.row(25), padded(" Confirm move? (1 -- Yes, 0 -- No)"));
  e.expect_key_map_picture();
  e.expect_attr(5, 6, 12, 0xAF);
  e.expect_attr(8, 9, 12, 0xAF);

  // Confirmed, the move's drawing lands on 30 and 31 themselves.
  LongestList m("30<Enter>31<Enter>1<Esc>");
  EXPECT_NO_THROW(move_command(m.editor(), kLocations));
  m.expect_key_map_picture();
  m.expect_attr(5, 6, 12, 0x1E);
  m.expect_attr(8, 9, 12, 0x2F);
  // The rows above and below must be untouched, which would not be so if the picture had shifted
  // before the cells were painted.
  m.expect_attr(5, 6, 11, 0x1E);
  m.expect_attr(5, 6, 13, 0x1E);
}

TEST(EditorSession, TheHistoryOutlivesTheEditorAndASave) {
  ScratchDir dir;
  // The first call uses the keys up to the 0. The U stays in the script for the second call, after
  // the save.
  HistoryRun e("201<Enter><Enter>ab<Enter><Enter><Esc>0U");
  key_map_editor(e.editor());
  ASSERT_TRUE(save_setup_file(e.img(), "KEYS.MAP").saved());
  EXPECT_EQ(e.img().modified, 0);
  // Back in the editor after the save, U takes the Add back: modified again.
  ASSERT_TRUE(e.stops_waiting([&] { key_map_editor(e.editor()); }));
  EXPECT_EQ(e.key(0, 0x01), empty_key(0, 0x01));
  // The undone image no longer equals what was saved, so it counts as modified again.
  EXPECT_EQ(e.img().modified, 1);
  EXPECT_EQ(e.row(24), padded(" Undone: add 01 Normal"));
}

TEST(EditorSession, AddMoveDeleteSaveAndReload) {
  ScratchDir dir;
  Editor e(
      // Add a single key 01 (a, b), a dual 24+25 (c) and a quad 03 04 0D 0E (d).
      "201<Enter><Enter>ab<Enter><Enter>"
      "24<Enter>25<Enter><Enter>c<Enter><Enter>"
      "03<Enter>04<Enter>0D<Enter>0E<Enter>d<Enter><Enter><Esc>"
      // At Shift: codes for 01 (f) and the quad (e) through Edit.
      "72101<Enter>f<Enter><Enter>0E<Enter>e<Enter><Enter><Esc>"
      // At Normal: move 01 to 05, delete Normal's codes of the dual.
      "71301<Enter>05<Enter>1<Esc>424<Enter>1<Esc>0");
  // The one script takes in adding, editing at Shift, moving and deleting. In "72101" 7 and 2
  // choose Shift, 1 opens Edit and 01 is the location; in "71301" 7 and 1 go back to Normal and 3
  // opens Move.
  EXPECT_NO_THROW(key_map_editor(e.editor()));
  EXPECT_TRUE(e.fe.script_done());
  ASSERT_TRUE(save_setup_file(e.img(), "KEYS.MAP").saved());
  EXPECT_EQ(e.img().modified, 0);

  TestRun back;
  std::FILE* f = open_setup_file("KEYS.MAP", "");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(load_setup_file(f, back.img()), SetupParse::kOk);
  std::fclose(f);

  // The expected file: a blank image with these records, byte by byte.
  TestRun want;
  make_blank_image(want.img());
  auto put = [&](int r, Bytes bytes) {
    // Overwrites the front of the slot and leaves the blank image's bytes behind it. The length
    // byte comes first in each list and must fit what follows.
    std::copy(bytes.begin(), bytes.end(), want.img().working[r]);
  };
  // 01 moved to 05 at every level: Normal a b, Shift f; 01 empty.
  put(rec::key_record(0, 0x05), {6, 0x01, 1, 0x05, 2, 31, 50});
  // 0x11 is Shift's type, and code 34 is the f given to 01 before the move. The length is 1 + 1 +
  // 3 = 5.
  put(rec::key_record(1, 0x05), {5, 0x11, 1, 0x05, 1, 34});
  // The dual key cap without codes at Normal (and none elsewhere).
  for (int m : {0x24, 0x25}) {
    // Two members and no codes give length 2 + 0 + 3 = 5. The c was deleted at Normal, but the key
    // cap remains at all four levels.
    put(rec::key_record(0, m), {5, 0x01, 2, 0x24, 0x25, 0});
    put(rec::key_record(1, m), {5, 0x11, 2, 0x24, 0x25, 0});
    put(rec::key_record(2, m), {5, 0x12, 2, 0x24, 0x25, 0});
    put(rec::key_record(3, m), {5, 0x13, 2, 0x24, 0x25, 0});
  }
  // The quad key cap: d at Normal, e at Shift.
  for (int m : {0x03, 0x04, 0x0D, 0x0E}) {
    // Four members and one code give 4 + 1 + 3 = 8. The e was entered through 0E, the last member,
    // and must be in the records of all four.
    put(rec::key_record(0, m), {8, 0x01, 4, 0x03, 0x04, 0x0D, 0x0E, 1, 33});
    put(rec::key_record(1, m), {8, 0x11, 4, 0x03, 0x04, 0x0D, 0x0E, 1, 19});
    put(rec::key_record(2, m), {7, 0x12, 4, 0x03, 0x04, 0x0D, 0x0E, 0});
    put(rec::key_record(3, m), {7, 0x13, 4, 0x03, 0x04, 0x0D, 0x0E, 0});
  }
  auto record = [](const SetupImage& img, int r) {
    return Bytes(img.working[r], img.working[r] + img.working[r][0] + 1);
  };
  // Compared record by record first, so that a failure names the record; the file is then compared
  // as a whole.
  for (int r = 0; r < kRecords; ++r) {
    EXPECT_EQ(record(back.img(), r), record(want.img(), r)) << "record " << r;
  }
  EXPECT_EQ(read_file("KEYS.MAP"), image_bytes(want.img()));
}

}  // namespace
