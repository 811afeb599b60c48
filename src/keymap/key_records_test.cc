/*
 * Pins down which records count as holding codes, which type byte belongs to a level, and what
 * clearing a key cap writes or leaves alone. Records are planted in a blank image, through the set
 * helpers or as raw bytes when they must be malformed; one primitive runs, and single records or
 * the whole working area are compared. Level v of location n sits in slot v * 161 + n - 1, and a
 * record's first byte is its length, not counting itself.
 */
#include "keymap/key_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/test_support.h"

namespace {

// A blank image.
struct Blank {
  Blank() { make_blank_image(*image); }
  SetupImage& img() { return *image; }
  // Compares the working slots only. The modified mark is left out, so a test that cares about it
  // has to check it by itself.
  bool untouched_since(const SetupImage& before) const {
    return std::memcmp(before.working, image->working, sizeof before.working) == 0;
  }
  std::unique_ptr<SetupImage> image = std::make_unique<SetupImage>();
};

TEST(HasCodes, ByLevel) {
  Blank e;
  set_key(e.img(), 3, 0x50, {7});            // Alt only
  // Both members carry the codes of a dual key cap, so asking for 0x0A or 0x8A must give the same
  // answer.
  set_group(e.img(), 1, {0x0A, 0x8A}, {3});  // Shift only
  set_key(e.img(), 0, 0x01, {0});            // the null code counts as a code
  struct Case {
    int loc, level;
    bool result;
  };
  const Case cases[] = {
      {0x50, kAnyLevel, 1},
      {0x50, 0, 0},
      {0x50, 3, 1},
      {0x8A, 1, 1},
      {0x8A, 0, 0},
      {0x0A, kAnyLevel, 1},
      {0x01, 0, 1},
      {0x02, kAnyLevel, 0},
      // Outside the table.
      {0, kAnyLevel, 0},
      {162, kAnyLevel, 0},
      {0x50, 4, 0},
      {0x50, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_codes(e.img(), Location(c.loc), c.level), c.result)
        << std::hex << c.loc << " " << c.level;
  }
}

// The count sits at slot index 3 + size. Size 4 puts it at index 7, past a record of length 4, so
// the key is empty; size 2 puts it at index 5, the last byte of a record of length 5, so a count
// of 3 there still means codes.
TEST(HasCodes, DamagedRecordsCountAsEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;  // Normal-level record of location 0x40
    bool result;
  };
  const Case cases[] = {
      {"single with a code", {0x01, 1, 0x40, 1, 9}, 1},
      {"key cap size 0", {0x01, 0, 0x40, 1, 9}, 0},
      {"key cap size 3", {0x01, 3, 0x40, 0x41, 0x42, 1, 9}, 0},
      {"key cap size 250", {0x01, 250, 0x40}, 0},
      {"count past the record", {0x01, 4, 0x40, 0x41}, 0},
      {"count is the record's last byte", {0x01, 2, 0x40, 0x41, 3}, 1},
  };
  for (const Case& c : cases) {
    Blank e;
    uint8_t* s = e.img().working[0x40 - 1];
    // Non-zero bytes behind the record: a test that ignored the length would take 0x55 for a count
    // and report codes.
    std::memset(s, 0x55, kSlotSize);
    s[0] = static_cast<uint8_t>(c.record.size());
    std::memcpy(s + 1, c.record.data(), c.record.size());
    EXPECT_EQ(has_codes(e.img(), Location(0x40), 0), c.result) << c.what;
    // The other three levels are blank, so the answer for any level has to equal the one for level
    // 0.
    EXPECT_EQ(has_codes(e.img(), Location(0x40), kAnyLevel), c.result) << c.what;
  }
}

// kAnyLevel (0xFF) is no single level and gets 0, just like 4 and -1.
TEST(LevelRecordType, RecordTypes) {
  const std::pair<int, uint8_t> cases[] = {{0, 0x01}, {1, 0x11}, {2, 0x12},   {3, 0x13},
                                           {4, 0x00}, {-1, 0},   {0xFF, 0x00}};
  for (auto [level, type] : cases) EXPECT_EQ(level_record_type(level), type) << level;
}

TEST(ClearKeyCap, OneLevelKeepsTheKeyCap) {
  Blank e;
  set_group(e.img(), 0, {0x0A, 0x8A}, {5, 6, 7});
  set_group(e.img(), 2, {0x0A, 0x8A}, {8});
  // Zeroed after the setup, so the 1 expected at the end can only come from the clear.
  e.img().modified = 0;
  clear_key_cap(e.img(), 0x8A, 0);
  for (int loc : {0x0A, 0x8A}) {
    // The length drops from 8 to 5: type, size, two members and a count of 0 remain, and the three
    // codes fall outside it.
    EXPECT_EQ(record(e.img(), loc - 1), (std::vector<uint8_t>{5, 0x01, 2, 0x0A, 0x8A, 0}));
    EXPECT_EQ(record(e.img(), 2 * 161 + loc - 1),
              (std::vector<uint8_t>{6, 0x12, 2, 0x0A, 0x8A, 1, 8}));
    // Level 1 was given no codes, yet its record names both members; clearing level 0 must not
    // disturb that.
    EXPECT_EQ(record(e.img(), 161 + loc - 1), (std::vector<uint8_t>{5, 0x11, 2, 0x0A, 0x8A, 0}));
  }
  // The bytes behind the new length stay.
  EXPECT_EQ(e.img().working[0x0A - 1][6], 5);
  EXPECT_EQ(e.img().modified, 1);
  EXPECT_TRUE(has_codes(e.img(), Location(0x0A), kAnyLevel));
}

