/*
 * Checks the attribute table, the painting routines, the key cap geometry and the full redraw. A
 * painting test starts from the plain picture, calls a routine and lists the coloured rectangles
 * it expects; every cell of the picture is then compared, so paint that strays outside them fails
 * as well. The geometry is tested on hand-picked lists and then over every pair, triple and set of
 * four locations, with the layout's neighbour function as the reference. The redraw tests program
 * an image first, either through the record helpers or byte by byte, and look at the screen, the
 * result and the saved picture.
 */
#include "keymap/highlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "support/test_support.h"

namespace {

// A rectangle of the picture expected in attribute `a`.
struct Block {
  // Screen coordinates counted from 1, both ends included: {18, 20, 35, 20} is one row of 18
  // cells.
  int left, top, right, bottom;
  uint8_t a;
};

// A run on the plain picture, as the editor's screens start from.
struct Screen : TestRun {
  Screen() {
    make_blank_image(img());
    // The picture is put on the console as well as into the keymap state, because the painting
    // routines recolour only their own rectangle and the comparison covers all 22 rows.
    fill_plain_picture(session->keymap);
    con.puttext(1, 1, 80, 22, session->keymap.drawn_picture);
  }

  // Every cell of rows 1..22 holds its picture character, in the attribute
  // of the block it lies in and in yellow on blue elsewhere.
  void expect_picture(const std::vector<Block>& blocks) const {
    int wrong = 0;
    for (int r = 1; r <= 22; ++r) {
      for (int c = 1; c <= 80; ++c) {
        uint8_t want = 0x1E;
        for (const Block& b : blocks) {
          // Where blocks overlap, the last one in the list decides the expected attribute.
          if (c >= b.left && c <= b.right && r >= b.top && r <= b.bottom) want = b.a;
        }
        const Cell& cell = con.cell(c, r);
        // The count goes up only on a mismatch, since && stops before it otherwise. Reports end
        // after five, as each carries a dump of the screen; a wrong character is reported here
        // too, although the message gives only attributes.
        if ((cell.ch != layout_char(c, r) || cell.attr != want) && ++wrong <= 5) {
          ADD_FAILURE() << "column " << c << " row " << r << ": attribute " << std::hex
                        << int(cell.attr) << ", expected " << int(want) << "\n"
                        << screen();
        }
      }
    }
  }
};

std::vector<std::vector<uint8_t>> orders(std::vector<uint8_t> v) {
  std::vector<std::vector<uint8_t>> out;
  // next_permutation returns false once it wraps round to ascending order, so only a sorted start
  // yields every order: 24 for four distinct locations, 6 for three.
  std::sort(v.begin(), v.end());
  do {
    out.push_back(v);
  } while (std::next_permutation(v.begin(), v.end()));
  return out;
}

TEST(PaintAttr, ByTypeAndKeyCapSize) {
  struct Case {
    int type, size, a;
  };
  // The -1 rows cover both reasons for having no attribute: a table entry without one, such as
  // type 4 at size 2, and a type or size outside the table, such as types 0 and 6 or size 3.
  const Case cases[] = {
      {1, 1, 0x1E}, {1, 2, 0x1E}, {1, 4, 0x1E}, {2, 1, 0x2F}, {2, 2, 0x4F}, {2, 4, 0x3F},
      {3, 1, 0xAF}, {3, 2, 0xCF}, {3, 4, 0xBF}, {4, 1, 0x1F}, {5, 1, 0x9F}, {4, 2, -1},
      {5, 4, -1},   {0, 1, -1},   {6, 1, -1},   {2, 3, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(paint_attr(c.type, c.size), c.a) << c.type << c.size;
}

TEST(Paint, SingleCellInEachType) {
  for (int type = 1; type <= 5; ++type) {
    Screen s;
    // A wide cell, 18 columns, shows that the width comes from the table; the attribute must be
    // back at yellow on blue afterwards.
    paint_location(s.con, type, 0x80);
    s.expect_picture({{18, 20, 35, 20, static_cast<uint8_t>(paint_attr(type, 1))}});
    EXPECT_EQ(s.con.textattr(), 0x1E);
  }
  Screen s;
  // 0xA1 is 161, the last location, so this reads the final entry of each position table.
  paint_location(s.con, disp::kSelected, 0xA1);
  s.expect_picture({{68, 5, 69, 5, 0xAF}});
}

TEST(Paint, DualKeyCaps) {
  struct Case {
    int m, n;
    Block block;
  };
  // Pairs given both ways round must produce the same block. Side by side, the block includes the
  // separator column, as in 32 to 36 for two cells of width 2; stacked, it includes the frame row,
  // as in rows 8 to 10.
  const Case cases[] = {
      {0x0A, 0x8A, {32, 3, 36, 3, 0x4F}},   {0x8A, 0x0A, {32, 3, 36, 3, 0x4F}},
      {0x14, 0x96, {32, 5, 36, 5, 0x4F}},   {0x24, 0x2A, {52, 8, 54, 10, 0x4F}},
      {0x2A, 0x24, {52, 8, 54, 10, 0x4F}},  {0x01, 0x0B, {5, 3, 6, 5, 0x4F}},
      {0x88, 0x89, {70, 20, 76, 20, 0x4F}}, {0x22, 0x23, {44, 8, 48, 8, 0x4F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.m << " " << c.n);
    Screen s;
    paint_dual(s.con, disp::kProgrammed, c.m, c.n);
    s.expect_picture({c.block});
    EXPECT_EQ(s.con.textattr(), 0x1E);
  }
  Screen s;
  paint_dual(s.con, disp::kProgrammed, 0x0A, 0x8A);
  // The separator changes colour with the cells but keeps its character, because repainting takes
  // the characters from the layout.
  EXPECT_EQ(s.text(32, 3, 5), "0A│8A");
}

TEST(Paint, QuadKeyCapInEveryOrder) {
  // Across the 24 orders the first member's row partner turns up at index 1, 2 and 3, so each
  // outcome of the partner search in paint_quad is used.
  for (const auto& order : orders({0x01, 0x02, 0x0B, 0x0C})) {
    Screen s;
    paint_quad(s.con, disp::kSelected, order.data());
    s.expect_picture({{5, 3, 9, 5, 0xBF}});
    EXPECT_EQ(s.con.textattr(), 0x1E);
  }
  for (const auto& order : orders({0x43, 0x44, 0x56, 0x57})) {
    Screen s;
    paint_quad(s.con, disp::kProgrammed, order.data());
    s.expect_picture({{70, 12, 76, 14, 0x3F}});
  }
}

TEST(Paint, OtherTypesKeepTheCurrentAttribute) {
  Screen s;
  // 0x47 belongs to no display type, so finding it in the picture proves that the cells were
  // repainted in the attribute that was current before the call.
  s.con.textattr(0x47);
  paint_dual(s.con, disp::kOtherLevel, 0x15, 0x16);
  EXPECT_EQ(s.con.textattr(), 0x1E);
  // The dual has already put yellow on blue back, so the attribute must be set again for the quad.
  s.con.textattr(0x47);
  const uint8_t quad[4] = {0x24, 0x25, 0x2A, 0x2B};
  paint_quad(s.con, disp::kClearing, quad);
  s.expect_picture({{5, 8, 9, 8, 0x47}, {52, 8, 58, 10, 0x47}});
}

TEST(Paint, LocationsOutsideTheTableDrawNothing) {
  Screen s;
  // An attribute unlike the screen's makes any stray painting visible, and shows at the end that
  // the routines reset it even when they draw nothing.
  s.con.textattr(0x70);
  paint_location(s.con, disp::kSelected, 0);
  paint_location(s.con, disp::kSelected, 162);
  paint_dual(s.con, disp::kSelected, 0x01, 0);
  paint_dual(s.con, disp::kSelected, 0xFF, 0x01);
  // One bad member is enough to stop the whole quad, whether it comes first or last; 0xA2 is 162,
  // one past the end.
  const uint8_t quads[][4] = {{0x01, 0x02, 0x0B, 0}, {0, 0x01, 0x02, 0x0B}, {0xA2, 1, 2, 3}};
  for (const auto& q : quads) paint_quad(s.con, disp::kSelected, q);
  // No member on the first member's row: no square to draw.
  const uint8_t column[4] = {0x24, 0x2A, 0x3F, 0x52};
  paint_quad(s.con, disp::kSelected, column);
  s.expect_picture({});
  EXPECT_EQ(s.con.textattr(), 0x1E);
}

TEST(PaintKeyCapOf, DrawsTheWholeKeyCap) {
  struct Case {
    std::vector<uint8_t> members;
    int asked;
    Block block;
  };
  const std::vector<Case> cases = {
      {{0x30}, 0x30, {5, 12, 6, 12, 0xAF}},
      {{0x8A, 0x0A}, 0x0A, {32, 3, 36, 3, 0xCF}},
      {{0x2A, 0x24}, 0x2A, {52, 8, 54, 10, 0xCF}},
      {{0x0C, 0x01, 0x0B, 0x02}, 0x0B, {5, 3, 9, 5, 0xBF}},
  };
  for (const Case& c : cases) {
    Screen s;
    // The group is programmed at level 0, the Normal level, which is where paint_key_cap_of reads
    // the shape. The location asked for need not be the first member listed.
    set_group(s.img(), 0, c.members, {4});
    paint_key_cap_of(s.con, s.img(), disp::kSelected, c.asked);
    s.expect_picture({c.block});
  }
  // A key cap size other than 1, 2 or 4 draws nothing.
  for (uint8_t k : {0, 3, 5, 0xFF}) {
    Screen s;
    // Byte 2 of a slot holds the key cap size of the Normal-level record, after the length byte
    // and one more byte.
    s.img().working[0x20 - 1][2] = k;
    paint_key_cap_of(s.con, s.img(), disp::kSelected, 0x20);
    paint_key_cap_of(s.con, s.img(), disp::kSelected, 0);
    s.expect_picture({});
  }
}

TEST(KeyCapGeometry, Cases) {
  struct Case {
    std::vector<uint8_t> list;
    bool legal;
  };
  const Case cases[] = {
      {{0x05, 0x05}, false},
      {{0x0A, 0x8A}, true},
      {{0x8A, 0x0A}, true},
      {{0x14, 0x96}, true},
      {{0x30, 0x31}, false},
      {{0x01, 0x0B}, true},
      {{0x15, 0x16}, true},
      {{0x23, 0x24}, false},  // across the gap between the strip and the block
      {{0x27, 0x28}, false},
      {{0x24, 0x2A, 0x25}, true},
      {{0x24, 0x2B, 0x25}, true},
      {{0x24, 0x2A, 0x2C}, false},
      {{0x24, 0x2A, 0x25, 0x2B}, true},
      {{0x24, 0x2A, 0x25, 0x2C}, false},
      {{0x24, 0x2B, 0x25, 0x2A}, true},
      {{0x0A, 0x8A, 0x14, 0x96}, true},
      {{0x15, 0x16, 0x17}, false},  // a row of three
      {{0x24, 0x2A, 0x3F, 0x52}, false},
      // Repeated locations.
      {{0x01, 0x02, 0x01}, false},
      {{0x01, 0x0B, 0x02, 0x02}, false},
      {{0x01, 0x02, 0x0B, 0x01}, false},
      {{0x01, 0x01, 0x0B, 0x0C}, false},
      // Locations outside the table never pass, although "no neighbour" is 0.
      {{0x30, 0x00}, false},
      {{0x00, 0x30}, false},
      {{0x95, 0x00}, false},
      {{0x01, 0x02, 0x0B, 0x00}, false},
      {{0x01, 0x02, 0xA2}, false},
      {{0xFF, 0x01}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> list = c.list;
    // The count is taken before the list is padded to four entries; afterwards the size would be 4
    // for every case.
    const int count = static_cast<int>(list.size());
    list.resize(4, 0);
    EXPECT_EQ(can_share_key_cap(count, list.data()), c.legal)
        << std::hex << int(list[0]) << " " << int(list[1]) << " " << int(list[2]) << " "
        << int(list[3]) << " count " << count;
  }
  const uint8_t pair[4] = {0x0A, 0x8A, 0, 0};
  // Counts outside 2 to 4 are refused before any entry is read, so a count of 5 does not run past
  // this array of four.
  EXPECT_FALSE(can_share_key_cap(1, pair));
  EXPECT_FALSE(can_share_key_cap(5, pair));
}

TEST(KeyCapGeometry, QuadOfTheFirstFourInEveryOrder) {
  // Some of these orders put the opposite corner second, as in 0x01, 0x0C, which takes the branch
  // of can_share_key_cap where the first two are not neighbours.
  for (const auto& order : orders({0x01, 0x02, 0x0B, 0x0C})) {
    EXPECT_TRUE(can_share_key_cap(4, order.data()))
        << std::hex << int(order[0]) << int(order[1]) << int(order[2]) << int(order[3]);
  }
}

// Over every pair and every set of four locations, the legal ones are the
// neighbours and the 2x2 squares; order does not matter for either.
TEST(KeyCapGeometry, AllDualAndQuadKeyCaps) {
  std::set<std::pair<int, int>> duals;
  for (int a = 1; a <= kLocations; ++a) {
    for (int b = 1; b <= kLocations; ++b) {
      const uint8_t list[4] = {uint8_t(a), uint8_t(b), 0, 0};
      // Both orders of a pair collapse into one entry, so the total below counts unordered pairs.
      if (can_share_key_cap(2, list)) duals.insert({std::min(a, b), std::max(a, b)});
      bool neighbours = false;
      // Since b starts at 1, the 0 that stands for no neighbour can't match it.
      for (int d = 0; d < 4; ++d) neighbours = neighbours || neighbour(a, d) == b;
      EXPECT_EQ(can_share_key_cap(2, list), neighbours) << std::hex << a << " " << b;
    }
  }
  EXPECT_EQ(duals.size(), 142u);

  std::vector<std::vector<uint8_t>> quads;
  for (int a = 1; a <= kLocations; ++a) {
    // Each index starts above the one before, so every set of four is tried once, in ascending
    // order; the other orders are tried further down for the sets that pass.
    for (int b = a + 1; b <= kLocations; ++b) {
      for (int c = b + 1; c <= kLocations; ++c) {
        for (int d = c + 1; d <= kLocations; ++d) {
          const uint8_t list[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
          if (can_share_key_cap(4, list)) quads.push_back({list, list + 4});
        }
      }
    }
  }
  EXPECT_EQ(quads.size(), 45u);

  std::set<std::vector<uint8_t>> corners;
  for (const auto& quad : quads) {
    // Two side-by-side pairs, one above the other.
    bool square = false;
    // Each member is tried as the top left corner; one of them has to produce the whole set.
    for (int t : quad) {
      const int right = neighbour(t, dir::kRight), below = neighbour(t, dir::kBelow);
      std::vector<uint8_t> want = {uint8_t(t), uint8_t(right), uint8_t(below),
                                   uint8_t(neighbour(right, dir::kBelow))};
      std::sort(want.begin(), want.end());
      // The fourth corner must be reached both ways, right then below and below then right, or the
      // four cells don't close into a square.
      square = square || (want == quad && right != 0 && below != 0 &&
                          neighbour(below, dir::kRight) == neighbour(right, dir::kBelow));
    }
    EXPECT_TRUE(square) << std::hex << int(quad[0]) << " " << int(quad[1]) << " " << int(quad[2])
                        << " " << int(quad[3]);
    for (const auto& order : orders(quad)) EXPECT_TRUE(can_share_key_cap(4, order.data()));
    for (int skip = 0; skip < 4; ++skip) {
      std::vector<uint8_t> three;
      for (int i = 0; i < 4; ++i) {
        if (i != skip) three.push_back(quad[i]);
      }
      // The quad is in ascending order and dropping a member keeps it so, which lets these entries
      // compare equal to the ascending triples collected at the end.
      corners.insert(three);
      for (auto order : orders(three)) {
        order.push_back(0);
        EXPECT_TRUE(can_share_key_cap(3, order.data()));
      }
    }
  }
  // With three, exactly the corners of those squares.
  std::set<std::vector<uint8_t>> threes;
  for (int a = 1; a <= kLocations; ++a) {
    for (int b = a + 1; b <= kLocations; ++b) {
      for (int c = b + 1; c <= kLocations; ++c) {
        const uint8_t list[4] = {uint8_t(a), uint8_t(b), uint8_t(c), 0};
        if (can_share_key_cap(3, list)) threes.insert({list, list + 3});
      }
    }
  }
  // Equality works in both directions: no triple passes that isn't part of a square, and none that
  // is part of one is refused.
  EXPECT_EQ(threes, corners);
}

// A fixture with every kind of key cap, programmed at Normal unless said.
struct Fixture : Screen {
  // Holds a single, a dual and a quad at Normal plus caps at each of the other levels, so a redraw
  // at any level meets programmed, other-level and plain locations together.
  Fixture() {
    set_key(img(), 0, 0x01, {4});
    set_group(img(), 0, {0x0A, 0x8A}, {5});
    set_group(img(), 0, {0x24, 0x25, 0x2A, 0x2B}, {6});
    set_group(img(), 1, {0x15, 0x16}, {7});  // Shift only
    set_key(img(), 3, 0x30, {8});            // Alt only
    set_group(img(), 2, {0x28, 0x2E}, {9});  // Ctrl only
  }
};

TEST(DrawKeyMap, DrawsTheCurrentLevel) {
  Fixture f;
  EXPECT_EQ(draw_key_map(f.con, f.img(), f.session->keymap, 161), KeyMapDrawing::kDrawn);
  f.expect_picture({
      {5, 3, 6, 3, 0x2F},
      {32, 3, 36, 3, 0x4F},
      {52, 8, 58, 10, 0x3F},
      {5, 8, 6, 8, 0x1F},  // each member alone, the separator plain
      {8, 8, 9, 8, 0x1F},
      {5, 12, 6, 12, 0x1F},
      {70, 8, 72, 8, 0x1F},
      {70, 10, 72, 10, 0x1F},
  });
  // 80 columns by 22 rows at two bytes a cell, character and attribute, make 3520.
  uint8_t shown[3520];
  f.con.gettext(1, 1, 80, 22, shown);
  EXPECT_EQ(std::memcmp(shown, f.session->keymap.drawn_picture, sizeof shown), 0);

  // Switching to Shift swaps the roles: the 0x15, 0x16 dual is now painted whole, while the Normal
  // caps fall back to single cells with plain frames, such as column 34 between 0x0A and 0x8A.
  f.session->keymap.level = 1;
  EXPECT_EQ(draw_key_map(f.con, f.img(), f.session->keymap, 161), KeyMapDrawing::kDrawn);
  f.expect_picture({
      {5, 3, 6, 3, 0x1F},
      {32, 3, 33, 3, 0x1F},
      {35, 3, 36, 3, 0x1F},
      {52, 8, 54, 8, 0x1F},
      {56, 8, 58, 8, 0x1F},
      {52, 10, 54, 10, 0x1F},
      {56, 10, 58, 10, 0x1F},
      {5, 8, 9, 8, 0x4F},
      {5, 12, 6, 12, 0x1F},
      {70, 8, 72, 8, 0x1F},
      {70, 10, 72, 10, 0x1F},
  });
}

TEST(DrawKeyMap, StartsFromTheClearedScreen) {
  Fixture f;
  f.con.textattr(0x1E);
  // The window lies in rows 23 to 25, below the picture, so drawing the picture can't cover the
  // text; only clearing removes it. The redraw must also leave the full window behind.
  f.con.window(10, 23, 20, 25);
  f.con.cputs("junk");
  ASSERT_EQ(draw_key_map(f.con, f.img(), f.session->keymap, 161), KeyMapDrawing::kDrawn);
  EXPECT_EQ(f.con.win_left(), 1);
  EXPECT_EQ(f.con.win_bottom(), 25);
  EXPECT_EQ(f.text(10, 23, 4), "    ");
  EXPECT_EQ(f.attr(52, 9), 0x3F);
}

TEST(DrawKeyMap, DamagedKeyCaps) {
  struct Case {
    const char* what;
    // Starts after the slot's length byte: one byte, the key cap size, the members, the number of
    // codes, then the codes.
    std::vector<uint8_t> record;  // Normal-level record of location 0x40
    bool damaged;
    bool alone = false;  // drawn as a programmed single key cap of its own
  };
  // Damage counts only where there are codes to draw. The empty dual ends in 0 instead of 1, 4, so
  // it passes although 0x40 and 0x30 are not neighbours. Sizes other than 1, 2 and 4 draw nothing
  // and are not reported either.
  const Case cases[] = {
      {"dual of non-neighbours", {0x01, 2, 0x40, 0x30, 1, 4}, true},
      {"dual with itself", {0x01, 2, 0x40, 0x40, 1, 4}, true},
      {"dual with location 0", {0x01, 2, 0x40, 0x00, 1, 4}, true},
      {"dual with location A2", {0x01, 2, 0x40, 0xA2, 1, 4}, true},
      {"quad of a column", {0x01, 4, 0x27, 0x2D, 0x40, 0x55, 1, 4}, true},
      {"quad with location 0", {0x01, 4, 0x40, 0x41, 0x53, 0x00, 1, 4}, true},
      {"empty dual of non-neighbours", {0x01, 2, 0x40, 0x30, 0}, false},
      {"key cap size 3", {0x01, 3, 0x40, 0x41, 0x42, 1, 4}, false},
      {"key cap size 0", {0x01, 0, 0x40, 1, 4}, false},
      {"key cap size 255", {0x01, 0xFF, 0x40, 1, 4}, false},
      {"members past the record", {0x01, 4, 0x40}, false},
      {"single naming another location", {0x01, 1, 0x41, 1, 4}, false, true},
      {"dual leaving the location out", {0x01, 2, 0x30, 0x00, 1, 4}, false, true},
      {"quad leaving the location out", {0x01, 4, 0x27, 0x2D, 0x42, 0x55, 1, 4}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    uint8_t* rec = s.img().working[0x40 - 1];
    // The filler 0x77 is 119, a location number within range, so reading members beyond the
    // record's length would not be stopped by the range check alone.
    std::memset(rec, 0x77, kSlotSize);  // stale bytes after the record
    // The length does not count its own byte: the first case stores 6.
    rec[0] = static_cast<uint8_t>(c.record.size());
    std::memcpy(rec + 1, c.record.data(), c.record.size());
    // These bytes differ from the plain picture, so the comparison below passes only if the redraw
    // has overwritten them.
    std::memset(s.session->keymap.drawn_picture, 0xEE, sizeof s.session->keymap.drawn_picture);
    s.session->keymap.drawn_picture[0] = 0x55;
    EXPECT_EQ(draw_key_map(s.con, s.img(), s.session->keymap, 161),
              c.damaged ? KeyMapDrawing::kDamagedKeyCap : KeyMapDrawing::kDrawn);
    if (c.alone) {
      const int x = x_position_table()[0x40 - 1], y = y_position_table()[0x40 - 1];
      // The right edge is included, hence the -1. The remaining checks are skipped for these cases
      // because a coloured cell means the saved picture is no longer plain.
      s.expect_picture({{x, y, x + x_width_table()[0x40 - 1] - 1, y, 0x2F}});
      continue;
    }
    // Either way drawn_picture holds the plain picture: the redraw stopped
    // before saving, or nothing was coloured.
    TestRun plain;
    fill_plain_picture(plain.session->keymap);
    EXPECT_EQ(
        std::memcmp(s.session->keymap.drawn_picture, plain.session->keymap.drawn_picture, 3520), 0);
    if (!c.damaged) s.expect_picture({});
  }
}

}  // namespace
