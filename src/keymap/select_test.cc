#include "keymap/select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keymap/highlight.h"
#include "keymap/layout.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> record(const SetupImage& img, int r) {
  return {img.working[r], img.working[r] + img.working[r][0] + 1};
}

std::vector<uint8_t> reset_record(int level, int loc) {
  static constexpr uint8_t kType[4] = {0x01, 0x11, 0x12, 0x13};
  return {4, kType[level], 1, static_cast<uint8_t>(loc), 0};
}

// A blank image on the redrawn picture, as the editor leaves it.
struct Editor : TestRun {
  explicit Editor(std::string_view script = {}) : TestRun(script) {
    make_blank_image(img());
    ana_screen_buf(*ctx, 161);
  }
  int select() { return select_key_location(*ctx, 161); }
  // Runs the selection until the script runs out.
  void select_until_stuck() { EXPECT_THROW(select(), ScriptExhausted); }
  bool untouched_since(const SetupImage& before) const {
    return std::memcmp(before.working, ctx->img.working, sizeof before.working) == 0;
  }
};

TEST(CheckEmpty, ByLevel) {
  Editor e;
  set_key(e.img(), 3, 0x50, {7});            // Alt only
  set_group(e.img(), 1, {0x0A, 0x8A}, {3});  // Shift only
  set_key(e.img(), 0, 0x01, {0});            // the null code counts as a code
  struct Case {
    int loc, level, result;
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
    EXPECT_EQ(check_empty(e.img(), c.loc - 1, c.level), c.result)
        << std::hex << c.loc << " " << c.level;
  }
}

TEST(CheckEmpty, DamagedRecordsCountAsEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;  // Normal-level record of location 0x40
    int result;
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
    Editor e;
    uint8_t* s = e.img().working[0x40 - 1];
    std::memset(s, 0x55, kSlotSize);
    s[0] = static_cast<uint8_t>(c.record.size());
    std::memcpy(s + 1, c.record.data(), c.record.size());
    EXPECT_EQ(check_empty(e.img(), 0x40 - 1, 0), c.result) << c.what;
    EXPECT_EQ(check_empty(e.img(), 0x40 - 1, kAnyLevel), c.result) << c.what;
  }
}

TEST(LevelCom, RecordTypes) {
  const std::pair<int, uint8_t> cases[] = {{0, 0x01}, {1, 0x11}, {2, 0x12},   {3, 0x13},
                                           {4, 0x00}, {-1, 0},   {0xFF, 0x00}};
  for (auto [level, type] : cases) EXPECT_EQ(level_com(level), type) << level;
}

TEST(DeleteKey, OneLevelKeepsTheKeyCap) {
  Editor e;
  set_group(e.img(), 0, {0x0A, 0x8A}, {5, 6, 7});
  set_group(e.img(), 2, {0x0A, 0x8A}, {8});
  e.img().modified = 0;
  delete_key(*e.ctx, 0x8A, 0);
  for (int loc : {0x0A, 0x8A}) {
    EXPECT_EQ(record(e.img(), loc - 1), (std::vector<uint8_t>{5, 0x01, 2, 0x0A, 0x8A, 0}));
    EXPECT_EQ(record(e.img(), 2 * 161 + loc - 1),
              (std::vector<uint8_t>{6, 0x12, 2, 0x0A, 0x8A, 1, 8}));
    EXPECT_EQ(record(e.img(), 161 + loc - 1), (std::vector<uint8_t>{5, 0x11, 2, 0x0A, 0x8A, 0}));
  }
  // The bytes behind the new length stay.
  EXPECT_EQ(e.img().working[0x0A - 1][6], 5);
  EXPECT_EQ(e.img().modified, 1);
  EXPECT_EQ(check_empty(e.img(), 0x0A - 1, kAnyLevel), 1);
}

TEST(DeleteKey, AllLevelsDissolvesTheKeyCap) {
  Editor e;
  const std::vector<uint8_t> quad = {0x2B, 0x24, 0x2A, 0x25};
  set_group(e.img(), 0, quad, {1});
  set_group(e.img(), 3, quad, {2, 3});
  delete_key(*e.ctx, 0x24, kAnyLevel);
  for (int v = 0; v < 4; ++v) {
    for (int loc : quad) EXPECT_EQ(record(e.img(), v * 161 + loc - 1), reset_record(v, loc));
  }
}

TEST(DeleteKey, SetsTheModifiedMarkOnAnEmptyKey) {
  Editor e;
  SetupImage before = e.img();
  delete_key(*e.ctx, 0x33, 1);
  EXPECT_EQ(e.img().modified, 1);
  e.img().modified = 0;
  EXPECT_TRUE(e.untouched_since(before));
}

