/*
 * Lays the setup report out on pages as placed texts and rules, in points, without drawing
 * anything. Writer keeps a cursor on the last page and starts a new one when a block does not fit;
 * layout_report feeds it the title, the picture's place, the settings tables and the key map in
 * that order. Headers and page numbers are added in a second pass, because the number of pages is
 * known only at the end. Widths and line heights come from the TextMeasure, so the result depends
 * on the measure passed in.
 */
#include "tool/report_layout.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "keycodes/country.h"
#include "tool/key_names.h"
#include "tool/records_view.h"
#include "tool/text_form.h"

namespace tool {

namespace {

// An inch is 72 points or 25.4 mm, so the margin of 12 mm below is about 34 points.
constexpr double kPointsPerMm = 72 / 25.4;
// Printers leave 4 to 6 mm unprinted; the header and the page number sit
// inside the margin of 12 mm, the report below and above them.
constexpr double kMargin = 12 * kPointsPerMm;
constexpr double kBodySize = 8.5;
constexpr double kSmallSize = 7.5;
constexpr double kHeadSize = 8;
constexpr double kTitleSize = 14;
constexpr double kSectionSize = 10;
constexpr double kGap = 6;  // between a table's columns

// The key map's columns, from the left of the text area.
constexpr double kLocationX = 0;
constexpr double kCapX = 26;
constexpr double kLevelX = 118;
constexpr double kSendsX = 158;

// Any size other than 2 or 4 reads as single, including one from a damaged record.
const char* cap_word(int size) {
  switch (size) {
    case 2:
      return "dual";
    case 4:
      return "quad";
    default:
      return "single";
  }
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// A cursor over the last page of the layout. text and rule write to that page and do not move the
// cursor, so callers follow them with advance; need must have been called first, since it is what
// creates a page. The layout's area must be set before, and the layout and the measure must
// outlive the writer.
class Writer {
 public:
  Writer(ReportLayout& out, const TextMeasure& m) : out_(out), m_(m) {}

  double line(double size) const { return m_.line_height(size); }
  double width(const std::string& t, double size, bool bold) const {
    return bold ? m_.bold_width(t, size) : m_.width(t, size);
  }
  double y() const { return y_; }
  double left() const { return out_.area.x; }
  double text_width() const { return out_.area.w; }

  void new_page() {
    out_.pages.emplace_back();
    y_ = out_.area.y;
    // Runs after the cursor is back at the top, so whatever it writes heads the page and the
    // interrupted block goes on below it.
    if (on_new_page_) on_new_page_();
  }
  // Room for `h` more on this page, else a new one.
  void need(double h) {
    // Callers pass the height of everything that has to stay together, since a break happens only
    // here. With the bottom at 750 and the cursor at 700, a block of 60 goes to a new page and one
    // of 50 stays.
    if (out_.pages.empty() || y_ + h > out_.area.bottom()) new_page();
  }
  void advance(double h) { y_ += h; }
  void set_y(double y) { y_ = y; }

  void text(const std::string& t, double x, double y, double size, bool bold = false,
            Ink ink = Ink::kText) {
    // Leaves no empty item on the page, so an empty cell of a table needs no test at the caller.
    if (t.empty()) return;
    PlacedText p;
    p.text = t;
    p.x = x;
    p.y = y;
    p.size = size;
    p.width = width(t, size, bold);
    p.height = line(size);
    p.bold = bold;
    p.ink = ink;
    out_.pages.back().texts.push_back(std::move(p));
  }
  void rule(double y) { out_.pages.back().rules.push_back({{left(), y}, {out_.area.right(), y}}); }

  // `t` in lines no wider than `w`: broken between legends, and a piece
  // that is wider still broken between characters.
  std::vector<std::string> wrap(const std::string& t, double size, double w) const {
    std::vector<std::string> lines;
    for (std::string& l : wrap_text(t, size, w, m_)) {
      // Peels off the longest beginning that fits until the rest fits too. With an advance of 6
      // and a width of 20, "ABCDEFG" becomes "ABC", "DEF" and "G". Widths are those of the regular
      // face.
      while (m_.width(l, size) > w) {
        size_t cut = l.size();
        while (cut > 1 && m_.width(l.substr(0, cut), size) > w) {
          // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves on back to the
          // first byte of one instead of stopping in its middle.
          do --cut;
          while (cut > 1 && (static_cast<uint8_t>(l[cut]) & 0xC0) == 0x80);
        }
        lines.push_back(l.substr(0, cut));
        l.erase(0, cut);
      }
      lines.push_back(std::move(l));
    }
    return lines;
  }

  // Words in lines no wider than `w`, broken at blanks only.
  std::vector<std::string> wrap_words(const std::string& t, double size, double w) const {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < t.size()) {
      // find gives npos after the last blank; min turns that into the end of the text.
      const size_t end = std::min(t.find(' ', i), t.size());
      const std::string word = t.substr(i, end - i);
      i = end + 1;
      // Runs of blanks give empty words, which are skipped, so the lines have single blanks
      // between words.
      if (word.empty()) continue;
      const std::string longer = line.empty() ? word : line + " " + word;
      // The first word of a line is taken without measuring, so a word wider than w stands alone
      // on its line. That is why the file name goes through wrap afterwards.
      if (!line.empty() && m_.width(longer, size) > w) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  void on_new_page(std::function<void()> f) { on_new_page_ = std::move(f); }

 private:
  ReportLayout& out_;
  const TextMeasure& m_;
  double y_ = 0;
  std::function<void()> on_new_page_;
};

// `extra` is the height that must follow the title on the same page, such as a first table row, so
// that a title is not left alone at the foot of a page.
void section_title(Writer& w, const std::string& title, double extra) {
  w.need(w.line(kSectionSize) + extra);
  w.text(title, w.left(), w.y(), kSectionSize, true);
  w.advance(w.line(kSectionSize) + 2);
}

// A settings section: its rows as a table of two columns.
void settings_table(Writer& w, const ReportSection& s) {
  // The widest label sets the column for the whole section, so the values line up. A widest label
  // of 80 puts them at 12 + 80 + 6 = 98 from the left edge.
  double label_w = 0;
  for (const ReportRow& r : s.rows) {
    label_w = std::max(label_w, w.width(row_label(r), kBodySize, false));
  }
  const double value_x = w.left() + 12 + label_w + kGap;
  const double value_w = w.left() + w.text_width() - value_x;
  const double h = w.line(kBodySize);
  section_title(w, s.title, h);
  for (const ReportRow& r : s.rows) {
    const std::vector<std::string> lines =
        w.wrap(legends_to_utf8(row_value(r)), kBodySize, value_w);
    // An empty value still takes one line, for its label. Room is asked for the whole row, so a
    // label stays on the page of its value.
    const double rows = static_cast<double>(std::max<size_t>(lines.size(), 1));
    w.need(rows * h);
    w.text(row_label(r), w.left() + 12, w.y(), kBodySize);
    for (const std::string& l : lines) {
      w.text(l, value_x, w.y(), kBodySize);
      w.advance(h);
    }
    if (lines.empty()) w.advance(h);
  }
  w.advance(h * 0.8);
}

// What the key codes are as the text form writes them: key names, or the
// raw bytes of a hex list.
std::string key_names(const SetupImage& img, int record) {
  const std::vector<uint8_t> codes = key_view(img, record).codes;
  // A first code of 255 marks a hex list, whose bytes must not be looked up as key codes.
  if (!codes.empty() && codes[0] == 255) return trim(codes_words(codes));
  std::string out;
  for (uint8_t code : codes) {
    if (!out.empty()) out += ' ';
    const char* name = key_name(code);
    // A code without a name is still shown, as two hex digits.
    out += name != nullptr ? name : hex_byte_text(code);
  }
  return out;
}

// Compares what the report shows at each level, not the stored codes, so two different lists with
// the same rendering count as equal.
bool same_keys(const ReportKey& a, const ReportKey& b) {
  for (int v = 0; v < rec::kLevels; ++v) {
    if (a.renderings[v] != b.renderings[v]) return false;
  }
  return true;
}

bool unprogrammed(const ReportKey& k) {
  for (const std::string& r : k.renderings) {
    if (!r.empty()) return false;
  }
  return true;
}

}  // namespace

std::string row_label(const ReportRow& row) {
  std::string_view l = row.label;
  // The colon goes before the blanks are trimmed, so "Delay time :" becomes "Delay time".
  if (!l.empty() && l.back() == ':') l.remove_suffix(1);
  return trim(l);
}

std::string row_value(const ReportRow& row) {
  return trim(row.value);
}

// Expects ascending numbers, as a run grows only while the next number is one higher. Of 1, 2, 3,
// 5, 6, 9 the first three are joined by a dash, 5 and 6 are listed as two items because a dash
// would save nothing, and 9 stands alone.
std::string location_ranges(const std::vector<int>& locations) {
  std::string out;
  for (size_t i = 0; i < locations.size();) {
    size_t j = i;
    while (j + 1 < locations.size() && locations[j + 1] == locations[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += location_text(locations[i]);
    if (j > i) out += (j == i + 1 ? ", " : "-") + location_text(locations[j]);
    i = j + 1;
  }
  return out;
}

// Needs info.paper to point to a size in millimetres, and c.keys to hold the locations in order
// from 1, since a key cap's first member is looked up by its number.
ReportLayout layout_report(const ReportContent& c, const SetupImage& img,
                           const ReportPageInfo& info, const TextMeasure& m) {
  ReportLayout out;
  out.width = info.paper->width * kPointsPerMm;
  out.height = info.paper->height * kPointsPerMm;
  const double head_h = m.line_height(kHeadSize);
  // Takes a band of one header line plus 8 points off at the top and at the bottom, inside the
  // margins. On A4, 595.3 points wide, the text area is about 527 wide.
  out.area = {kMargin, kMargin + head_h + 8, out.width - 2 * kMargin,
              out.height - 2 * kMargin - 2 * (head_h + 8)};
  Writer w(out, m);

  // The first page: the report's title and file, then the picture.
  w.need(0);
  // The call above has made the first page, which text needs to write to.
  w.text(c.heading, w.left(), w.y(), kTitleSize, true);
  w.advance(w.line(kTitleSize) + 2);
  for (const std::string& l :
       w.wrap_words("Setup file name : " + info.file_name, kBodySize, w.text_width())) {
    // A name without blanks may still be too wide.
    for (const std::string& piece : w.wrap(l, kBodySize, w.text_width())) {
      w.text(piece, w.left(), w.y(), kBodySize);
      w.advance(w.line(kBodySize));
    }
  }
  w.advance(8);
  if (info.picture_width > 0 && info.picture_height > 0) {
    // Shrinks a picture that is too wide and never enlarges one: at twice the text width the scale
    // is 0.5. The same factor applies to the height, which keeps the proportions.
    const double scale = std::min(1.0, w.text_width() / info.picture_width);
    out.picture = {w.left(), w.y(), info.picture_width * scale, info.picture_height * scale};
    w.advance(out.picture.h + 10);
  }
  for (const ReportSection& s : c.settings) settings_table(w, s);

  // The key map: one block per key cap, one line per level that sends
  // something, the key names under each rendering.
  const double h = w.line(kBodySize);
  const double small_h = w.line(kSmallSize);
  const double sends_w = w.text_width() - kSendsX;
  // On A4 sends_w is about 369, half of which is more than 150, so the key names start 150 to the
  // right of the renderings. The half matters only on narrow paper.
  const double names_dx = std::min(150.0, sends_w / 2);
  // Writes at the cursor and moves it below the rule, so it serves both the start of the table and
  // each page that continues it.
  auto column_heads = [&] {
    const double x = w.left();
    w.text("Location", x + kLocationX, w.y(), kSmallSize, true);
    w.text("Key cap", x + kCapX + 14, w.y(), kSmallSize, true);
    w.text("Level", x + kLevelX, w.y(), kSmallSize, true);
    w.text("Sends", x + kSendsX, w.y(), kSmallSize, true);
    w.text("Keys", x + kSendsX + names_dx, w.y(), kSmallSize, true);
    w.advance(small_h + 1);
    w.rule(w.y());
    w.advance(2);
  };
  section_title(w, "KEY MAP", 3 * h);
  w.text(
      "Levels that send nothing are left out; locations that send nothing at any level are "
      "listed at the end.",
      w.left(), w.y(), kSmallSize, false, Ink::kFaint);
  w.advance(small_h + 4);
  column_heads();
  // Set only now, so that the pages of the settings get no column heads and the first page of the
  // key map keeps its plain title.
  w.on_new_page([&] {
    w.text("KEY MAP (continued)", w.left(), w.y(), kSectionSize, true);
    w.advance(w.line(kSectionSize) + 2);
    column_heads();
  });

  std::vector<int> empty;
  for (const ReportKey& key : c.keys) {
    if (unprogrammed(key)) {
      empty.push_back(key.location);
      continue;
    }
    // A member of a key cap shown already, sending the same, is in its block.
    const int first = key.cap.members[0];
    // The lead key comes earlier in the loop because its location is lower, so its block is
    // already placed. For a dual cap on locations 20 and 21, location 21 is skipped if it sends
    // the same as 20 at every level; if one level differs, it gets a block of its own.
    if (key.cap.size > 1 && first != key.location && first >= 1 && first <= kLocations &&
        first < key.location) {
      const ReportKey& lead = c.keys[static_cast<size_t>(first - 1)];
      if (lead.cap.size == key.cap.size && !unprogrammed(lead) && same_keys(lead, key)) continue;
    }
    // The lines are broken and measured first and placed in a second loop, since the height of the
    // whole block has to be known before room is asked for.
    struct LevelLines {
      int level;
      std::vector<std::string> sends, names;
      bool beside;
    };
    std::vector<LevelLines> levels;
    double block_h = 0;
    for (int v = 0; v < rec::kLevels; ++v) {
      if (key.renderings[v].empty()) continue;
      const std::string sends = legends_to_utf8(key.renderings[v]);
      const std::string names = key_names(img, rec::key_record(v, key.location));
      LevelLines l{v, {}, {}, false};
      // Short ones side by side, in a column of the key names.
      if (w.width(sends, kBodySize, false) + kGap <= names_dx &&
          w.width(names, kSmallSize, false) <= sends_w - names_dx) {
        // On A4 this form takes renderings up to 144 wide, 150 less the gap, and key names up to
        // about 219. The level then costs a single body line.
        l.sends = {sends};
        l.names = {names};
        l.beside = true;
        block_h += h;
      } else {
        // Otherwise the rendering and then the key names use the full width below each other, and
        // the height counts each in its own line size.
        l.sends = w.wrap(sends, kBodySize, sends_w);
        l.names = w.wrap_words(names, kSmallSize, sends_w);
        block_h +=
            static_cast<double>(l.sends.size()) * h + static_cast<double>(l.names.size()) * small_h;
      }
      levels.push_back(std::move(l));
    }
    // The 3 covers the space around the closing rule. Asking once for the block keeps a key's
    // levels from being parted by a page break.
    w.need(block_h + 3);
    const double x = w.left();
    w.text(location_text(key.location), x + kLocationX, w.y(), kBodySize, true);
    std::string cap = cap_word(key.cap.size);
    for (int i = 0; i < key.cap.size; ++i) cap += " " + location_text(key.cap.members[i]);
    w.text(cap, x + kCapX, w.y(), kBodySize);
    for (const LevelLines& l : levels) {
      w.text(kLevelNames[l.level], x + kLevelX, w.y(), kBodySize);
      if (l.beside) {
        w.text(l.sends[0], x + kSendsX, w.y(), kBodySize);
        // Moved down by half the difference of the line heights, which centres the smaller names
        // on the rendering beside them: with lines of 10.2 and 9 that is 0.6.
        w.text(l.names[0], x + kSendsX + names_dx, w.y() + (h - small_h) / 2, kSmallSize, false,
               Ink::kFaint);
        w.advance(h);
        continue;
      }
      for (const std::string& s : l.sends) {
        w.text(s, x + kSendsX, w.y(), kBodySize);
        w.advance(h);
      }
      for (const std::string& s : l.names) {
        w.text(s, x + kSendsX, w.y(), kSmallSize, false, Ink::kFaint);
        w.advance(small_h);
      }
    }
    w.advance(1.5);
    w.rule(w.y());
    w.advance(1.5);
  }
  // A page started for the closing list must not carry the key map's column heads.
  w.on_new_page(nullptr);
  if (!empty.empty()) {
    const std::string label = "Send nothing at any level: ";
    // Measured in bold because the label is set in bold. The list is wrapped to the width that
    // remains, so its later lines start below the first one and not below the label.
    const double label_w = w.width(label, kBodySize, true);
    const std::vector<std::string> lines =
        w.wrap(location_ranges(empty), kBodySize, w.text_width() - label_w);
    w.need(h * static_cast<double>(lines.size()) + 4);
    w.advance(4);
    w.text(label, w.left(), w.y(), kBodySize, true);
    for (const std::string& l : lines) {
      w.text(l, w.left() + label_w, w.y(), kBodySize);
      w.advance(h);
    }
  }

  // Every page's header and number, now that the number of pages is known.
  const std::string country = "Country type: " + c.country_name;
  const int pages = static_cast<int>(out.pages.size());
  for (int p = 0; p < pages; ++p) {
    ReportPage& page = out.pages[static_cast<size_t>(p)];
    std::vector<PlacedText> texts;
    // Builds the items itself, because Writer::text writes only to the last page and this loop
    // visits all of them.
    auto at = [&](const std::string& t, double x, double y, bool bold) {
      PlacedText pt;
      pt.text = t;
      pt.size = kHeadSize;
      pt.bold = bold;
      pt.width = bold ? m.bold_width(t, kHeadSize) : m.width(t, kHeadSize);
      pt.height = head_h;
      pt.x = x;
      pt.y = y;
      texts.push_back(std::move(pt));
    };
    const double right = out.width - kMargin;
    std::string facts = country;
    if (!info.date.empty()) facts += "    " + info.date;
    const double facts_w = m.width(facts, kHeadSize);
    // The facts at the right keep their full width; the file name gets the rest less a gap of 12
    // and is shortened to fit.
    at(shorten_text(info.file_name, kHeadSize, right - kMargin - facts_w - 12, m), kMargin, kMargin,
       false);
    at(facts, right - facts_w, kMargin, false);
    page.rules.push_back({{kMargin, kMargin + head_h + 3}, {right, kMargin + head_h + 3}});
    const std::string number = "Page " + std::to_string(p + 1) + " of " + std::to_string(pages);
    at(number, right - m.width(number, kHeadSize), out.height - kMargin - head_h, false);
    // Put before the body's texts, so the header and the page number come first in the page's
    // order.
    page.texts.insert(page.texts.begin(), texts.begin(), texts.end());
  }
  return out;
}

}  // namespace tool
