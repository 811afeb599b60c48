/*
 * Turns the key caps of a setup image into labels with a page and a box in millimetres.
 * layout_legends derives the grid from the paper and the pitch, takes each cap's size in grid
 * steps from label_size, and lets pack_labels choose the places. It then converts the steps back
 * to millimetres, lays out each label's face, and adds the cut marks and page headers. Caps, sizes
 * and places are parallel vectors joined by index, so the caps must be in their final order before
 * the sizes are taken.
 */
#include "tool/legends_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <tuple>

#include "keymap/layout.h"
#include "tool/records_view.h"

namespace tool {

namespace {

// The first entry is also what layout_legends uses when the options name no paper.
constexpr Paper kPapers[] = {{"a4", 210, 297}, {"letter", 215.9, 279.4}};

// Page margins: printers leave 4 to 6 mm unprinted; the header sits in the
// top margin.
constexpr double kSide = 8;
constexpr double kTop = 14;
constexpr double kBottom = 8;
constexpr double kHeaderSize = 2.8;  // 8 pt
constexpr double kMarkLength = 3;

constexpr int kQuarters = 4;  // grid steps across one pitch

// The last number grows with the label's height: 3 for a label one pitch down, 6 for one of two.
FaceStyle label_style(const LabelSize& s) {
  return {1.0, 1.5, {1.4, 7.0, 3 * s.down}};
}

// Adds eight marks per label, two at each corner. A mark is at most a quarter of the shorter side,
// so the marks of two corners leave at least half of an edge bare: a label 10 mm square gets marks
// of 2.5 mm instead of 3.
void add_marks(int page, const Box& b, std::vector<CutMark>& out) {
  const double t = std::min({kMarkLength, b.w / 4, b.h / 4});
  const Point corners[4] = {
      {b.x, b.y}, {b.right(), b.y}, {b.right(), b.bottom()}, {b.x, b.bottom()}};
  // The exact comparisons below work because the corners copy b.x and b.y unchanged; a corner that
  // is not on the left or top edge turns its mark back towards the inside.
  for (const Point& c : corners) {
    // Along both edges, towards the label's inside.
    const double dx = c.x == b.x ? t : -t, dy = c.y == b.y ? t : -t;
    out.push_back({page, c, {c.x + dx, c.y}});
    out.push_back({page, c, {c.x, c.y + dy}});
  }
}

}  // namespace

const Paper* paper_named(std::string_view name) {
  for (const Paper& p : kPapers) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// Needs at least one member. Four members make a quad cap, two a dual cap; for other counts only
// the first member's cell width decides.
LabelSize label_size(const CapContents& cap) {
  if (cap.members.size() == 4) return {2 * kQuarters, 2};
  if (cap.members.size() == 2) {
    // Two locations in the same column of the picture have the same x, so their cap stands
    // upright.
    const bool stacked = location_box(cap.members[0]).x == location_box(cap.members[1]).x;
    return stacked ? LabelSize{kQuarters, 2} : LabelSize{2 * kQuarters, 1};
  }
  // Blocks' cells are 2 or 3 characters wide; a QWERTY key of the standard
  // width takes three columns with its separator.
  const int w = x_width_table()[cap.members[0] - 1];
  if (w <= 3) return {kQuarters, 1};
  // The added 1 is the separator. A cell 4 wide gives 5 / 3 * 4 = 6.67, rounded to 7 quarters
  // (1.75 pitches); one 5 wide gives exactly 8.
  return {static_cast<int>(std::lround((w + 1) / 3.0 * kQuarters)), 1};
}

// On false, pages is 0 and places may be filled in part, so neither describes a usable packing. An
// empty list succeeds with 0 pages.
bool pack_labels(const std::vector<LabelSize>& sizes, int across, int down,
                 std::vector<LabelPlace>& places, int& pages) {
  places.assign(sizes.size(), {0, 0, 0});
  pages = 0;
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  // Height decides before width, and the stable sort keeps equal sizes in the order they came in,
  // which layout_legends relies on to keep blank labels behind programmed ones.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (sizes[a].down != sizes[b].down) return sizes[a].down > sizes[b].down;
    return sizes[a].across > sizes[b].across;
  });
  // used[page][row * across + column]
  std::vector<std::vector<bool>> used;
  auto free_at = [&](const std::vector<bool>& u, int x, int y, const LabelSize& s) {
    for (int j = y; j < y + s.down; ++j) {
      for (int i = x; i < x + s.across; ++i) {
        if (u[static_cast<size_t>(j * across + i)]) return false;
      }
    }
    return true;
  };
  for (size_t k : order) {
    const LabelSize& s = sizes[k];
    // This test must come before the search: a label larger than the grid would fit on no page,
    // and the loop below would add pages without end.
    if (s.across > across || s.down > down || s.across < 1 || s.down < 1) return false;
    bool placed = false;
    for (size_t p = 0; !placed; ++p) {
      // A new page is added only when the label fits on none of the earlier ones. It is empty, so
      // the search ends there at the latest.
      if (p == used.size()) used.emplace_back(static_cast<size_t>(across * down), false);
      // Searches row by row from the top left. After an 8 by 2 label at the corner of an empty
      // page, a 4 by 1 label goes to column 8 of row 0.
      for (int y = 0; y + s.down <= down && !placed; ++y) {
        for (int x = 0; x + s.across <= across && !placed; ++x) {
          if (!free_at(used[p], x, y, s)) continue;
          for (int j = y; j < y + s.down; ++j) {
            for (int i = x; i < x + s.across; ++i)
              used[p][static_cast<size_t>(j * across + i)] = true;
          }
          places[k] = {static_cast<int>(p), x, y};
          placed = true;
        }
      }
    }
  }
  pages = static_cast<int>(used.size());
  return true;
}

