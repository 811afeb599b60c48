/*
 * Checks the keyboard picture and the two sets of tables built from it and beside it. The cell
 * positions are read out of the picture's separators and labels, while the neighbours come from a
 * separate list of block rows, so nothing but these tests ties the two together. The cells are
 * first compared with a run table written out by hand, and the neighbours are then compared with
 * the cells. The last test covers the screen copy of the picture.
 */
#include "keymap/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

// The five rows are not one range: the numbers between them, such as 3F to 44, belong to the two
// right-hand blocks.
bool in_qwerty(int n) {
  return (n >= 0x30 && n <= 0x3E) || (n >= 0x45 && n <= 0x51) || (n >= 0x58 && n <= 0x64) ||
         (n >= 0x6B && n <= 0x76) || (n >= 0x7D && n <= 0x83);
}

int X(int n) {
  return x_position_table()[n - 1];
}
int W(int n) {
  return x_width_table()[n - 1];
}
int Y(int n) {
  return y_position_table()[n - 1];
}

TEST(KeyLayout, PictureIsTwentyTwoRowsOfEighty) {
  EXPECT_EQ(key_layout_picture().problem(), "");
  // One byte per character cell gives 22 * 80 = 1760. A zero byte inside the picture would shorten
  // this and also end fill_plain_picture early.
  EXPECT_EQ(std::strlen(key_layout()), 1760u);
  EXPECT_EQ(layout_char(1, 1), 0xDA);    // ┌
  EXPECT_EQ(layout_char(80, 22), 0xD9);  // ┘
  EXPECT_EQ(layout_char(4, 3), 0xBA);    // ║ before location 01
  EXPECT_EQ(layout_char(0, 1), ' ');
  // Without the range check, column 81 of row 1 would be offset 80, which is column 1 of row 2.
  EXPECT_EQ(layout_char(81, 1), ' ');
  EXPECT_EQ(layout_char(1, 23), ' ');
}

// One row of the cell table: locations `first`..`last` from `column`, each
// `step` columns after the one before.
struct CellRun {
  int row, first, last, column, step, width;
};

TEST(KeyLayout, CellsMatchTheRunTable) {
  // A two-digit cell and its separator take three columns, so 0A starts at 5 + 9 * 3 = 32 and 8A
  // follows at 35. Runs of a single location have step 0 or a step that is never applied.
  std::vector<CellRun> runs = {
      {3, 0x01, 0x0A, 5, 3, 2},   {3, 0x8A, 0x95, 35, 3, 2},  {5, 0x0B, 0x14, 5, 3, 2},
      {5, 0x96, 0xA1, 35, 3, 2},  {8, 0x15, 0x23, 5, 3, 2},   {12, 0x30, 0x3E, 5, 3, 2},
      {14, 0x45, 0x45, 5, 0, 4},  {14, 0x46, 0x51, 10, 3, 2}, {16, 0x58, 0x58, 5, 0, 5},
      {16, 0x59, 0x63, 11, 3, 2}, {16, 0x64, 0x64, 44, 0, 5}, {18, 0x6B, 0x6B, 5, 0, 6},
      {18, 0x6C, 0x75, 12, 3, 2}, {18, 0x76, 0x76, 42, 0, 7}, {20, 0x7D, 0x7D, 5, 0, 4},
      {20, 0x7E, 0x7E, 10, 0, 2}, {20, 0x7F, 0x7F, 13, 0, 4}, {20, 0x80, 0x80, 18, 0, 18},
      {20, 0x81, 0x81, 37, 0, 4}, {20, 0x82, 0x82, 42, 0, 2}, {20, 0x83, 0x83, 45, 0, 4},
  };
  const std::pair<int, int> four_column[] = {{0x24, 0x27}, {0x2A, 0x2D}, {0x3F, 0x42}, {0x52, 0x55},
                                             {0x65, 0x68}, {0x77, 0x7A}, {0x84, 0x87}};
  const std::pair<int, int> two_column[] = {{0x28, 0x29}, {0x2E, 0x2F}, {0x43, 0x44}, {0x56, 0x57},
                                            {0x69, 0x6A}, {0x7B, 0x7C}, {0x88, 0x89}};
  for (int i = 0; i < 7; ++i) {
    runs.push_back({8 + 2 * i, four_column[i].first, four_column[i].second, 52, 4, 3});
    runs.push_back({8 + 2 * i, two_column[i].first, two_column[i].second, 70, 4, 3});
  }

  int covered[kLocations + 1] = {};
  for (const CellRun& run : runs) {
    for (int n = run.first; n <= run.last; ++n) {
      SCOPED_TRACE(testing::Message() << "location " << std::hex << n);
      ++covered[n];
      EXPECT_EQ(Y(n), run.row);
      EXPECT_EQ(X(n), run.column + (n - run.first) * run.step);
      EXPECT_EQ(W(n), run.width);
    }
  }
  // This checks the run table itself: a location left out would otherwise go untested, and one
  // listed twice would show as 2.
  for (int n = 1; n <= kLocations; ++n) EXPECT_EQ(covered[n], 1) << std::hex << n;
}

