/*
 * Checks label sizes, the packing and the finished sheet. The packing is tested alone on random
 * lists of sizes, then through layout_legends on a factory setup file and a made-up image, over
 * papers, pitches and levels. Both parts check the same properties: nothing overlaps, everything
 * stays inside its area, and the page count is at most one above what the area alone requires. The
 * last test pins the page count and header of one known sheet.
 */
#include "tool/legends_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "image/records.h"
#include "support/picture_fixture.h"
#include "support/test_support.h"
#include "tool/load.h"

namespace tool {
namespace {

// Sets only the members, which are all that label_size reads.
CapContents cap_of(std::vector<uint8_t> members) {
  CapContents c;
  c.members = std::move(members);
  return c;
}

TEST(LegendsLayout, LabelSizes) {
  // Covers each branch of label_size: single caps of block width and wider, pairs side by side, a
  // pair one above the other, and a quad cap.
  const struct {
    std::vector<uint8_t> members;
    int across, down;  // quarter pitches, pitches
  } cases[] = {
      {{0x01}, 4, 1},       {{0x24}, 4, 1},
      {{0x30}, 4, 1},       {{0x45}, 7, 1},  // 1.75 (five columns of a three-column key)
      {{0x58}, 8, 1},                        // 2
      {{0x6B}, 9, 1},                        // 2.25
      {{0x76}, 11, 1},                       // 2.75
      {{0x80}, 25, 1},                       // the space bar, 6.25
      {{0x0A, 0x8A}, 8, 1}, {{0x15, 0x16}, 8, 1},
      {{0x24, 0x2A}, 4, 2}, {{0x01, 0x02, 0x0B, 0x0C}, 8, 2},
  };
  for (const auto& c : cases) {
    const LabelSize s = label_size(cap_of(c.members));
    EXPECT_EQ(s.across, c.across) << int(c.members[0]);
    EXPECT_EQ(s.down, c.down) << int(c.members[0]);
  }
}

// No two labels share a grid step and each lies within its page.
void expect_packed(const std::vector<LabelSize>& sizes, int across, int down,
                   const std::vector<LabelPlace>& places, int pages) {
  // Holds the index of the label on each grid step, or -1 while it is free, so a clash can name
  // both labels.
  std::vector<std::vector<int>> owner(static_cast<size_t>(pages),
                                      std::vector<int>(static_cast<size_t>(across * down), -1));
  for (size_t k = 0; k < sizes.size(); ++k) {
    const LabelPlace& p = places[k];
    ASSERT_GE(p.page, 0);
    ASSERT_LT(p.page, pages);
    ASSERT_GE(p.across, 0);
    ASSERT_GE(p.down, 0);
    ASSERT_LE(p.across + sizes[k].across, across) << k;
    ASSERT_LE(p.down + sizes[k].down, down) << k;
    for (int y = p.down; y < p.down + sizes[k].down; ++y) {
      for (int x = p.across; x < p.across + sizes[k].across; ++x) {
        int& o = owner[static_cast<size_t>(p.page)][static_cast<size_t>(y * across + x)];
        EXPECT_EQ(o, -1) << "labels " << o << " and " << k;
        o = static_cast<int>(k);
      }
    }
  }
}

// A lower bound no packing can beat: the total area divided by the page's, rounded up. On 40 by 14
// steps, an area of 560 gives 1 page and 561 gives 2.
int fewest_pages(const std::vector<LabelSize>& sizes, int across, int down) {
  int area = 0;
  for (const auto& s : sizes) area += s.across * s.down;
  return (area + across * down - 1) / (across * down);
}

TEST(LegendsLayout, PacksWithoutOverlapOnFewPages) {
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 rng(161);
  // The one-pitch square is listed three times to be drawn in about three of eight cases.
  const LabelSize kinds[] = {{4, 1}, {4, 1}, {4, 1}, {8, 1}, {4, 2}, {8, 2}, {7, 1}, {25, 1}};
  for (int round = 0; round < 50; ++round) {
    std::vector<LabelSize> sizes;
    const int n = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) sizes.push_back(kinds[rng() % 8]);
    std::vector<LabelPlace> places;
    int pages = 0;
    // 40 by 14 is the grid layout_legends finds for A4 at the default pitch.
    ASSERT_TRUE(pack_labels(sizes, 40, 14, places, pages));
    expect_packed(sizes, 40, 14, places, pages);
    // First fit of the largest first wastes at most the ends of rows.
    EXPECT_LE(pages, fewest_pages(sizes, 40, 14) + 1) << round;
  }
  std::vector<LabelPlace> places;
  int pages = 0;
  // One step too wide, then one step too tall: both must be refused rather than searched for
  // forever. The empty list that follows is a success without pages.
  EXPECT_FALSE(pack_labels({{41, 1}}, 40, 14, places, pages));
  EXPECT_FALSE(pack_labels({{4, 15}}, 40, 14, places, pages));
  EXPECT_TRUE(pack_labels({}, 40, 14, places, pages));
  EXPECT_EQ(pages, 0);
}

TEST(LegendsLayout, LabelsAtTheirSizeForEveryPitchAndPaper) {
  auto fixture = std::make_unique<SetupImage>();
  make_picture_fixture(*fixture);
  SetupFile factory;
  std::string error;
  ASSERT_EQ(load_setup_file(factory_file_path(), factory, error), Load::kLoaded) << error;
  const FixedMeasure m;
  for (const SetupImage* img : {factory.img.get(), fixture.get()}) {
    for (const char* paper : {"a4", "letter"}) {
      // Both ends of the range the command accepts, the default, and a value between.
      for (double pitch : {kMinPitch, kDefaultPitch, 22.0, kMaxPitch}) {
        for (int level : {0, kAllLevels}) {
          const std::string where = std::string(paper) + " " + std::to_string(pitch);
          LegendOptions o{pitch, paper_named(paper), level, "F.MAP"};
          const LegendSheet sheet = layout_legends(*img, o, m);
          ASSERT_GT(sheet.pages, 0) << where;
          EXPECT_EQ(sheet.labels.size(), key_caps_of(*img).caps.size()) << where;
          EXPECT_EQ(sheet.width, paper_named(paper)->width);
          // The 8 here and below repeats the side and bottom margins, which are private to the
          // layout's source file; 1e-9 allows for rounding.
          EXPECT_GE(sheet.grid.x, 8 - 1e-9) << where;
          EXPECT_LE(sheet.grid.right(), sheet.width - 8 + 1e-9) << where;
          EXPECT_LE(sheet.grid.bottom(), sheet.height - 8 + 1e-9) << where;
          int area = 0;
          for (size_t i = 0; i < sheet.labels.size(); ++i) {
            const LegendLabel& l = sheet.labels[i];
            // The size is worked out again from the cap stored in the label, so a box paired with
            // the wrong cap would fail here.
            const LabelSize s = label_size(l.contents);
            area += s.across * s.down;
            EXPECT_NEAR(l.box.w, s.across * pitch / 4, 1e-9) << where;
            EXPECT_NEAR(l.box.h, s.down * pitch, 1e-9) << where;
            EXPECT_TRUE(sheet.grid.contains(l.box, 1e-9)) << where;
            for (size_t j = i + 1; j < sheet.labels.size(); ++j) {
              if (sheet.labels[j].page != l.page) continue;
              // Neighbours on the grid share an edge. Shrinking one box by a hair keeps rounding
              // at that edge from counting as an overlap.
              const Box a = l.box.inset(1e-9);
              EXPECT_FALSE(a.overlaps(sheet.labels[j].box)) << where;
            }
            for (const auto& t : l.face.texts) {
              EXPECT_TRUE(l.box.contains(t.box(), 1e-9)) << where << " " << t.text;
            }
          }
          // The grid is full but for its last page.
          const int per_page = static_cast<int>(std::lround(sheet.grid.w / (pitch / 4))) *
                               static_cast<int>(std::lround(sheet.grid.h / pitch));
          EXPECT_LE(sheet.pages, (area + per_page - 1) / per_page + 1) << where;
          // Two marks at each of four corners.
          EXPECT_EQ(sheet.marks.size(), sheet.labels.size() * 8) << where;
        }
      }
    }
  }
}

TEST(LegendsLayout, TheFactoryFileOnTwoPages) {
  SetupFile factory;
  std::string error;
  ASSERT_EQ(load_setup_file(factory_file_path(), factory, error), Load::kLoaded) << error;
  const LegendSheet sheet = layout_legends(
      *factory.img, {kDefaultPitch, paper_named("a4"), 0, "DEFAULT.MAP"}, FixedMeasure());
  EXPECT_EQ(sheet.pages, 2);
  ASSERT_EQ(sheet.page_texts.size(), 2u);
  // Looks in the second page's header after it was fitted to the page width, so the page number
  // has to survive the shortening.
  EXPECT_NE(sheet.page_texts[1][0].text.find("page 2 of 2"), std::string::npos);
  EXPECT_EQ(paper_named("a5"), nullptr);
}

}  // namespace
}  // namespace tool