LegendSheet layout_legends(const SetupImage& img, const LegendOptions& o, const TextMeasure& m) {
  LegendSheet sheet;
  const Paper& paper = o.paper != nullptr ? *o.paper : kPapers[0];
  sheet.width = paper.width;
  sheet.height = paper.height;
  const double step = o.pitch / kQuarters;
  // The small addition keeps a quotient that should be whole, but came out a hair low, from losing
  // a step. A4 at 19.05 mm gives 194 / 4.7625 = 40.7, so 40 steps across, and 275 / 19.05 = 14.4,
  // so 14 down.
  const int across = static_cast<int>(std::floor((paper.width - 2 * kSide) / step + 1e-9));
  const int down = static_cast<int>(std::floor((paper.height - kTop - kBottom) / o.pitch + 1e-9));
  // Width left over is split between the two sides: 40 steps take 190.5 mm of A4, so the grid
  // starts at 9.75 mm. Height left over stays at the bottom.
  sheet.grid = {(paper.width - across * step) / 2, kTop, across * step, down * o.pitch};

  KeyCaps caps = key_caps_of(img);
  sheet.warnings = std::move(caps.warnings);
  // The labels with something on them first, so that the blank ones end up
  // together on the last pages; the packing keeps this order among labels
  // of one size.
  std::stable_partition(caps.caps.begin(), caps.caps.end(), [&](const CapContents& c) {
    // With all levels on the labels, a cap counts as programmed if any level is; otherwise only
    // the level being printed counts.
    return o.level == kAllLevels ? c.programmed_anywhere() : c.programmed[o.level];
  });
  std::vector<LabelSize> sizes;
  for (const auto& c : caps.caps) sizes.push_back(label_size(c));
  std::vector<LabelPlace> places;
  if (!pack_labels(sizes, across, down, places, sheet.pages)) {
    sheet.warnings.push_back("a label is larger than the page");
    // run_legends takes zero pages as failure.
    sheet.pages = 0;
    return sheet;
  }

  // Labels in the order they are placed: page by page, row by row.
  std::vector<size_t> order(caps.caps.size());
  std::iota(order.begin(), order.end(), 0);
  // No two labels share a place, so there are no ties and a plain sort gives one definite order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& p = places[a];
    const auto& q = places[b];
    return std::tie(p.page, p.down, p.across) < std::tie(q.page, q.down, q.across);
  });
  for (size_t k : order) {
    LegendLabel l;
    l.page = places[k].page;
    l.box = {sheet.grid.x + places[k].across * step, sheet.grid.y + places[k].down * o.pitch,
             sizes[k].across * step, sizes[k].down * o.pitch};
    l.face = layout_face(l.box, caps.caps[k], o.level, label_style(sizes[k]), m);
    for (int level : l.face.shortened) {
      sheet.shortened.push_back(caps.caps[k].number() + " " + kLevelNames[level] + ": " +
                                caps.caps[k].texts[level]);
    }
    add_marks(l.page, l.box, sheet.marks);
    // The cap is moved out last, because the face and the shortened texts above still read it.
    // Each index comes up once in order, so no emptied cap is read again.
    l.contents = std::move(caps.caps[k]);
    sheet.labels.push_back(std::move(l));
  }

  char pitch[32];
  std::snprintf(pitch, sizeof pitch, "%.2f", o.pitch);
  sheet.page_texts.resize(static_cast<size_t>(sheet.pages));
  for (int p = 0; p < sheet.pages; ++p) {
    const std::string header = o.name + "  \u00b7  key cap legends, " + level_title(o.level) +
                               ", key pitch " + pitch + " mm  \u00b7  page " +
                               std::to_string(p + 1) + " of " + std::to_string(sheet.pages) +
                               "  \u00b7  cut at the marks; the small print is the location";
    PlacedText t;
    // The header may be cut to the width between the side margins, so its closing hints are put
    // last.
    t.text = shorten_text(header, kHeaderSize, paper.width - 2 * kSide, m);
    t.size = kHeaderSize;
    t.width = m.width(t.text, kHeaderSize);
    t.height = m.line_height(kHeaderSize);
    t.x = sheet.grid.x;
    // Puts the bottom of the header 3 mm above the grid.
    t.y = kTop - 3 - t.height;
    sheet.page_texts[static_cast<size_t>(p)].push_back(std::move(t));
  }
  return sheet;
}

}  // namespace tool
