// What the picture of a programmed keyboard shows and where: the key caps
// of a setup file over the cells of the key location picture, the texts on
// every key cap, the title, the settings and the texts that had to be
// shortened. Plain geometry in points; picture_draw.h draws it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/setup_image.h"
#include "tool/picture_text.h"

namespace tool {

// The level shown: 0..3 (Normal, Shift, Ctrl, Alt) or all four, each in a
// corner of every key cap.
inline constexpr int kAllLevels = 4;
// "normal", "shift", "ctrl", "alt" or "all"; -1 for any other word.
int level_choice(std::string_view word);
// "Normal level" ... "all levels".
std::string level_title(int level);

struct Point {
  double x, y;
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  Box inset(double d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
  bool contains(const Box& b, double slack = 0) const {
    return b.x >= x - slack && b.y >= y - slack && b.right() <= right() + slack &&
           b.bottom() <= bottom() + slack;
  }
  bool overlaps(const Box& b) const {
    return b.x < right() && x < b.right() && b.y < bottom() && y < b.bottom();
  }
};

enum class Ink { kText, kFaint };

// One line of text, its line box's top left at (x, y).
struct PlacedText {
  std::string text;
  double x = 0, y = 0;
  double size = 0;
  double width = 0, height = 0;
  bool bold = false;
  Ink ink = Ink::kText;
  Box box() const { return {x, y, width, height}; }
};

// A key cap of a setup file and what it sends at each level.
struct CapContents {
  std::vector<uint8_t> members;  // ascending
  bool programmed[4] = {};       // the level's record holds key codes
  std::string texts[4];          // their rendering in the file's country type
  bool programmed_anywhere() const {
    return programmed[0] || programmed[1] || programmed[2] || programmed[3];
  }
  // Its locations as the editor shows them: "24 2A".
  std::string number() const;
};

struct KeyCaps {
  std::vector<CapContents> caps;  // in the order of their first member
  std::vector<std::string> warnings;
};

// The key caps of the Normal-level records: a dual or quad key cap that
// breaks the geometry rule, or whose members list different key caps, is
// taken apart into single key caps, with a warning.
KeyCaps key_caps_of(const SetupImage& img);

// The texts on a key cap.
struct FaceStyle {
  double pad;          // between the cap's edge and its texts
  double number_size;  // the location numbers
  FitLimits legend;
};

struct Face {
  std::vector<PlacedText> texts;  // the location number first
  std::vector<int> shortened;     // the levels whose text did not fit
};

// One level: the location number small in the top left corner, the text in
// the middle. All levels: Shift top left, Alt top right, Normal bottom left,
// Ctrl bottom right, each in the largest size that fits its corner, a text
// taking its row's whole width when the other corner of the row is empty,
// and the location number in the middle.
Face layout_face(const Box& cap, const CapContents& contents, int level, const FaceStyle& style,
                 const TextMeasure& m);

// The key location picture: a picture column is kColumn wide, a row kRow high.
inline constexpr double kColumn = 10;
inline constexpr double kRow = 20;

// The area of a location: its cell and half of the frame around it, in
// points from the picture's top left corner.
Box location_box(int loc);
// The upper part of the large key at the end of the QWERTY portion, which
// belongs to no cell: drawn with location 64's key cap.
Box enter_key_top();
inline constexpr int kEnterLocation = 0x64;
// The frames of the picture's blocks (the double lines around them).
std::vector<Box> block_frames();

enum class Fill { kEmpty, kSingle, kDual, kQuad, kOtherLevel };

struct PictureCap {
  CapContents contents;
  Box box;                     // where its texts go; in the picture's points
  std::vector<Point> outline;  // its edge, clockwise
  Fill fill = Fill::kEmpty;
  Face face;
};

struct Swatch {
  Box box;
  Fill fill;
};

struct PictureInfo {
  std::string name;  // the file as named
  std::string date;  // the file's modification time, or empty
  int level = 0;
};

struct KeyPicture {
  double width = 0, height = 0;
  Point origin;  // of the key location picture on the page
  Box keyboard;  // the outer frame, on the page
  std::vector<Box> blocks;
  std::vector<PictureCap> caps;  // boxes and outlines on the page
  std::vector<PlacedText> texts;
  std::vector<Swatch> swatches;
  std::vector<std::string> warnings;
};

// The settings in words, in the groups and order of the setup report:
// General, Bar code decoder, Magnetic stripe reader.
struct SettingRow {
  std::string label, value;
};
struct SettingGroup {
  const char* heading;
  std::vector<SettingRow> rows;
};
std::vector<SettingGroup> setting_groups(const SetupImage& img);

KeyPicture layout_picture(const SetupImage& img, const PictureInfo& info, const TextMeasure& m);

}  // namespace tool
