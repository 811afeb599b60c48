/*
 * Runs the edits on in-memory setup images and checks the raw record bytes they leave. Two tables
 * drive most of it: one of edits that must succeed, one of edits that must be refused, with a new
 * Fixture and a new EditHistory for each entry. Entries go through EditHistory::apply, so the edit
 * and the step recorded for it are tested together, by comparing the whole working area before the
 * edit, after it, and after undo and redo. The remaining tests cover the code limits, cutting off
 * redo, edits without effect, and a history that continues across a save to a temporary directory.
 */
#include "keymap/edits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/records.h"
#include "image/settings.h"
#include "image/setup_file.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "support/test_support.h"

namespace {

using Edit = std::function<Refusal(SetupImage&)>;

// The first 2x2 square of the picture, in reading order.
std::vector<int> some_square() {
  // neighbour() answers 0 where there is no cell, hence the truth tests. The two ways round, right
  // then below and below then right, must meet in the same location; cells of different widths can
  // fail that, and such an n is passed over.
  for (int n = 1; n <= kLocations; ++n) {
    const int r = neighbour(n, dir::kRight), b = neighbour(n, dir::kBelow);
    if (r && b && neighbour(r, dir::kBelow) &&
        neighbour(r, dir::kBelow) == neighbour(b, dir::kRight)) {
      return {n, r, b, neighbour(r, dir::kBelow)};
    }
  }
  ADD_FAILURE() << "no square in the picture";
  return {};
}

std::vector<int> ints(std::vector<uint8_t> v) {
  return {v.begin(), v.end()};
}

// The starting point of the cases: 15 has codes at levels 0 and 1, 24 is a single key with one
// code, 40 and 41 form a dual key cap, and 16 and 17 serve as empty neighbours. The expected
// records and refusals below depend on exactly these keys, so a change here has to be followed
// through both tables.
struct Fixture {
  Fixture() {
    make_blank_image(*image);
    set_key(*image, 0, 0x15, {44, 31});
    set_key(*image, 1, 0x15, {46});
    set_key(*image, 0, 0x24, {20});
    set_group(*image, 0, {0x40, 0x41}, {33});
    set_key(*image, 0, 0x50, {34});                                  // in the typewriter block
    // The tests expect `modified` to drop to 0 once an undo brings back the loaded state, so the
    // saved copy must already contain the keys set above, not just the blank image.
    std::memcpy(image->saved, image->working, sizeof image->saved);  // as loaded
    image->modified = 0;
  }
  SetupImage& img() { return *image; }
  // Although declared last, this member is initialised before the constructor body runs, so the
  // body can already use *image.
  std::unique_ptr<SetupImage> image = std::make_unique<SetupImage>();
};

// Flattens the two-dimensional working area into one vector, so that a comparison also catches a
// change to a record the edit had no business touching.
std::vector<uint8_t> working(const SetupImage& img) {
  return {&img.working[0][0], &img.working[0][0] + sizeof img.working};
}

// Takes each edit through apply, undo and redo. The case's own check looks at the result once,
// after apply; the loop compares whole images, so undo must give back exactly the bytes from
// before and redo exactly those from after.
TEST(Edits, EveryKindOfStepUndoesAndRedoes) {
  const std::vector<int> square = some_square();
  struct Case {
    const char* name;
    Edit edit;
    std::function<void(const SetupImage&)> check;
  };
  const Case cases[] = {
      {"codes of a single key",
       [](SetupImage& i) {
         return set_key_codes(i, 0x15, 0, {44, 31, 44, 32});
       },
       [](const SetupImage& i) {
         // A key record reads: number of bytes that follow, a byte that differs by level (01, 11,
         // 12, 13 for levels 0..3), member count, members, code count, codes. Here 8 = 1 + 1 + 1 +
         // 1 + 4 codes.
         EXPECT_EQ(record(i, rec::key_record(0, 0x15)),
                   (std::vector<uint8_t>{8, 0x01, 1, 0x15, 4, 44, 31, 44, 32}));
       }},
      {"codes of a dual key cap go to both members",
       [](SetupImage& i) { return set_key_codes(i, 0x41, 2, {48}); },
       [](const SetupImage& i) {
         for (int m : {0x40, 0x41}) {
           // The edit names 41, yet both members must end up with the same record, listing 40
           // first as the key cap was made.
           EXPECT_EQ(record(i, rec::key_record(2, m)),
                     (std::vector<uint8_t>{6, 0x12, 2, 0x40, 0x41, 1, 48}));
         }
       }},
      {"a hex list keeps its marker",
       [](SetupImage& i) {
         return set_key_codes(i, 0x15, 3, {255, 0x1C, 0xE7});
       },
       [](const SetupImage& i) {
         // The code count is 3 because the marker is counted with the two scan codes. E7 is the
         // highest scan code accepted; the refusal table tries E8.
         EXPECT_EQ(record(i, rec::key_record(3, 0x15)),
                   (std::vector<uint8_t>{7, 0x13, 1, 0x15, 3, 255, 0x1C, 0xE7}));
       }},
      {"an empty list empties the level",
       [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {}); },
       [](const SetupImage& i) {
         EXPECT_FALSE(has_codes(i, Location(0x15), 0));
         EXPECT_TRUE(has_codes(i, Location(0x15), 1));
       }},
      {"join keeps the first member's codes at every level",
       [](SetupImage& i) {
         return join_key_cap(i, {0x15, 0x16});
       },
       [](const SetupImage& i) {
         // Read through the member that joined, 16: it must carry 15's two codes under both
         // members. The next check reads level 1 through 15, so a join that handled only level 0
         // would fail.
         EXPECT_EQ(record(i, rec::key_record(0, 0x16)),
                   (std::vector<uint8_t>{7, 0x01, 2, 0x15, 0x16, 2, 44, 31}));
         EXPECT_EQ(record(i, rec::key_record(1, 0x15)),
                   (std::vector<uint8_t>{6, 0x11, 2, 0x15, 0x16, 1, 46}));
       }},
      {"join of a quad key cap", [square](SetupImage& i) { return join_key_cap(i, square); },
       [square](const SetupImage& i) {
         for (int m : square) EXPECT_EQ(normal_key_cap(i, m).size, 4) << m;
       }},
      {"add of a dual key cap at one level",
       [](SetupImage& i) {
         return add_key_cap(i, {0x17, 0x16}, 1, {46});
       },
       [](const SetupImage& i) {
         // Members stay in the order the caller gave, 17 before 16; they are not sorted by
         // location.
         EXPECT_EQ(record(i, rec::key_record(1, 0x16)),
                   (std::vector<uint8_t>{6, 0x11, 2, 0x17, 0x16, 1, 46}));
         // Level 0 got no codes but still has to describe the dual key cap: two members and a code
         // count of 0.
         EXPECT_EQ(record(i, rec::key_record(0, 0x17)),
                   (std::vector<uint8_t>{5, 0x01, 2, 0x17, 0x16, 0}));
       }},
      {"add on a member of an empty key cap dissolves it",
       [](SetupImage& i) {
         // The fixture gives this key cap codes at level 0 only, so this leaves it empty but still
         // joined. Both calls run inside one edit and so form a single step that one undo takes
         // back.
         delete_key(i, 0x40, 0);
         return add_key_cap(i, {0x41}, 0, {30});
       },
       [](const SetupImage& i) {
         EXPECT_EQ(record(i, rec::key_record(0, 0x41)),
                   (std::vector<uint8_t>{5, 0x01, 1, 0x41, 1, 30}));
         EXPECT_EQ(record(i, rec::key_record(0, 0x40)), reset_record(0, 0x40));
       }},
      {"split leaves the codes on the first member",
       [](SetupImage& i) { return split_key_cap(i, 0x41); },
       [](const SetupImage& i) {
         // The split was asked for through 41, but the code stays with 40, the first member, and
         // 41 becomes a reset single key.
         EXPECT_EQ(record(i, rec::key_record(0, 0x40)),
                   (std::vector<uint8_t>{5, 0x01, 1, 0x40, 1, 33}));
         EXPECT_EQ(record(i, rec::key_record(0, 0x41)), reset_record(0, 0x41));
       }},
      {"move takes every level and empties the source",
       [](SetupImage& i) { return move_key(i, 0x15, 0x16); },
       [](const SetupImage& i) {
         EXPECT_EQ(record(i, rec::key_record(1, 0x16)),
                   (std::vector<uint8_t>{5, 0x11, 1, 0x16, 1, 46}));
         EXPECT_FALSE(has_codes(i, Location(0x15), kAnyLevel));
       }},
      {"delete at one level", [](SetupImage& i) { return delete_key(i, 0x15, 1); },
       [](const SetupImage& i) {
         EXPECT_TRUE(has_codes(i, Location(0x15), 0));
         EXPECT_FALSE(has_codes(i, Location(0x15), 1));
       }},
      {"delete at all levels dissolves the key cap",
       [](SetupImage& i) { return delete_key(i, 0x40, kAnyLevel); },
       [](const SetupImage& i) {
         // Deleted through 40 and checked on 41: dissolving the key cap must reset the partner's
         // record too.
         EXPECT_EQ(record(i, rec::key_record(0, 0x41)), reset_record(0, 0x41));
       }},
      {"clear all leaves the typewriter block",
       [](SetupImage& i) { return clear_all_keys(i, kAnyLevel); },
       [](const SetupImage& i) {
         EXPECT_FALSE(has_codes(i, Location(0x15), kAnyLevel));
         EXPECT_FALSE(has_codes(i, Location(0x24), kAnyLevel));
         EXPECT_TRUE(has_codes(i, Location(0x50), 0));
       }},
      {"a reader's list",
       [](SetupImage& i) {
         return set_code_list(i, rec::kStripeReaderHeader, {31, 0, 32});
       },
       [](const SetupImage& i) {
         // From its third byte on, the slot holds the code count and then the codes. The 0 in the
         // middle must survive, so the list's end comes from the count and not from a zero.
         const uint8_t* s = slot(i, rec::kStripeReaderHeader);
         EXPECT_EQ(std::vector<uint8_t>(s + 2, s + 6), (std::vector<uint8_t>{3, 31, 0, 32}));
       }},
      {"a bar code option",
       [](SetupImage& i) {
         // Asks for the opposite of the present state, so the edit is sure to change the record.
         // The check can stay empty because the loop insists on a changed image.
         const bool on =
             bar_code_option_on(setting_value(i, rec::kBarCodeOptions), kBarCodeOptions[1]);
         return set_bar_code_option(i, 1, !on);
       },
       [](const SetupImage&) {}},
      {"the Null Code delay",
       [](SetupImage& i) { return set_setting_value(i, rec::kNullDelay, 200); },
       [](const SetupImage& i) { EXPECT_EQ(slot(i, rec::kNullDelay)[2], 200); }},
      {"the repeat function",
       [](SetupImage& i) {
         // Turns 0 into 1 and 1 into 0, so the step has an effect whatever the blank image starts
         // with.
         return set_setting_value(i, rec::kRepeat, 1 - slot(i, rec::kRepeat)[2]);
       },
       [](const SetupImage&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    EditHistory history;
    const std::vector<uint8_t> before = working(f.img());
    ASSERT_EQ(history.apply(f.img(), c.name, c.edit), "");
    c.check(f.img());
    const std::vector<uint8_t> after = working(f.img());
    // An edit without effect records no step, so a case that changed nothing would leave no label
    // and nothing to undo in the lines below.
    EXPECT_NE(after, before);
    EXPECT_EQ(f.img().modified, 1);
    EXPECT_EQ(history.undo_label(), c.name);

    ASSERT_TRUE(history.undo(f.img()));
    EXPECT_EQ(working(f.img()), before);
    EXPECT_EQ(f.img().modified, 0);
    EXPECT_EQ(history.redo_label(), c.name);
    ASSERT_TRUE(history.redo(f.img()));
    EXPECT_EQ(working(f.img()), after);
    EXPECT_EQ(f.img().modified, 1);
    // The only step has just been made again, so a further redo must find nothing and answer
    // false.
    EXPECT_FALSE(history.redo(f.img()));
  }
}

// Each case must be refused with a message containing `says`, and the image, its modified flag and
// the history must be just as they were.
TEST(Edits, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    Edit edit;
    const char* says;
  };
  // Twenty codes of value 30: as many as a single or dual key cap takes, and one more than a quad
  // key cap takes.
  const std::vector<int> twenty(20, 30);
  const std::vector<int> square = some_square();
  const Case cases[] = {
      {"location 00", [](SetupImage& i) { return set_key_codes(i, 0, 0, {30}); }, "location 00"},
      {"location A2", [](SetupImage& i) { return set_key_codes(i, 0xA2, 0, {30}); }, "location A2"},
      {"level 4", [](SetupImage& i) { return set_key_codes(i, 0x15, 4, {30}); }, "level 4"},
      {"21 codes",
       [](SetupImage& i) { return set_key_codes(i, 0x15, 0, std::vector<int>(21, 30)); },
       "21 codes"},
      {"20 codes on a quad key cap",
       [square, twenty](SetupImage& i) {
         // This join succeeds and has already changed the image when the next call is refused. The
         // case therefore passes only if EditHistory itself restores the image, the join included.
         join_key_cap(i, square);
         return set_key_codes(i, square[0], 0, twenty);
       },
       "quad key cap takes 19"},
      {"a code above 255",
       [](SetupImage& i) {
         return set_key_codes(i, 0x15, 0, {30, 256});
       },
       "code 256"},
      {"a hex scan code without its marker",
       [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {0x90}); }, "starts with 255"},
      {"a hex scan code too large",
       [](SetupImage& i) {
         return set_key_codes(i, 0x15, 0, {255, 0xE8});
       },
       "scan code 232"},
      {"a key number the country type lacks",
       [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {29}); }, "code 29"},
      {"joining cells that are not neighbours",
       [](SetupImage& i) {
         return join_key_cap(i, {0x15, 0x24 + 0x20});
       },
       "not neighbours"},
      {"joining three cells",
       [](SetupImage& i) {
         return join_key_cap(i, {0x15, 0x16, 0x17});
       },
       "2 or 4"},
      {"joining a cell twice",
       [](SetupImage& i) {
         return join_key_cap(i, {0x15, 0x15});
       },
       "twice"},
      {"joining a cell of another key cap",
       [](SetupImage& i) {
         return join_key_cap(i, {0x41, 0x42});
       },
       "another key cap"},
      {"joining a cell with codes",
       [](SetupImage& i) {
         // The same two cells as the join that succeeds above, in the other order: now 15 is not
         // the first, and its codes would be lost.
         return join_key_cap(i, {0x16, 0x15});
       },
       "delete them first"},
      {"joining into a quad a key with 20 codes",
       [square, twenty](SetupImage& i) {
         // The excess codes sit at level 1, so the limit has to be checked at the other levels
         // too, not just at Normal.
         set_key_codes(i, square[0], 1, twenty);
         return join_key_cap(i, square);
       },
       "takes 19"},
      {"adding three locations",
       [](SetupImage& i) {
         return add_key_cap(i, {0x16, 0x17, 0x18}, 0, {30});
       },
       "1, 2 or 4"},
      {"adding cells that are not neighbours",
       [](SetupImage& i) {
         return add_key_cap(i, {0x16, 0x16 + 0x20}, 0, {30});
       },
       "not neighbours"},
      {"adding 20 codes to a quad key cap",
       [square, twenty](SetupImage& i) { return add_key_cap(i, square, 0, twenty); }, "takes 19"},
      {"splitting a single key", [](SetupImage& i) { return split_key_cap(i, 0x15); },
       "no dual or quad"},
      {"a move onto itself", [](SetupImage& i) { return move_key(i, 0x15, 0x15); },
       "target is the source"},
      {"a move of an empty key", [](SetupImage& i) { return move_key(i, 0x16, 0x17); },
       "source is empty"},
      {"a move onto a dual key cap", [](SetupImage& i) { return move_key(i, 0x15, 0x40); },
       "single key caps"},
      {"deleting an empty level", [](SetupImage& i) { return delete_key(i, 0x15, 2); },
       "already empty at Ctrl"},
      {"clear all at level 5", [](SetupImage& i) { return clear_all_keys(i, 5); }, "level 5"},
      {"a Null Code delay of 256",
       [](SetupImage& i) { return set_setting_value(i, rec::kNullDelay, 256); }, "0..255, not 256"},
      {"no settings record", [](SetupImage& i) { return set_setting_value(i, 0x15, 0); },
       "no setting"},
      {"a list on a record that is none",
       [](SetupImage& i) { return set_code_list(i, rec::kRepeat, {31}); }, "no key code list"},
      {"21 codes in a reader's list",
       [](SetupImage& i) {
         return set_code_list(i, rec::kBarCodeHeader, std::vector<int>(21, 31));
       },
       "21 codes"},
      {"bar code option 5", [](SetupImage& i) { return set_bar_code_option(i, 5, true); },
       "no bar code option"},
      {"a repeat function of 2",
       [](SetupImage& i) { return set_setting_value(i, rec::kRepeat, 2); }, "0..1, not 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    EditHistory history;
    // One step is made and undone first, so that the history holds something to redo. Without it
    // the test could not tell whether a refused edit cuts the redo steps off.
    ASSERT_EQ(history.apply(f.img(), "first",
                            [](SetupImage& i) { return set_key_codes(i, 0x24, 0, {21}); }),
              "");
    ASSERT_TRUE(history.undo(f.img()));
    const std::vector<uint8_t> before = working(f.img());
    const Refusal r = history.apply(f.img(), c.name, c.edit);
    // `says` is never empty, so an edit that wrongly went through, answering an empty refusal,
    // fails here as well.
    EXPECT_NE(r.find(c.says), std::string::npos) << r;
    EXPECT_EQ(working(f.img()), before);
    EXPECT_EQ(f.img().modified, 0);
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(history.redo_label(), "first");  // a refusal cuts nothing off
  }
}

