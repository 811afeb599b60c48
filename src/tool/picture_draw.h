// Drawing pictures and legend sheets with cairo (SVG, PDF and PNG from the
// same calls) and their texts with Pango, in DejaVu Sans. The drawing
// itself is in the drawing module (tool/drawing_module.h), loaded the first
// time something here needs it.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tool/drawing_module.h"
#include "tool/legends_layout.h"
#include "tool/picture_layout.h"
#include "tool/picture_text.h"
#include "tool/report_layout.h"

namespace tool {

// The drawing module is missing or cannot be loaded: what() says why. The
// program reports it as a failure of the command (status 2).
class DrawingUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The loaded module; throws DrawingUnavailable.
const DrawingModule& drawing_module();

// The kind a file name's ending asks for: .svg, .pdf or .png, in any case.
bool image_kind_of(const std::string& path, ImageKind& kind);

// Texts as Pango sets them in kFontFamily, without hinting, so that a
// text's width grows with its size. Throws DrawingUnavailable.
class PangoMeasure : public TextMeasure {
 public:
  PangoMeasure();
  ~PangoMeasure() override;
  PangoMeasure(const PangoMeasure&) = delete;
  PangoMeasure& operator=(const PangoMeasure&) = delete;

  double width(std::string_view utf8, double size) const override;
  double bold_width(std::string_view utf8, double size) const override;
  double line_height(double size) const override;
  // From the top of a line box to the baseline of its text.
  double baseline(double size) const;
  // The family fontconfig gives for kFontFamily: itself when it is installed.
  std::string family() const;

 private:
  std::unique_ptr<FontMeasure> impl_;
};

// The colour a key cap of that fill is drawn in, "#rrggbb".
std::string fill_hex(Fill f);

// The picture as the bytes of an SVG, PDF or PNG file. Every key cap is one
// group; in SVG the element that places it has the id "key-LL" of its first
// location and the class "key".
std::string draw_picture(const KeyPicture& pic, ImageKind kind);

// The legend sheet as the bytes of a PDF file of sheet.pages pages.
std::string draw_legends(const LegendSheet& sheet, const std::string& title);

// The paged report as the bytes of a PDF file, the keyboard's picture (if
// given) in layout.picture on the first page.
std::string draw_report(const ReportLayout& layout, const std::string& title,
                        const KeyPicture* picture);

}  // namespace tool
