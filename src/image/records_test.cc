#include "image/records.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct Slot {
  uint8_t bytes[kSlotSize]{};
  Slot(std::initializer_list<uint8_t> data) {
    int i = 0;
    for (uint8_t b : data) bytes[i++] = b;
  }
};

// Damaged records from a file: every field is read inside the slot, and
// what lies past the length byte is not taken as a code.
TEST(KeyRecordView, ReadsFieldsWithinTheRecordAndTheSlot) {
  struct Case {
    const char* name;
    Slot slot;
    int k;  // the key cap size asked with
    int count, in_record, in_slot;
    bool holds_count;
  };
  const Case cases[] = {
      {"regular dual", {6, 0x01, 2, 5, 6, 1, 30}, 2, 1, 1, 1, true},
      {"count past L", {5, 0x01, 1, 5, 4, 30, 31}, 1, 4, 1, 4, true},
      {"L short of the count", {3, 0x01, 2, 5, 6, 1}, 2, 1, 0, 1, false},
      {"Normal level's k", {4, 0x11, 1, 5, 0}, 4, 0, 0, 0, false},
      {"k beyond the slot", {26, 0x01, 255}, 255, 0, 0, 0, false},
      {"count beyond the slot", {26, 0x01, 1, 5, 200}, 1, 200, 22, 22, true},
  };
  for (const Case& c : cases) {
    const KeyRecordView v(c.slot.bytes);
    EXPECT_EQ(v.holds_count(c.k), c.holds_count) << c.name;
    EXPECT_EQ(v.count(c.k), c.count) << c.name;
    EXPECT_EQ(v.codes_in_record(c.k), c.in_record) << c.name;
    EXPECT_EQ(v.codes_in_slot(c.k), c.in_slot) << c.name;
  }
  EXPECT_EQ(KeyRecordView(Slot{3, 0x01, 4, 5}.bytes).members_in_record(), 1);
  EXPECT_EQ(KeyRecordView::first_code(4), 8);  // where the rendering starts
}

TEST(CodeListView, CutsACountToTheRecord) {
  EXPECT_EQ(CodeListView(Slot{4, 0x06, 9, 30, 31}.bytes).codes_in_record(), 2);
  EXPECT_EQ(CodeListView(Slot{1, 0x06, 3}.bytes).codes_in_record(), 0);
  EXPECT_FALSE(CodeListView(Slot{1, 0x06, 3}.bytes).holds_count());
}

}  // namespace