// Tries the limits from both sides: 20 codes pass on a single key, 20 with the hex marker pass, 21
// with it do not, and 19 pass on a quad key cap.
TEST(Edits, CodeLimits) {
  const std::vector<int> square = some_square();
  Fixture f;
  EXPECT_EQ(set_key_codes(f.img(), 0x15, 0, std::vector<int>(20, 30)), "");
  std::vector<int> hex(20, 0x1C);
  hex[0] = 255;
  EXPECT_EQ(set_key_codes(f.img(), 0x15, 1, hex), "");  // the marker counts
  hex.push_back(0x1C);
  EXPECT_NE(set_key_codes(f.img(), 0x15, 1, hex), "");
  ASSERT_EQ(join_key_cap(f.img(), square), "");
  EXPECT_EQ(set_key_codes(f.img(), square[2], 0, std::vector<int>(19, 30)), "");
  // Set through the third member and read through the fourth. One length byte, then 26: the level
  // byte, the member count, 4 members, the code count and 19 codes.
  EXPECT_EQ(ints(record(f.img(), rec::key_record(0, square[3]))).size(), 1u + 26u);
}

// After a, b and an undo, c takes the place of b. Undoing c must then lead back to the state after
// a, with 30 on key 15 and no trace of b's 31.
TEST(EditHistory, ANewEditCutsOffWhatCouldBeRedone) {
  Fixture f;
  EditHistory h;
  h.apply(f.img(), "a", [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {30}); });
  h.apply(f.img(), "b", [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {31}); });
  ASSERT_TRUE(h.undo(f.img()));
  EXPECT_EQ(h.redo_label(), "b");
  h.apply(f.img(), "c", [](SetupImage& i) { return set_key_codes(i, 0x24, 0, {32}); });
  EXPECT_FALSE(h.can_redo());
  EXPECT_EQ(h.undo_label(), "c");
  ASSERT_TRUE(h.undo(f.img()));
  EXPECT_EQ(h.undo_label(), "a");
  EXPECT_EQ(record(f.img(), rec::key_record(0, 0x15)),
            (std::vector<uint8_t>{5, 1, 1, 0x15, 1, 30}));
}

