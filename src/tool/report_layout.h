// The setup report laid out for paper: the content of the text report
// (shell/report.h) in pages with a header and page numbers, the settings as
// small tables and the key map as a table of key caps, empty levels and
// unprogrammed locations compacted. Decided here without a drawing library;
// picture_draw.h draws it.
#pragma once
#include <string>
#include <vector>

#include "image/setup_image.h"
#include "shell/report.h"
#include "tool/legends_layout.h"
#include "tool/picture_layout.h"
#include "tool/picture_text.h"

namespace tool {

struct ReportPageInfo {
  std::string file_name;  // UTF-8, as the header shows it
  std::string date;       // the file's date, "" when unknown
  const Paper* paper = nullptr;
  // The keyboard's picture on the first page, scaled to the width of the
  // text; none when zero.
  double picture_width = 0, picture_height = 0;
};

struct RuleLine {
  Point from, to;
};

struct ReportPage {
  std::vector<PlacedText> texts;
  std::vector<RuleLine> rules;
};

struct ReportLayout {
  double width = 0, height = 0;  // of a page, in points
  Box area;                      // inside the margins: every text stays in it
  Box picture;                   // on the first page; w 0 for none
  std::vector<ReportPage> pages;
};

ReportLayout layout_report(const ReportContent& c, const SetupImage& img,
                           const ReportPageInfo& info, const TextMeasure& m);

// A report row's label and value as the tables show them: the label
// without its padding and colon, the value without the blanks around it.
std::string row_label(const ReportRow& row);
std::string row_value(const ReportRow& row);

// Locations as ranges of the editor's hex numbers: "01-0F, 12, 14-16".
std::string location_ranges(const std::vector<int>& locations);

}  // namespace tool
