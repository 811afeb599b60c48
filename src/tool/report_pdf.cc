/*
 * Turns a setup image into a PDF: the optional keyboard picture is laid out first, because the
 * page layout needs its size, then both are drawn.
 */
#include "tool/report_pdf.h"

#include "shell/report.h"
#include "tool/picture_draw.h"
#include "tool/report_layout.h"

namespace tool {

std::string report_pdf(const SetupImage& img, const ReportPdfOptions& o, int* pages) {
  const PangoMeasure m;
  ReportPageInfo info;
  info.file_name = o.name;
  info.date = o.date;
  info.paper = o.paper != nullptr ? o.paper : paper_named("a4");
  KeyPicture pic;
  if (o.picture) {
    pic = layout_picture(img, {o.name, o.date, 0}, m);
    info.picture_width = pic.width;
    info.picture_height = pic.height;
  }
  const ReportLayout layout = layout_report(report_content(img, o.name), img, info, m);
  if (pages != nullptr) *pages = static_cast<int>(layout.pages.size());
  // Without o.picture, pic is still empty, so a null pointer goes on instead.
  return draw_report(layout, o.name, o.picture ? &pic : nullptr);
}

}  // namespace tool