TEST(KeyLayout, CellEdgeCases) {
  // The last location.
  EXPECT_EQ(Y(0xA1), 5);
  EXPECT_EQ(X(0xA1), 68);
  EXPECT_EQ(W(0xA1), 2);
  // The space bar's wide cell.
  EXPECT_EQ(Y(0x80), 20);
  EXPECT_EQ(X(0x80), 18);
  EXPECT_EQ(X(0x80) + W(0x80) - 1, 35);
  // The large key's upper part on row 14 belongs to no cell.
  EXPECT_EQ(Y(0x64), 16);
  for (int n = 1; n <= kLocations; ++n) {
    if (Y(n) == 14) {
      // On row 14 location 51 ends at column 44, and columns 46 to 48 are a blank run between
      // separators. A run without two digits yields label 0, which is no valid location, so no
      // cell is recorded there.
      EXPECT_TRUE(X(n) + W(n) - 1 < 46 || X(n) > 48) << std::hex << n;
    }
  }
  // Every cell is enclosed by separators and holds its own label.
  for (int n = 1; n <= kLocations; ++n) {
    auto bar = [](uint8_t c) { return c == 0xB3 || c == 0xBA; };
    EXPECT_TRUE(bar(layout_char(X(n) - 1, Y(n)))) << std::hex << n;
    EXPECT_TRUE(bar(layout_char(X(n) + W(n), Y(n)))) << std::hex << n;
    std::string text;
    for (int c = X(n); c < X(n) + W(n); ++c) {
      if (layout_char(c, Y(n)) != ' ') text += static_cast<char>(layout_char(c, Y(n)));
    }
    char label[3];
    std::snprintf(label, sizeof label, "%02X", n);
    EXPECT_EQ(text, label);
  }
}