// Member lists from a damaged file: only the locations that exist are
// reset, the asked location always is, and nothing else changes.
TEST(DeleteKey, DamagedMemberLists) {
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
    Editor e;
    for (int v = 0; v < 4; ++v) {
      uint8_t* s = e.img().working[v * 161 + 0x40 - 1];
      s[0] = static_cast<uint8_t>(c.record.size());
      std::memcpy(s + 1, c.record.data(), c.record.size());
    }
    SetupImage want = e.img();
    for (int loc : c.reset) {
      for (int v = 0; v < 4; ++v) {
        std::vector<uint8_t> r = reset_record(v, loc);
        std::memcpy(want.working[v * 161 + loc - 1], r.data(), r.size());
      }
    }
    delete_key(*e.ctx, 0x40, c.level);
    e.img().modified = 0;
    EXPECT_TRUE(e.untouched_since(want));
  }
  // One level with a member 0: the real member loses its codes there.
  Editor e;
  for (int v = 0; v < 4; ++v) {
    uint8_t* s = e.img().working[v * 161 + 0x40 - 1];
    const uint8_t r[] = {6, level_com(v), 2, 0x40, 0x00, 1, 9};
    std::memcpy(s, r, sizeof r);
  }
  delete_key(*e.ctx, 0x40, 1);
  EXPECT_EQ(record(e.img(), 161 + 0x40 - 1), (std::vector<uint8_t>{5, 0x11, 2, 0x40, 0x00, 0}));
  EXPECT_EQ(record(e.img(), 0x40 - 1), (std::vector<uint8_t>{6, 0x01, 2, 0x40, 0x00, 1, 9}));
  // A location outside the table changes nothing.
  SetupImage before = e.img();
  delete_key(*e.ctx, 0, kAnyLevel);
  delete_key(*e.ctx, 162, 0);
  delete_key(*e.ctx, 0x40, 7);
  EXPECT_TRUE(e.untouched_since(before));
}

