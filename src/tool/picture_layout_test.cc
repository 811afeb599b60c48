/*
 * Checks the geometry of the keyboard picture with exact or near-exact numbers, without drawing
 * anything. The first tests compare the fixed areas of the locations with the character picture
 * they stand for. The next ones fill a SetupImage, let key_caps_of group its records into key
 * caps, and place texts on one cap by hand with layout_face. The last two run layout_picture on a
 * whole image and check the finished page. Text widths come from FixedMeasure, so the results do
 * not depend on fonts.
 */
#include "tool/picture_layout.h"

#include <gtest/gtest.h>

#include <memory>

#include "image/records.h"
#include "keymap/layout.h"
#include "support/picture_fixture.h"
#include "support/test_support.h"

namespace tool {
namespace {

// Lines lose their blanks where they are broken, so shown and stored texts can be compared only
// with the blanks taken out of both.
std::string without_blanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Finds the cap by any of its members, not just the first: 0B finds the quad cap that starts with
// 01. The pointer leads into `caps`, so that object has to outlive it; a location in no cap gives
// null.
const CapContents* cap_with(const KeyCaps& caps, int loc) {
  for (const auto& c : caps.caps) {
    for (uint8_t m : c.members) {
      if (m == loc) return &c;
    }
  }
  return nullptr;
}

// A box starts and ends in the middle of the frame characters. Location 01 at {35, 30, 30, 40}
// runs from column 3.5 to 6.5 and from row 1.5 to 3.5, with columns of 10 and rows of 20 points.
// Such halves are whole numbers, which is why plain equality works on these doubles.
TEST(PictureLayout, LocationAreasFollowTheCells) {
  const struct {
    int loc;
    Box box;
  } cases[] = {
      {0x01, {35, 30, 30, 40}},   {0xA1, {665, 70, 30, 40}}, {0x80, {165, 370, 190, 40}},
      {0x24, {505, 130, 40, 40}}, {0x45, {35, 250, 50, 40}}, {0x64, {425, 290, 60, 40}},
  };
  for (const auto& c : cases) {
    const Box b = location_box(c.loc);
    EXPECT_EQ(b.x, c.box.x) << c.loc;
    EXPECT_EQ(b.y, c.box.y) << c.loc;
    EXPECT_EQ(b.w, c.box.w) << c.loc;
    EXPECT_EQ(b.h, c.box.h) << c.loc;
  }
  // Neighbours touch, so that a dual or quad key cap is one rectangle; no
  // two areas overlap.
  for (int n = 1; n <= kLocations; ++n) {
    const Box b = location_box(n);
    // A result of 0 means there is no neighbour on that side and skips the checks. Across a row
    // only the shared edge and the top are compared; downwards the left edge and the width have to
    // agree too, or a cap made of both would not be a rectangle.
    if (int r = neighbour(n, dir::kRight)) {
      EXPECT_EQ(b.right(), location_box(r).x) << n;
      EXPECT_EQ(b.y, location_box(r).y) << n;
    }
    if (int d = neighbour(n, dir::kBelow)) {
      EXPECT_EQ(b.bottom(), location_box(d).y) << n;
      EXPECT_EQ(b.x, location_box(d).x) << n;
      EXPECT_EQ(b.w, location_box(d).w) << n;
    }
    // Starting at n + 1 takes each pair once. overlaps() compares strictly, so areas that merely
    // share an edge pass.
    for (int o = n + 1; o <= kLocations; ++o) {
      EXPECT_FALSE(b.overlaps(location_box(o))) << n << " " << o;
    }
  }
}

TEST(PictureLayout, BlockFramesHoldEveryLocation) {
  const auto frames = block_frames();
  ASSERT_EQ(frames.size(), 5u);
  // Counting the frames, instead of stopping at the first that fits, also catches a location
  // claimed by two blocks.
  for (int n = 1; n <= kLocations; ++n) {
    int holding = 0;
    for (const Box& f : frames) holding += f.contains(location_box(n)) ? 1 : 0;
    EXPECT_EQ(holding, 1) << n;
  }
  // The upper part of the large key: blanks between │ and ║ on row 14, in
  // the QWERTY block, next to location 51 and on top of location 64.
  for (int c = 46; c <= 48; ++c) EXPECT_EQ(layout_char(c, 14), ' ');
  EXPECT_EQ(layout_char(45, 14), 0xB3);
  EXPECT_EQ(layout_char(49, 14), 0xBA);
  // With location 64 at {425, 290, 60, 40}, the upper part has to end at x = 485 and y = 290,
  // flush with the cap below it, while its left edge follows location 51.
  const Box top = enter_key_top();
  EXPECT_EQ(top.right(), location_box(kEnterLocation).right());
  EXPECT_EQ(top.bottom(), location_box(kEnterLocation).y);
  EXPECT_EQ(top.x, location_box(0x51).right());
  for (int n = 1; n <= kLocations; ++n) EXPECT_FALSE(top.overlaps(location_box(n))) << n;
}

TEST(PictureLayout, KeyCapsAndTheirContents) {
  auto img = std::make_unique<SetupImage>();
  make_picture_fixture(*img, 2);  // GERMANY
  const KeyCaps caps = key_caps_of(*img);
  EXPECT_TRUE(caps.warnings.empty());
  // A quad cap turns four locations into one and so takes three from the count, a dual cap takes
  // one: two quads and four duals leave kLocations - 10.
  EXPECT_EQ(caps.caps.size(), static_cast<size_t>(kLocations - 2 * 3 - 4));
  const struct {
    int loc;
    std::vector<uint8_t> members;
    std::array<std::string, 4> texts;
  } cases[] = {
      {0x0B, {0x01, 0x02, 0x0B, 0x0C}, {"{<SHFT><Pos1>A}", "{<ALT><F1>}", "{<CTRL>y}", "z\u00dc"}},
      {0x8A, {0x0A, 0x8A}, {"#", "'", "", "\u00d6"}},
      {0x2A, {0x24, 0x2A}, {"<Einfg>", "\u00dc+", "", ""}},
      {0x2F, {0x28, 0x29, 0x2E, 0x2F}, {"(hex)1e 30", ",.-", "", ""}},
      {0x03, {0x03}, {"^", "#", "{<CTRL>\u00c4}", "{<ALT>#}"}},
      {0x59, {0x59}, {"<>", "", "", ""}},
      {0x05, {0x05}, {"", "8", "", ""}},
  };
  // Texts are listed in level order: Normal, Shift, Ctrl, Alt. An empty text here also stands for
  // a level that is not programmed.
  for (const auto& c : cases) {
    const CapContents* cap = cap_with(caps, c.loc);
    ASSERT_NE(cap, nullptr) << c.loc;
    EXPECT_EQ(cap->members, c.members) << c.loc;
    for (int level = 0; level < 4; ++level) {
      EXPECT_EQ(cap->texts[level], c.texts[level]) << c.loc << " " << level;
      EXPECT_EQ(cap->programmed[level], !c.texts[level].empty()) << c.loc << " " << level;
    }
  }
  EXPECT_EQ(cap_with(caps, 0x01)->number(), "01 02 0B 0C");
}

TEST(PictureLayout, KeyCapsThatCannotBeDrawnAsOneAreTakenApart) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  set_group(*img, 0, {0x24, 0x26}, {31});  // not neighbours
  set_group(*img, 0, {0x28, 0x29}, {32});
  set_key(*img, 0, 0x29, {33});  // 29 left the key cap, 28 still names it
  const KeyCaps caps = key_caps_of(*img);
  // Both broken groups fall apart completely, leaving one cap for each location.
  EXPECT_EQ(caps.caps.size(), static_cast<size_t>(kLocations));
  // Warnings come per location whose record cannot be honoured, in ascending order. 24 and 26 each
  // name the other and both count; of the second pair only 28 does, because 29 now lists just
  // itself.
  ASSERT_EQ(caps.warnings.size(), 3u);
  EXPECT_NE(caps.warnings[0].find("key 24"), std::string::npos) << caps.warnings[0];
  EXPECT_NE(caps.warnings[1].find("key 26"), std::string::npos) << caps.warnings[1];
  EXPECT_NE(caps.warnings[2].find("key 28"), std::string::npos) << caps.warnings[2];
  // 29 shows the code set last, from its own record, and not the one it once shared with 28.
  EXPECT_EQ(cap_with(caps, 0x29)->texts[0], "d");
}

TEST(PictureLayout, FaceCornersAndTheLocationNumber) {
  const FixedMeasure m;
  const FaceStyle style{2, 5, {4, 10, 2}};
  const Box cap{10, 20, 100, 60};
  // The inset leaves {12, 22, 96, 56}, so the centre used below is (60, 50).
  const Box inner = cap.inset(2);
  CapContents c;
  c.members = {0x24, 0x2A};
  const char* texts[4] = {"a", "A", "c", "C"};
  for (int level = 0; level < 4; ++level) {
    c.texts[level] = texts[level];
    c.programmed[level] = true;
  }
  const Face all = layout_face(cap, c, kAllLevels, style, m);
  ASSERT_EQ(all.texts.size(), 5u);
  const PlacedText& number = all.texts[0];
  EXPECT_EQ(number.text, "24 2A");
  EXPECT_DOUBLE_EQ(number.x + number.width / 2, inner.x + inner.w / 2);
  EXPECT_DOUBLE_EQ(number.y + number.height / 2, inner.y + inner.h / 2);
  // Looks a text up by its content, so that the checks do not depend on the order in which the
  // corners are placed. A missing text is reported and replaced by an empty one, which lets the
  // remaining checks run.
  auto text = [&](const Face& f, const std::string& s) {
    for (const auto& t : f.texts) {
      if (t.text == s) return t;
    }
    ADD_FAILURE() << "no text " << s;
    return PlacedText{};
  };
  EXPECT_DOUBLE_EQ(text(all, "A").x, inner.x);  // Shift top left
  EXPECT_DOUBLE_EQ(text(all, "A").y, inner.y);
  EXPECT_DOUBLE_EQ(text(all, "C").box().right(), inner.right());  // Alt top right
  EXPECT_DOUBLE_EQ(text(all, "C").y, inner.y);
  EXPECT_DOUBLE_EQ(text(all, "a").x, inner.x);  // Normal bottom left
  EXPECT_DOUBLE_EQ(text(all, "a").box().bottom(), inner.bottom());
  EXPECT_DOUBLE_EQ(text(all, "c").box().right(), inner.right());  // Ctrl bottom right
  EXPECT_DOUBLE_EQ(text(all, "c").box().bottom(), inner.bottom());

  // A text alone in its row takes the row's width.
  c.texts[0] = "abcdefghijklmnop";
  c.texts[2] = "";
  // Normal and Ctrl share the bottom row. programmed[2] is still set, so it is the empty text that
  // frees the other corner. The 16 characters are 96 wide at size 10, exactly the inner width,
  // whereas half a row could hold no more than 48.
  const Face wide = layout_face(cap, c, kAllLevels, style, m);
  EXPECT_GT(text(wide, "abcdefghijklmnop").width, inner.w / 2);

  // One level: the number top left, the text in the middle.
  const Face one = layout_face(cap, c, 1, style, m);
  ASSERT_EQ(one.texts.size(), 2u);
  EXPECT_DOUBLE_EQ(one.texts[0].x, inner.x);
  EXPECT_DOUBLE_EQ(one.texts[0].y, inner.y);
  EXPECT_DOUBLE_EQ(one.texts[1].x + one.texts[1].width / 2, inner.x + inner.w / 2);
  EXPECT_DOUBLE_EQ(one.texts[1].y + one.texts[1].height / 2, inner.y + inner.h / 2);
}

TEST(PictureLayout, EveryTextInsideItsKeyCapAtEveryLevelAndCountry) {
  const FixedMeasure m;
  auto img = std::make_unique<SetupImage>();
  for (uint8_t country = 0; country < 8; ++country) {
    make_picture_fixture(*img, country);
    // The range includes kAllLevels, so each country is laid out five times: four single levels
    // and the view of all four.
    for (int level = 0; level <= kAllLevels; ++level) {
      const KeyPicture pic = layout_picture(*img, {"FIX.MAP", "2024-05-01 14:03", level}, m);
      const std::string where = std::to_string(country) + "/" + std::to_string(level);
      const auto frames = block_frames();
      bool long_text_shortened = false;
      for (size_t i = 0; i < pic.caps.size(); ++i) {
        const PictureCap& cap = pic.caps[i];
        const std::string loc = cap.contents.number() + " " + where;
        EXPECT_TRUE(pic.keyboard.contains(cap.box)) << loc;
        for (size_t j = i + 1; j < pic.caps.size(); ++j) {
          EXPECT_FALSE(cap.box.overlaps(pic.caps[j].box)) << loc;
        }
        for (size_t t = 0; t < cap.face.texts.size(); ++t) {
          // The slack absorbs rounding, since centred and right-aligned positions are calculated
          // from text widths.
          EXPECT_TRUE(cap.box.contains(cap.face.texts[t].box(), 1e-9))
              << loc << ": " << cap.face.texts[t].text;
          for (size_t u = t + 1; u < cap.face.texts.size(); ++u) {
            EXPECT_FALSE(cap.face.texts[t].box().overlaps(cap.face.texts[u].box())) << loc;
          }
        }
        // What the key cap shows is its contents, unless shortened.
        std::string shown, sent = cap.contents.number();
        for (size_t t = 0; t < cap.face.texts.size(); ++t) shown += cap.face.texts[t].text;
        // Only the levels on display count as sent: one of them, or all four in the combined view.
        for (int l = 0; l < 4; ++l) {
          if (level == kAllLevels || level == l) sent += cap.contents.texts[l];
        }
        if (cap.face.shortened.empty()) {
          // Corners are not filled in level order and long texts are spread over lines, so the two
          // strings hold the same characters in different orders. Sorting both makes them
          // comparable.
          std::string a = without_blanks(shown), b = without_blanks(sent);
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          EXPECT_EQ(a, b) << loc;
        } else if (cap.contents.members[0] == kLongTextLocation) {
          long_text_shortened = true;
        }
        // Indexed by the number of members: 1, 2 and 4 are the sizes of key caps, 0 and 3 only
        // fill the gaps.
        const Fill by_size[5] = {Fill::kEmpty, Fill::kSingle, Fill::kDual, Fill::kEmpty,
                                 Fill::kQuad};
        const bool here = level == kAllLevels ? cap.contents.programmed_anywhere()
                                              : cap.contents.programmed[level];
        // Three cases: programmed at the shown level gives the colour of the cap's size,
        // programmed only elsewhere gives kOtherLevel, otherwise kEmpty. In the combined view
        // `here` already means programmed anywhere, so kOtherLevel cannot occur.
        EXPECT_EQ(cap.fill, here ? by_size[cap.contents.members.size()]
                            : cap.contents.programmed_anywhere() ? Fill::kOtherLevel
                                                                 : Fill::kEmpty)
            << loc;
      }
      // The long text is in the list under the picture, whole.
      if (level == 0 || level == kAllLevels) {
        // The long text belongs to the Normal level, so it has to be cut there and in the combined
        // view; the other single levels do not show it.
        EXPECT_TRUE(long_text_shortened) << where;
        std::string list;
        for (const auto& t : pic.texts) {
          // Texts below the keyboard form the list. Its wrapped lines are joined without
          // separators, so the search can match across line ends.
          if (t.y > pic.keyboard.bottom()) list += t.text;
        }
        std::string whole = "0D Normal: ";
        for (int k = 0; k < 20; ++k) whole += country == 0 ? "<Ins>" : "<Einfg>";
        // The whole text is compared only for the two countries whose legend is spelled out above.
        if (country == 0 || country == 2) {
          EXPECT_NE(without_blanks(list).find(without_blanks(whole)), std::string::npos) << list;
        }
      }
      // Looking at the last text alone relies on the list being laid out downwards, with its
      // lowest line added last.
      EXPECT_LE(pic.texts.back().box().bottom(), pic.height) << where;
      for (const auto& t : pic.texts) EXPECT_LE(t.box().right(), pic.width) << t.text;
    }
  }
}

TEST(PictureLayout, TitleAndSettings) {
  const FixedMeasure m;
  auto img = std::make_unique<SetupImage>();
  make_picture_fixture(*img, 9);  // a country type the editor shows as USA
  const KeyPicture pic = layout_picture(*img, {"SHOP.MAP", "2024-05-01 14:03", 0}, m);
  std::string all;
  // The bar marks the end of each text. "Delay time|200 ms|" therefore matches only if the value
  // directly follows its label, while an entry without a bar may be part of a longer text.
  for (const auto& t : pic.texts) all += t.text + "|";
  for (const char* want : {"SHOP.MAP|", "Country type value 9 (legends of USA)", "2024-05-01 14:03",
                           "Normal level", "Delay time|200 ms|", "Repeat function|on|",
                           "Track(s) to read|any|", "Header|none|", "Brimel|161|keyboard|"}) {
    EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
  }
}

}  // namespace
}  // namespace tool
