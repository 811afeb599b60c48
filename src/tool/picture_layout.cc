/*
 * Turns a setup file into a page of measured boxes and texts, in points, without drawing anything.
 * layout_picture runs a y cursor down the page: title, keyboard picture, key to the fills,
 * settings, then the texts that had to be shortened. Key caps come from key_caps_of, which groups
 * locations by their Normal-level records; location_box gives their area and layout_face places
 * their texts. Geometry is computed relative to the keyboard picture's corner and shifted onto the
 * page by pic.origin. Widths and line heights come from the TextMeasure passed in, so the layout
 * is only as exact as that measure matches the drawing.
 */
#include "tool/picture_layout.h"

#include <algorithm>
#include <array>

#include "image/records.h"
#include "image/settings.h"
#include "keymap/highlight.h"
#include "keymap/layout.h"
#include "tool/records_view.h"

namespace tool {

namespace {

// The index is the level number that level_choice returns, so the order must stay that of the
// levels, with "all" at 4, the value of kAllLevels.
constexpr const char* kLevelWords[5] = {"normal", "shift", "ctrl", "alt", "all"};

// Picture characters (PC bytes) of the block frames.
constexpr uint8_t kFrameTopLeft = 0xC9;     // ╔
constexpr uint8_t kFrameTopRight = 0xBB;    // ╗
constexpr uint8_t kFrameBottomLeft = 0xC8;  // ╚

// Text of nothing but spaces becomes empty, which lets callers test empty() to find out whether
// there is anything to show.
std::string trimmed(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The smallest box around both. It also covers space between them that belongs to neither.
Box union_of(const Box& a, const Box& b) {
  const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

Box moved(const Box& b, Point by) {
  return {b.x + by.x, b.y + by.y, b.w, b.h};
}

PlacedText place(std::string text, double x, double y, double size, const TextMeasure& m,
                 bool bold = false, Ink ink = Ink::kText) {
  PlacedText t;
  // Measured before the text is moved into the result; afterwards `text` no longer holds it.
  t.width = bold ? m.bold_width(text, size) : m.width(text, size);
  t.height = m.line_height(size);
  t.text = std::move(text);
  t.x = x;
  t.y = y;
  t.size = size;
  t.bold = bold;
  t.ink = ink;
  return t;
}

enum class Align { kLeft, kCenter, kRight };

// A line wider than the box is not cut: centred, it sticks out equally on both sides; at the
// right, it sticks out on the left.
double aligned_x(const Box& box, double width, Align a) {
  switch (a) {
    case Align::kLeft:
      return box.x;
    case Align::kCenter:
      return box.x + (box.w - width) / 2;
    case Align::kRight:
      return box.right() - width;
  }
  return box.x;
}

// The lines of `fit` placed in `box`: from its top, its middle or its bottom.
void place_lines(const FittedText& fit, const Box& box, Align across, int down,
                 const TextMeasure& m, std::vector<PlacedText>& out) {
  const double lh = m.line_height(fit.size);
  const double total = lh * static_cast<double>(fit.lines.size());
  // `down` is a sign: negative starts at the top, 0 centres the whole stack of lines, positive
  // ends it at the bottom. Three lines of 8 in a box 30 high start 0, 3 or 6 below its top.
  double y = down < 0 ? box.y : down == 0 ? box.y + (box.h - total) / 2 : box.bottom() - total;
  for (const auto& line : fit.lines) {
    // Placed at x 0 first because the alignment needs the measured width.
    PlacedText t = place(line, 0, y, fit.size, m);
    t.x = aligned_x(box, t.width, across);
    out.push_back(std::move(t));
    y += lh;
  }
}

// Whether a key cap read from location `loc`'s Normal-level record can be
// drawn as one: 1, 2 or 4 distinct members including `loc`, within the
// geometry rule, each of them naming the same key cap.
bool sound_cap(const SetupImage& img, int loc, const KeyCap& cap) {
  // Checked before the members are read, since the size bounds the range copied from cap.members.
  if (cap.size != 1 && cap.size != 2 && cap.size != 4) return false;
  std::vector<uint8_t> members(cap.members, cap.members + cap.size);
  // Sorting serves three later steps: duplicates become neighbours, binary_search needs the order,
  // and the lists can be compared whatever order each record uses.
  std::sort(members.begin(), members.end());
  if (std::adjacent_find(members.begin(), members.end()) != members.end()) return false;
  if (!std::binary_search(members.begin(), members.end(), static_cast<uint8_t>(loc))) return false;
  if (cap.size > 1 && !can_share_key_cap(cap.size, cap.members)) return false;
  for (uint8_t m : members) {
    // Agreement must be mutual. If 24 lists 24 and 2A but the record of 2A lists only itself, the
    // two sets differ and the cap is refused.
    const KeyCap other = key_cap_at(img, 0, m);
    std::vector<uint8_t> theirs(other.members, other.members + other.size);
    std::sort(theirs.begin(), theirs.end());
    if (theirs != members) return false;
  }
  return true;
}

// ---- The picture's page ----------------------------------------------------

constexpr double kMargin = 24;
constexpr double kCapGap = 1.5;  // between a key cap's edge and its area's
constexpr FaceStyle kPictureFace = {2.0, 5.0, {4.0, 8.0, 5}};
constexpr double kSmall = 7;  // settings and the key to the fills

// The level shown decides first: a cap programmed there takes its colour from its number of
// members, and kOtherLevel is left for caps programmed only elsewhere. kAllLevels has to be told
// apart before indexing, as `programmed` has four entries, 0 to 3.
Fill fill_of(const CapContents& c, int level) {
  const bool here = level == kAllLevels ? c.programmed_anywhere() : c.programmed[level];
  if (here) {
    return c.members.size() == 4   ? Fill::kQuad
           : c.members.size() == 2 ? Fill::kDual
                                   : Fill::kSingle;
  }
  return c.programmed_anywhere() ? Fill::kOtherLevel : Fill::kEmpty;
}

std::vector<Point> rectangle(const Box& b) {
  return {{b.x, b.y}, {b.right(), b.y}, {b.right(), b.bottom()}, {b.x, b.bottom()}};
}

// Location 64's key cap: its cell with the upper part beside location 51.
std::vector<Point> enter_outline(const Box& cell, const Box& top) {
  // Six corners, clockwise from the upper part's top left. The step lies at cell.y on the left
  // side; the right side is one line from the upper part's top to the cell's bottom, vertical only
  // if both boxes end at the same x.
  return {{top.x, top.y},          {top.right(), top.y}, {cell.right(), cell.bottom()},
          {cell.x, cell.bottom()}, {cell.x, cell.y},     {top.x, cell.y}};
}

// A setting as the tool's forms name it; "missing" when the record holds no
// value.
std::string setting_text(const SetupImage& img, int r) {
  const SettingRecordView v = setting_record(img, r);
  return v.holds_value() ? value_name(*setting_of(r), v.value) : "missing";
}

// Codes that render as blanks only count as "none" too, because the text is trimmed first.
std::string list_value(const SetupImage& img, int r, uint8_t country) {
  const std::string text = trimmed(codes_text(list_view(img, r).codes, country));
  return text.empty() ? "none" : text;
}

}  // namespace

std::vector<SettingGroup> setting_groups(const SetupImage& img) {
  const uint8_t country = legend_country(img);
  struct Column {
    const char* heading;
    SettingSection section;
  };
  static constexpr Column kColumns[] = {{"General", SettingSection::kGeneral},
                                        {"Bar code decoder", SettingSection::kBarCode},
                                        {"Magnetic stripe reader", SettingSection::kStripe}};
  // Read once, outside the loops: the bar code option rows all take their yes or no from this one
  // record's value.
  const SettingRecordView options = setting_record(img, rec::kBarCodeOptions);
  std::vector<SettingGroup> groups;
  for (const Column& column : kColumns) {
    SettingGroup g{column.heading, {}};
    // The lists first, then the settings, as the report has them.
    for (const CodeListRecord& l : code_lists()) {
      if (l.group == column.section)
        g.rows.push_back({l.label, list_value(img, l.record, country)});
    }
    for (const Setting& s : settings()) {
      if (s.group != column.section) continue;
      // An ordinary setting gives one row. A kOptions setting has no row of its own and is spread
      // over one row for each entry of kBarCodeOptions.
      if (s.kind != SettingKind::kOptions) {
        g.rows.push_back({s.label, setting_text(img, s.record)});
        continue;
      }
      for (const BarCodeOption& o : kBarCodeOptions) {
        // Without a value in the record the options read "missing", not "no", so an absent record
        // is not taken for options switched off.
        const char* on = !options.holds_value()                 ? "missing"
                         : bar_code_option_on(options.value, o) ? "yes"
                                                                : "no";
        g.rows.push_back({o.label, on});
      }
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

namespace {

// The settings in three columns side by side; returns the bottom.
double place_settings(const SetupImage& img, double x, double y, double width, const TextMeasure& m,
                      std::vector<PlacedText>& out) {
  constexpr double kGap = 16;
  // Three columns with two gaps between them, matching the three groups of setting_groups. A width
  // of 800 would give columns of (800 - 32) / 3 = 256.
  const double column = (width - 2 * kGap) / 3;
  const double lh = m.line_height(kSmall);
  double bottom = y;
  const auto groups = setting_groups(img);
  for (size_t g = 0; g < groups.size(); ++g) {
    const double left = x + static_cast<double>(g) * (column + kGap);
    double row = y;
    out.push_back(place(groups[g].heading, left, row, kSmall + 1, m, true));
    row += m.line_height(kSmall + 1) + 1;
    // The values of a group start at one common x, just past its widest label, so the labels have
    // to be measured before a row is placed.
    double label_w = 0;
    for (const auto& r : groups[g].rows) label_w = std::max(label_w, m.width(r.label, kSmall));
    label_w += 6;
    for (const auto& r : groups[g].rows) {
      out.push_back(place(r.label, left, row, kSmall, m, false, Ink::kFaint));
      for (const auto& line : wrap_text(r.value, kSmall, column - label_w, m)) {
        // wrap_text breaks only between pieces, so a single piece wider than the column comes back
        // too long and is shortened here.
        out.push_back(
            place(shorten_text(line, kSmall, column - label_w, m), left + label_w, row, kSmall, m));
        row += lh;
      }
      // An empty value yields no lines, so the loop above has not moved down; without this the
      // next label would land on this one.
      if (r.value.empty()) row += lh;
    }
    // The columns differ in length; what follows on the page must clear the longest.
    bottom = std::max(bottom, row);
  }
  return bottom;
}

}  // namespace

int level_choice(std::string_view word) {
  for (int i = 0; i < 5; ++i) {
    if (word == kLevelWords[i]) return i;
  }
  return -1;
}

// Any number outside 0 to 3 gives "all levels", not just kAllLevels.
std::string level_title(int level) {
  if (level >= 0 && level < 4) return std::string(kLevelNames[level]) + " level";
  return "all levels";
}

std::string CapContents::number() const {
  std::string s;
  for (uint8_t m : members) {
    if (!s.empty()) s += ' ';
    s += location_text(m);
  }
  return s;
}

// Walks the locations upwards and marks the members of each finished cap as taken, so a location
// is drawn once. A cap is kept whole only if sound_cap accepts it and no member is taken;
// otherwise `loc` alone becomes a single cap and its partners get their own turn later.
KeyCaps key_caps_of(const SetupImage& img) {
  KeyCaps out;
  // Indexed by the location number, which starts at 1, hence the extra slot.
  std::array<bool, kLocations + 1> taken{};
  const uint8_t country = legend_country(img);
  for (int loc = 1; loc <= kLocations; ++loc) {
    if (taken[loc]) continue;
    const KeyCap cap = key_cap_at(img, 0, loc);
    CapContents c;
    bool whole = sound_cap(img, loc, cap);
    if (whole) {
      c.members.assign(cap.members, cap.members + cap.size);
      std::sort(c.members.begin(), c.members.end());
      for (uint8_t m : c.members) whole = whole && !taken[m];
    }
    if (!whole) {
      c.members = {static_cast<uint8_t>(loc)};
      if (cap.size != 1 || cap.members[0] != loc) {
        // Starts with a space before each number, so a refused pair reads "(2: 24 2A)" in the
        // warning.
        std::string listed;
        for (int i = 0; i < cap.size; ++i) listed += " " + location_text(cap.members[i]);
        out.warnings.push_back("key " + location_text(loc) + ": the key cap of its Normal level (" +
                               std::to_string(cap.size) + ":" + listed +
                               ") cannot be drawn as one; shown as a single key cap");
      }
    }
    for (uint8_t m : c.members) taken[m] = true;
    for (int level = 0; level < 4; ++level) {
      // The contents of a shared cap come from the records of `loc`, the location through which
      // the walk reached it. The other members' records at these levels are not compared with it.
      const KeyView v = key_view(img, rec::key_record(level, loc));
      c.programmed[level] = v.count > 0;
      c.texts[level] = trimmed(codes_text(v.codes, country));
    }
    out.caps.push_back(std::move(c));
  }
  return out;
}

// `level` is 0 to 3 or kAllLevels; a single level indexes contents.texts directly. The levels
// whose text fit_text cut are returned in `shortened`, so that the caller can print them in full
// elsewhere.
Face layout_face(const Box& cap, const CapContents& contents, int level, const FaceStyle& style,
                 const TextMeasure& m) {
  Face face;
  const Box inner = cap.inset(style.pad);
  const double nh = m.line_height(style.number_size);
  const std::string number = contents.number();

  if (level != kAllLevels) {
    face.texts.push_back(place(shorten_text(number, style.number_size, inner.w, m), inner.x,
                               inner.y, style.number_size, m, false, Ink::kFaint));
    // The text keeps to the middle: as far from the bottom as the number
    // is from the top, unless the cap is too low for that.
    Box area{inner.x, inner.y + nh, inner.w, inner.h - 2 * nh};
    // A picture cap over one cell is 40 - 2 * 1.5 = 37 high and 33 inside its padding; with number
    // lines of 6, the area is 33 - 12 = 21. If less than one line at the smallest size remains,
    // the strip at the bottom is given up and the text sits lower than the middle.
    if (area.h < m.line_height(style.legend.min_size)) area.h = inner.h - nh;
    const FittedText fit = fit_text(contents.texts[level], area.w, area.h, style.legend, m);
    place_lines(fit, area, Align::kCenter, 0, m, face.texts);
    if (fit.shortened) face.shortened.push_back(level);
    return face;
  }

  face.texts.push_back(place(shorten_text(number, style.number_size, inner.w, m), 0,
                             inner.y + (inner.h - nh) / 2, style.number_size, m, false,
                             Ink::kFaint));
  face.texts.back().x = aligned_x(inner, face.texts.back().width, Align::kCenter);
  // The number's line separates the two rows: 33 inside with a number line of 6 leaves 13.5 for
  // each.
  const double row_h = (inner.h - nh) / 2;
  const double gap = style.pad;
  struct Corner {
    int level;
    int row;  // 0 top, 1 bottom
    bool right;
    Box box;
  };
  // Shift top left, Alt top right, Normal bottom left, Ctrl bottom right.
  Corner corners[4] = {{1, 0, false, {}}, {3, 0, true, {}}, {0, 1, false, {}}, {2, 1, true, {}}};
  for (int i = 0; i < 4; ++i) {
    Corner& c = corners[i];
    // i ^ 1 swaps 0 with 1 and 2 with 3, so the two corners of a row must stay next to each other
    // in the array, starting at an even index.
    const bool shared = !contents.texts[corners[i ^ 1].level].empty();  // the row's other corner
    const double w = shared ? (inner.w - gap) / 2 : inner.w;
    const double x = c.right ? inner.right() - w : inner.x;
    c.box = {x, c.row == 0 ? inner.y : inner.bottom() - row_h, w, row_h};
  }
  for (const Corner& c : corners) {
    if (contents.texts[c.level].empty()) continue;
    const FittedText fit = fit_text(contents.texts[c.level], c.box.w, c.box.h, style.legend, m);
    place_lines(fit, c.box, c.right ? Align::kRight : Align::kLeft, c.row == 0 ? -1 : 1, m,
                face.texts);
    if (fit.shortened) face.shortened.push_back(c.level);
  }
  // The corners were visited as Shift, Alt, Normal, Ctrl; sorting puts the levels back in
  // ascending order for the list on the page.
  std::sort(face.shortened.begin(), face.shortened.end());
  return face;
}

// An invalid location gives a box of zero size at the picture's corner.
Box location_box(int loc) {
  if (!valid_location(loc)) return {};
  // Neighbouring areas meet without a gap: a cell at column 2, 3 wide, spans 5 to 45, and the next
  // cell, at column 6 after one separator, starts at (6 - 1.5) * 10 = 45.
  const int x = x_position_table()[loc - 1], w = x_width_table()[loc - 1];
  const int y = y_position_table()[loc - 1];
  // From the middle of the separator before the cell to the middle of the
  // one after it, and from the middle of the frame row above to the middle
  // of the one below.
  return {(x - 1.5) * kColumn, (y - 1.5) * kRow, (w + 1) * kColumn, 2 * kRow};
}

Box enter_key_top() {
  // Row 14, columns 46 to 48.
  return {(46 - 1.5) * kColumn, (14 - 1.5) * kRow, 4 * kColumn, 2 * kRow};
}

// Finds each top left corner character in reading order and follows its edges right and down to
// the matching corners. Lines run through the middle of the characters: corners in columns 1 and 5
// give x 5 and width 40.
std::vector<Box> block_frames() {
  std::vector<Box> out;
  for (int r = 1; r <= kLayoutRows; ++r) {
    for (int c = 1; c <= kLayoutCols; ++c) {
      if (layout_char(c, r) != kFrameTopLeft) continue;
      // Both searches stop one past the picture's edge if no closing corner turns up, so they end
      // in any case.
      int right = c + 1, bottom = r + 1;
      while (right <= kLayoutCols && layout_char(right, r) != kFrameTopRight) ++right;
      while (bottom <= kLayoutRows && layout_char(c, bottom) != kFrameBottomLeft) ++bottom;
      out.push_back(
          {(c - 0.5) * kColumn, (r - 0.5) * kRow, (right - c) * kColumn, (bottom - r) * kRow});
    }
  }
  return out;
}

// info.level must be 0 to 4. The -1 that level_choice returns for an unknown word has to be turned
// away before this call, since the level indexes the per-level arrays.
KeyPicture layout_picture(const SetupImage& img, const PictureInfo& info, const TextMeasure& m) {
  KeyPicture pic;
  const double width = kLayoutCols * kColumn;
  pic.width = width + 2 * kMargin;

  // The title: the file, its country type and date, the level shown.
  double y = kMargin;
  pic.texts.push_back(place(info.name, kMargin, y, 14, m, true));
  y += m.line_height(14);
  std::string sub = "Country type " + setting_text(img, rec::kCountry);
  // The legends may be rendered for another country type than the one recorded; the title then
  // says so, as the texts on the caps would otherwise seem to contradict it.
  if (legend_country(img) != setting_value(img, rec::kCountry)) sub += " (legends of USA)";
  if (!info.date.empty()) sub += "  \u00b7  file of " + info.date;
  sub += "  \u00b7  " + level_title(info.level);
  if (info.level == kAllLevels) {
    sub += ": Shift top left, Alt top right, Normal bottom left, Ctrl bottom right";
  }
  pic.texts.push_back(place(sub, kMargin, y, 9, m));
  y += m.line_height(9) + 6;

  // The key location picture.
  pic.origin = {kMargin, y};
  pic.keyboard = {kMargin + 0.5 * kColumn, y + 0.5 * kRow, (kLayoutCols - 1) * kColumn,
                  (kLayoutRows - 1) * kRow};
  for (const Box& b : block_frames()) pic.blocks.push_back(moved(b, pic.origin));
  // The plain text right of the top block (rows 3 to 5, columns 71 to 79).
  for (int r = 3; r <= 5; ++r) {
    std::string text;
    for (int c = 71; c <= 79; ++c) text += static_cast<char>(layout_char(c, r));
    text = trimmed(text);
    if (text.empty()) continue;
    // Placed at 0, 0 to get its size, then centred on the block's column and on the middle of its
    // text row.
    PlacedText t = place(text, 0, 0, 9, m, r == 3);
    t.x = pic.origin.x + 75 * kColumn - t.width / 2;
    t.y = pic.origin.y + (r - 0.5) * kRow - t.height / 2;
    pic.texts.push_back(std::move(t));
  }

  KeyCaps caps = key_caps_of(img);
  pic.warnings = std::move(caps.warnings);
  std::vector<std::string> shortened;
  for (CapContents& c : caps.caps) {
    PictureCap p;
    Box area = location_box(c.members[0]);
    // A shared cap covers the areas of its members together, joined before the inset so that the
    // gap runs only around the outside.
    for (uint8_t mb : c.members) area = union_of(area, location_box(mb));
    p.box = moved(area, pic.origin).inset(kCapGap);
    // Only a single cap at this location gets the stepped outline; as part of a shared cap it is
    // drawn as a rectangle. p.box stays the cell itself, so the texts keep out of the upper part.
    if (c.members.size() == 1 && c.members[0] == kEnterLocation) {
      Box top = moved(enter_key_top(), pic.origin).inset(kCapGap);
      p.outline = enter_outline(p.box, top);
    } else {
      p.outline = rectangle(p.box);
    }
    p.fill = fill_of(c, info.level);
    p.face = layout_face(p.box, c, info.level, kPictureFace, m);
    for (int level : p.face.shortened) {
      shortened.push_back(c.number() + " " + kLevelNames[level] + ": " + c.texts[level]);
    }
    // Moved last, because the fill, the face and the shortened list above still read `c`.
    p.contents = std::move(c);
    pic.caps.push_back(std::move(p));
  }
  y += kLayoutRows * kRow + 4;

  // What the fills mean.
  struct Key {
    Fill fill;
    const char* text;
  };
  std::vector<Key> keys = {{Fill::kSingle, "single key cap"},
                           {Fill::kDual, "dual key cap"},
                           {Fill::kQuad, "quad key cap"}};
  // With all levels shown, fill_of never returns kOtherLevel, so the entry would explain a colour
  // that does not occur.
  if (info.level != kAllLevels)
    keys.push_back({Fill::kOtherLevel, "programmed at other levels only"});
  keys.push_back({Fill::kEmpty, "nothing programmed"});
  double x = kMargin;
  for (const Key& k : keys) {
    pic.swatches.push_back({{x, y, 14, 9}, k.fill});
    // Centred on the swatch, which is 9 high, hence 4.5.
    pic.texts.push_back(place(k.text, x + 18, y + 4.5 - m.line_height(kSmall) / 2, kSmall, m));
    // Relies on the label just pushed being the last text. A label 40 wide moves x by 18 + 40 + 14
    // = 72.
    x += 18 + pic.texts.back().width + 14;
  }
  y += 9 + 12;

  y = place_settings(img, kMargin, y, width, m, pic.texts) + 10;

  if (!shortened.empty()) {
    pic.texts.push_back(
        place("Shortened on the key caps, in full:", kMargin, y, kSmall + 1, m, true));
    y += m.line_height(kSmall + 1) + 1;
    for (const auto& s : shortened) {
      for (const auto& line : wrap_text(s, kSmall, width, m)) {
        pic.texts.push_back(place(line, kMargin, y, kSmall, m));
        y += m.line_height(kSmall);
      }
    }
  }
  // Set last, since the number of setting rows and shortened texts decides how long the page
  // becomes.
  pic.height = y + kMargin;
  return pic;
}

}  // namespace tool