TEST(SelectKeyLocation, Scripts) {
  struct Case {
    const char* script;
    int result;
    int type;
    std::vector<uint8_t> members;
    int beeps;
    const char* status;  // row 23 at the end
  };
  const Case cases[] = {
      {"<Enter>01<Enter><Enter>", 1, 1, {0x01}, 1, " Key cap type: Single"},
      {"0A<Enter>8A<Enter><Enter>", 1, 2, {0x0A, 0x8A}, 0, " Key cap type: Dual  "},
      {"01<Enter>02<Enter>0B<Enter><Enter>0C<Enter>",
       1,
       4,
       {0x01, 0x02, 0x0B, 0x0C},
       1,
       " Key cap type: Quad  "},
      {"24<Enter>25<Enter>2B<Enter>2A<Enter>",
       1,
       4,
       {0x24, 0x25, 0x2B, 0x2A},
       0,
       " Key cap type: Quad  "},
      {"00<Enter>FF<Enter>A2<Enter>a1<Enter><Enter>", 1, 1, {0xA1}, 3, " Key cap type: Single"},
      {"30<Enter><Enter>", 1, 1, {0x30}, 0, " Key cap type: Single"},
      // Refused second locations: not a neighbour, the same one, QWERTY.
      {"01<Enter>03<Enter>x02<Enter><Enter>", 1, 2, {0x01, 0x02}, 1, " Key cap type: Dual  "},
      {"05<Enter>05<Enter> 0F<Enter><Enter>", 1, 2, {0x05, 0x0F}, 1, " Key cap type: Dual  "},
      {"30<Enter>31<Enter><F7><Enter>", 1, 1, {0x30}, 1, " Key cap type: Single"},
      // Each entry is tested with the ones before it: a diagonal second is refused.
      {"24<Enter>2B<Enter>x25<Enter><Enter>", 1, 2, {0x24, 0x25}, 1, " Key cap type: Dual  "},
      {"24<Enter>2A<Enter>2C<Enter>x25<Enter>2B<Enter>",
       1,
       4,
       {0x24, 0x2A, 0x25, 0x2B},
       1,
       " Key cap type: Quad  "},
      {"<Esc>", 27, 0, {}, 0, " Key cap type: Single"},
      {"01<Enter>02<Enter><Esc>", 27, 0, {}, 0, " Key cap type: Dual  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Editor e(c.script);
    EXPECT_EQ(e.select(), c.result) << e.screen();
    EXPECT_TRUE(e.fe.script_done());
    EXPECT_EQ(e.fe.beep_count(), c.beeps);
    EXPECT_EQ(e.text(1, 23, 21), c.status);
    if (c.result != 1) continue;
    EXPECT_EQ(e.ctx->km.key_cap_buf, c.type);
    for (size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(e.ctx->km.key_location_buf[i], c.members[i]);
    }
    const int first = c.members[0];
    EXPECT_EQ(e.attr(x_position_table()[first - 1], y_position_table()[first - 1]),
              display_attr(disp::kSelected, c.type));
    EXPECT_TRUE(e.img().modified == 0);
  }
}

TEST(SelectKeyLocation, PromptLines) {
  struct Case {
    const char* script;
    int row;
    const char* text;
    uint8_t a;
  };
  const Case cases[] = {
      {"", 23, " Key cap type: Single", 0x1E},
      {"", 24, " Enter key location number: ", 0x70},
      {"", 25, " Enter= Done   ESC=Cancel", 0x70},
      {"01<Enter>", 24, " Enter another key number: ", 0x70},
      {"01<Enter>0B<Enter>", 23, " Key cap type: Dual  ", 0x1E},
      {"01<Enter>03<Enter>", 25, " Illegal seletion, hit any key to re-select...", 0x70},
      {"01<Enter>03<Enter>", 24, "", 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " row " << c.row);
    Editor e(c.script);
    e.select_until_stuck();
    const std::string text = c.text;
    EXPECT_EQ(e.text(1, c.row, static_cast<int>(text.size()) + 1), text + " ");
    EXPECT_EQ(e.attr(80, c.row), c.a);  // the line is cleared in its attribute
  }
}

struct ProgrammedQuad : Editor {
  explicit ProgrammedQuad(std::string_view script) : Editor(script) {
    set_group(img(), 0, quad, {4});
    set_group(img(), 1, quad, {5, 6});
    img().modified = 0;
    ana_screen_buf(*ctx, 161);
  }
  const std::vector<uint8_t> quad = {0x24, 0x25, 0x2A, 0x2B};
};

TEST(SelectKeyLocation, NotEmptyQuestion) {
  ProgrammedQuad q("2A<Enter>");
  q.select_until_stuck();
  const std::string question = " Key is not empty, delete it ? (1 -- Yes, 0 -- No)";
  EXPECT_EQ(q.text(1, 25, static_cast<int>(question.size())), question);
  EXPECT_EQ(q.attr(1, 25), 0x70);
  EXPECT_EQ(q.text(1, 24, 30), std::string(30, ' '));
  EXPECT_EQ(q.fe.beep_count(), 1);
}

TEST(SelectKeyLocation, YesResetsTheWholeKeyCapAtOnce) {
  ProgrammedQuad q("2A<Enter>x1<Esc>");
  EXPECT_EQ(q.select(), 27);
  EXPECT_EQ(q.fe.beep_count(), 2);
  for (int v = 0; v < 4; ++v) {
    for (int loc : q.quad) EXPECT_EQ(record(q.img(), v * 161 + loc - 1), reset_record(v, loc));
  }
  EXPECT_EQ(q.img().modified, 1);
  // The accepted location stays highlighted in the saved picture.
  const uint8_t* cell = q.ctx->km.screen_buf1 + 2 * ((10 - 1) * 80 + 53 - 1);
  EXPECT_EQ(cell[0], '2');
  EXPECT_EQ(cell[1], 0xAF);
}

TEST(SelectKeyLocation, NoKeepsTheKeyCapAndAsksAgain) {
  ProgrammedQuad q("2A<Enter>0<Esc>");
  SetupImage before = q.img();
  EXPECT_EQ(q.select(), 27);
  EXPECT_TRUE(q.untouched_since(before));
  EXPECT_EQ(q.img().modified, 0);

  ProgrammedQuad q2(
      "2A<Enter>0"
      "01<Enter><Enter>");
  EXPECT_EQ(q2.select(), 1);
  EXPECT_EQ(q2.ctx->km.key_location_buf[0], 0x01);
}

TEST(SelectKeyLocation, YesThenGoesOn) {
  ProgrammedQuad q("2A<Enter>12B<Enter><Enter>");
  EXPECT_EQ(q.select(), 1);
  EXPECT_EQ(q.ctx->km.key_cap_buf, 2);
  EXPECT_EQ(q.ctx->km.key_location_buf[0], 0x2A);
  EXPECT_EQ(q.ctx->km.key_location_buf[1], 0x2B);
  // The dual shows as one key in the selected colour.
  for (int c = 52; c <= 58; ++c) EXPECT_EQ(q.attr(c, 10), 0xCF) << c;
}

}  // namespace
