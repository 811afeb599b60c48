// The printed setup report: a paged PDF of what the text report says.
#pragma once
#include <string>

#include "image/setup_image.h"
#include "tool/legends_layout.h"

namespace tool {

struct ReportPdfOptions {
  std::string name;              // the setup file (UTF-8), for the header and the PDF's title
  std::string date;              // the file's date, "" when unknown
  const Paper* paper = nullptr;  // nullptr: A4
  bool picture = false;          // the keyboard's picture on the first page
};

// The PDF's bytes; `pages` (if given) receives the number of pages.
std::string report_pdf(const SetupImage& img, const ReportPdfOptions& o, int* pages = nullptr);

}  // namespace tool
