// The inserts of the relegendable key caps: one label per key cap at its
// real size for a key pitch, on a grid of quarter pitches across and whole
// pitches down, packed onto as few pages as first fit of the largest labels
// first gives, with cut marks at every label's corners. Sizes in millimetres;
// picture_draw.h draws the sheet.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "image/setup_image.h"
#include "tool/picture_layout.h"

namespace tool {

struct Paper {
  const char* name;
  double width, height;  // portrait, mm
};
// "a4" or "letter"; nullptr for another name.
const Paper* paper_named(std::string_view name);

inline constexpr double kDefaultPitch = 19.05;
// The widest label (the space bar, 6.25 pitches) still fits across letter paper.
inline constexpr double kMinPitch = 10;
inline constexpr double kMaxPitch = 30;

// A label's size in grid steps: quarter pitches across, pitches down. A
// single key cap is one pitch square, or as wide as its cell in the picture
// where the cell is wider than the blocks' (the wide keys of the QWERTY
// portion, to the nearest quarter); a dual key cap two pitches side by side
// or one above the other, a quad key cap two by two.
struct LabelSize {
  int across, down;
};
LabelSize label_size(const CapContents& cap);

struct LabelPlace {
  int page, across, down;
};
// Places every label in a grid of `across` by `down` steps per page, the
// tallest and widest first (labels of one size in their order in `sizes`),
// each at the first free place of the first page that has one. Places in
// the order of `sizes`; false when a label is larger than a page.
bool pack_labels(const std::vector<LabelSize>& sizes, int across, int down,
                 std::vector<LabelPlace>& places, int& pages);

struct LegendLabel {
  CapContents contents;
  int page = 0;
  Box box;  // on its page
  Face face;
};

struct CutMark {
  int page;
  Point from, to;
};

struct LegendOptions {
  double pitch = kDefaultPitch;
  const Paper* paper = nullptr;
  int level = 0;
  std::string name;  // the file, for the pages' headers
};

struct LegendSheet {
  double width = 0, height = 0;  // of a page
  int pages = 0;
  Box grid;  // the area labels are placed in, on every page
  std::vector<LegendLabel> labels;
  std::vector<CutMark> marks;
  std::vector<std::vector<PlacedText>> page_texts;  // each page's header
  std::vector<std::string> shortened;               // "24 Normal: text"
  std::vector<std::string> warnings;
};

LegendSheet layout_legends(const SetupImage& img, const LegendOptions& o, const TextMeasure& m);

}  // namespace tool