TEST(KeyRelation, NamedNeighbours) {
  struct Case {
    int n, d, expected;
  };
  // Neighbours follow the place in a block row, not the number: 0A is tenth and 8A eleventh in the
  // same row, so they are linked, and 96 is eleventh in the row below, under 8A.
  const Case cases[] = {
      {0x0A, dir::kRight, 0x8A}, {0x8A, dir::kLeft, 0x0A},  {0x14, dir::kRight, 0x96},
      {0x96, dir::kLeft, 0x14},  {0x01, dir::kBelow, 0x0B}, {0x0A, dir::kBelow, 0x14},
      {0x8A, dir::kBelow, 0x96}, {0x95, dir::kBelow, 0xA1}, {0x01, dir::kLeft, 0},
      {0x0B, dir::kLeft, 0},     {0x95, dir::kRight, 0},    {0xA1, dir::kRight, 0},
      {0x23, dir::kRight, 0},    {0x15, dir::kLeft, 0},     {0x24, dir::kAbove, 0},
      {0x84, dir::kBelow, 0},    {0x27, dir::kRight, 0},    {0x28, dir::kLeft, 0},
      {0x01, dir::kAbove, 0},    {0x0B, dir::kBelow, 0},    {0x29, dir::kRight, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(neighbour(c.n, c.d), c.expected) << std::hex << c.n << " direction " << c.d;
    EXPECT_EQ(neighbour_table()[(c.n - 1) * 4 + c.d], c.expected);
  }
  // The columns of the two right-hand blocks, top to bottom.
  const std::vector<std::vector<int>> columns = {{0x24, 0x2A, 0x3F, 0x52, 0x65, 0x77, 0x84},
                                                 {0x27, 0x2D, 0x42, 0x55, 0x68, 0x7A, 0x87},
                                                 {0x28, 0x2E, 0x43, 0x56, 0x69, 0x7B, 0x88},
                                                 {0x29, 0x2F, 0x44, 0x57, 0x6A, 0x7C, 0x89}};
  for (const auto& col : columns) {
    for (size_t i = 0; i + 1 < col.size(); ++i) {
      EXPECT_EQ(neighbour(col[i], dir::kBelow), col[i + 1]) << std::hex << col[i];
      EXPECT_EQ(neighbour(col[i + 1], dir::kAbove), col[i]) << std::hex << col[i + 1];
    }
  }
  // Outside the table.
  EXPECT_EQ(neighbour(0, dir::kRight), 0);
  // Location 162 would read entry 161 * 4 + 2 = 646 of a table with 644 entries.
  EXPECT_EQ(neighbour(162, dir::kLeft), 0);
}

TEST(KeyRelation, QwertyAndStripNeighbours) {
  for (int n = 1; n <= kLocations; ++n) {
    if (in_qwerty(n)) {
      for (int d = 0; d < 4; ++d) EXPECT_EQ(neighbour(n, d), 0) << std::hex << n << " " << d;
    }
  }
  // The strip is the only row of its block. Rows are linked vertically only when the row before
  // has the same block number, so 15 gets no link to 0B although both start in column 5.
  for (int n = 0x15; n <= 0x23; ++n) {
    EXPECT_EQ(neighbour(n, dir::kAbove), 0) << std::hex << n;
    EXPECT_EQ(neighbour(n, dir::kBelow), 0) << std::hex << n;
    if (n > 0x15) {
      EXPECT_EQ(neighbour(n, dir::kLeft), n - 1);
    }
  }
}

// The neighbours are exactly the cells that share a separator in the
// picture, leaving out the QWERTY portion, and every link goes both ways.
TEST(KeyRelation, MatchesThePicture) {
  for (int a = 1; a <= kLocations; ++a) {
    for (int b = 1; b <= kLocations; ++b) {
      SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
      bool linked = !in_qwerty(a) && !in_qwerty(b);
      // One separator lies between neighbours: 01 covers columns 5 and 6, and 02 starts at 5 + 2 +
      // 1 = 8. The gap between blocks breaks the rule, since 23 gives 47 + 2 + 1 = 50 but 24
      // starts at 52.
      bool beside = linked && Y(a) == Y(b) && X(a) + W(a) + 1 == X(b);
      // Cells of one block lie two rows apart, with a border row between them. From 0B on row 5 to
      // 15 on row 8 it is three, so those stay unlinked.
      bool over = linked && X(a) == X(b) && W(a) == W(b) && Y(a) + 2 == Y(b);
      // Comparing the two truth values catches a missing link as well as an extra one. As b is at
      // least 1, the entry 0 for no neighbour can't match it.
      EXPECT_EQ(neighbour(a, dir::kRight) == b, beside);
      EXPECT_EQ(neighbour(b, dir::kLeft) == a, beside);
      EXPECT_EQ(neighbour(a, dir::kBelow) == b, over);
      EXPECT_EQ(neighbour(b, dir::kAbove) == a, over);
    }
  }
}

TEST(ScreenBuf, HoldsThePlainPicture) {
  TestRun run;
  // The buffer is filled with a value other than the expected attribute, so a cell that
  // fill_plain_picture skips is noticed.
  std::memset(run.session->keymap.drawn_picture, 0xEE, sizeof run.session->keymap.drawn_picture);
  fill_plain_picture(run.session->keymap);
  const uint8_t* buf = run.session->keymap.drawn_picture;
  static_assert(sizeof run.session->keymap.drawn_picture == 3520);
  for (int i = 0; i < kLayoutSize; ++i) {
    // The cast matters where char is signed: box characters lie above 0x7F and would compare as
    // negative numbers. ASSERT stops at the first wrong cell instead of reporting up to 1760 of
    // them.
    ASSERT_EQ(buf[2 * i], static_cast<uint8_t>(key_layout()[i])) << i;
    ASSERT_EQ(buf[2 * i + 1], 0x1E) << i;
  }
}

}  // namespace