TEST(ClearKeyCap, AllLevelsDissolvesTheKeyCap) {
  Blank e;
  const std::vector<uint8_t> quad = {0x2B, 0x24, 0x2A, 0x25};
  set_group(e.img(), 0, quad, {1});
  set_group(e.img(), 3, quad, {2, 3});
  // Asked through the second member of the list, which must still reach all four locations, at the
  // levels without codes too.
  clear_key_cap(e.img(), 0x24, kAnyLevel);
  for (int v = 0; v < 4; ++v) {
    for (int loc : quad) EXPECT_EQ(record(e.img(), v * 161 + loc - 1), reset_record(v, loc));
  }
}

TEST(ClearKeyCap, SetsTheModifiedMarkOnAnEmptyKey) {
  Blank e;
  SetupImage before = e.img();
  // An empty record is stored over an equal one: no byte changes, but the mark is set all the
  // same.
  clear_key_cap(e.img(), 0x33, 1);
  EXPECT_EQ(e.img().modified, 1);
  e.img().modified = 0;
  EXPECT_TRUE(e.untouched_since(before));
}

// Member lists from a damaged file: only the locations that exist are
// reset, the asked location always is, and nothing else changes.
TEST(ClearKeyCap, DamagedMemberLists) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;  // all levels of location 0x40
    int level;
    std::vector<int> reset;  // locations reset at all levels
  };
  const Case cases[] = {
      {"member 0", {0x01, 2, 0x40, 0x00, 1, 9}, kAnyLevel, {0x40}},
      {"member above A1", {0x01, 4, 0xA2, 0xFF, 0x41, 0x40, 1, 9}, kAnyLevel, {0x40, 0x41}},
      {"not its own member", {0x01, 2, 0x41, 0x42, 1, 9}, kAnyLevel, {0x40, 0x41, 0x42}},
      {"repeated member", {0x01, 2, 0x40, 0x40, 1, 9}, kAnyLevel, {0x40}},
      {"key cap size 200", {0x01, 200, 0x41, 0x42, 1}, kAnyLevel, {0x40}},
      {"key cap size 200, one level", {0x01, 200, 0x41, 0x42, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blank e;
    for (int v = 0; v < 4; ++v) {
      // Every level gets the same bytes, type 0x01 included, so a full reset also has to put back
      // the type byte of levels 1 to 3.
      uint8_t* s = e.img().working[v * 161 + 0x40 - 1];
      s[0] = static_cast<uint8_t>(c.record.size());
      std::memcpy(s + 1, c.record.data(), c.record.size());
    }
    SetupImage want = e.img();
    for (int loc : c.reset) {
      for (int v = 0; v < 4; ++v) {
        std::vector<uint8_t> r = reset_record(v, loc);
        // Only the reset record's own bytes are laid over the planted ones. The comparison
        // therefore also demands that bytes behind the shorter record survive.
        std::memcpy(want.working[v * 161 + loc - 1], r.data(), r.size());
      }
    }
    clear_key_cap(e.img(), 0x40, c.level);
    e.img().modified = 0;
    EXPECT_TRUE(e.untouched_since(want));
  }
  // One level with a member 0: the real member loses its codes there.
  Blank e;
  for (int v = 0; v < 4; ++v) {
    uint8_t* s = e.img().working[v * 161 + 0x40 - 1];
    // Here each level carries its proper type byte, because the expected records below spell it
    // out.
    const uint8_t r[] = {6, level_record_type(v), 2, 0x40, 0x00, 1, 9};
    std::memcpy(s, r, sizeof r);
  }
  clear_key_cap(e.img(), 0x40, 1);
  // Emptying one level keeps the stored member list as it is, the 0 included; just the count and
  // the length change.
  EXPECT_EQ(record(e.img(), 161 + 0x40 - 1), (std::vector<uint8_t>{5, 0x11, 2, 0x40, 0x00, 0}));
  EXPECT_EQ(record(e.img(), 0x40 - 1), (std::vector<uint8_t>{6, 0x01, 2, 0x40, 0x00, 1, 9}));
  // A location outside the table changes nothing.
  SetupImage before = e.img();
  clear_key_cap(e.img(), 0, kAnyLevel);
  clear_key_cap(e.img(), 162, 0);
  // Level 7 does not exist, so the call returns before it writes, as it does for locations 0 and
  // 162.
  clear_key_cap(e.img(), 0x40, 7);
  EXPECT_TRUE(e.untouched_since(before));
}

}  // namespace