// Key 15 already has 44, 31 at level 0. The edit is accepted, hence the empty refusal, but no
// record differs, so there is no step and the image stays unmodified.
TEST(EditHistory, AnEditThatChangesNothingIsNoStep) {
  Fixture f;
  EditHistory h;
  EXPECT_EQ(h.apply(f.img(), "same",
                    [](SetupImage& i) {
                      return set_key_codes(i, 0x15, 0, {44, 31});
                    }),
            "");
  EXPECT_FALSE(h.can_undo());
  EXPECT_EQ(f.img().modified, 0);
}

// The save falls between steps a and b. `modified` must follow whether the working records match
// what was saved, so it is 0 right after the save, 0 again after undoing b, 1 after undoing a, and
// 0 once a is redone.
TEST(EditHistory, ContinuesAcrossASave) {
  // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/edits_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/KEYS.MAP";
  Fixture f;
  EditHistory h;
  h.apply(f.img(), "a", [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {30}); });
  ASSERT_TRUE(save_setup_file(f.img(), file).saved());
  EXPECT_EQ(f.img().modified, 0);
  EXPECT_EQ(h.undo_label(), "a");
  h.apply(f.img(), "b", [](SetupImage& i) { return set_key_codes(i, 0x15, 0, {31}); });

  ASSERT_TRUE(h.undo(f.img()));  // back to what was saved
  EXPECT_EQ(f.img().modified, 0);
  ASSERT_TRUE(h.undo(f.img()));  // before the save: modified again
  EXPECT_EQ(f.img().modified, 1);
  EXPECT_EQ(record(f.img(), rec::key_record(0, 0x15)),
            (std::vector<uint8_t>{6, 1, 1, 0x15, 2, 44, 31}));
  ASSERT_TRUE(h.redo(f.img()));
  EXPECT_EQ(f.img().modified, 0);
  EXPECT_EQ(read_file(file), setup_file_bytes(f.img().working));
  // rmdir removes only an empty directory, so the setup file and a backup beside it must go first.
  std::remove(file.c_str());
  std::remove((std::string(dir) + "/KEYS.bak").c_str());
  rmdir(dir);
}

}  // namespace
