/*
 * Checks the text helpers of the report layout and the readers that find a paper size in what the
 * system says. The paper table holds the function to call beside its input and expected result, so
 * one loop covers queue options, the papersize file and locale names.
 */
#include "tool/report_layout.h"

#include <gtest/gtest.h>

#include "tool/paper_size.h"

namespace tool {
namespace {

TEST(ReportLayout, LocationRanges) {
  // Two neighbours stay separate entries (11, 12), three or more become a range (01-03).
  // Neighbours are told by value, so 9F, A0, A1 join across the change of hex digit.
  const struct {
    std::vector<int> locations;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{5}, "05"},
      {{1, 2}, "01, 02"},
      {{1, 2, 3, 0x0F, 0x11, 0x12, 0xA1}, "01-03, 0F, 11, 12, A1"},
      {{0x9F, 0xA0, 0xA1}, "9F-A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(location_ranges(c.locations), c.text);
}

TEST(ReportLayout, RowLabelsAndValuesWithoutTheirPadding) {
  EXPECT_EQ(row_label({"Delay time      :", " 25 ms"}), "Delay time");
  EXPECT_EQ(row_value({"Delay time      :", " 25 ms"}), "25 ms");
  EXPECT_EQ(row_label({"Track(s) sequence format:", " 1-2-3 "}), "Track(s) sequence format");
  EXPECT_EQ(row_value({"Header :", ""}), "");
}

TEST(PaperSize, FromWhatTheSystemSays) {
  // The cases compare addresses, so paper_named and the readers must return the same Paper object
  // for a size. In queue options the starred choice decides; no star, or a starred Legal, gives
  // nullptr.
  const Paper* a4 = paper_named("a4");
  const Paper* letter = paper_named("letter");
  const struct {
    const Paper* (*read)(std::string_view);
    const char* text;
    const Paper* paper;
  } cases[] = {
      {paper_of_queue_options, "PageSize/Media Size: Letter *A4 Legal\nResolution/Res: *300dpi\n",
       a4},
      {paper_of_queue_options, "Resolution/Res: *300dpi\nPageSize/Media Size: *Letter A4\n",
       letter},
      {paper_of_queue_options, "media/Media: na_letter_8.5x11in *iso_a4_210x297mm\n", a4},
      {paper_of_queue_options, "media/Media: *na_letter_8.5x11in\n", letter},
      {paper_of_queue_options, "PageSize/Media Size: *Legal A4\n", nullptr},
      {paper_of_queue_options, "PageSize/Media Size: A4 Letter\n", nullptr},
      {paper_of_queue_options, "", nullptr},
      {paper_of_papersize_file, "# the system's paper\n\nletter\n", letter},
      {paper_of_papersize_file, "  A4  # comment\n", a4},
      {paper_of_papersize_file, "legal\n", nullptr},
      {paper_of_locale_name, "en_US.UTF-8", letter},
      {paper_of_locale_name, "fr_CA", letter},
      {paper_of_locale_name, "de_DE.UTF-8@euro", a4},
      {paper_of_locale_name, "en_GB", a4},
      {paper_of_locale_name, "C.UTF-8", nullptr},
      {paper_of_locale_name, "POSIX", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.paper) << c.text;
}

}  // namespace
}  // namespace tool
