// What the drawing module offers the tool: cairo and Pango behind a few
// calls in a shared module of their own (lib/setup161/drawing.so, made from
// src/drawing/), which only the commands that draw load. The other commands
// start without the forty libraries cairo and Pango bring.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "tool/legends_layout.h"
#include "tool/picture_layout.h"
#include "tool/picture_text.h"
#include "tool/report_layout.h"

namespace tool {

enum class ImageKind { kSvg, kPdf, kPng };

inline constexpr const char* kFontFamily = "DejaVu Sans";
inline constexpr double kPngScale = 2;  // pixels per point

struct Rgb {
  double r, g, b;
};

// The editor's colours of programmed key caps (green single, red dual, cyan
// quad) made pale enough for black text, and in grey when printed in black
// and white; unprogrammed key caps are white.
inline Rgb fill_colour(Fill f) {
  switch (f) {
    case Fill::kSingle:
      return {0.75, 0.90, 0.71};
    case Fill::kDual:
      return {0.96, 0.74, 0.71};
    case Fill::kQuad:
      return {0.70, 0.89, 0.93};
    case Fill::kEmpty:
    case Fill::kOtherLevel:
      break;
  }
  return {1, 1, 1};
}

// Texts as Pango sets them in kFontFamily.
class FontMeasure : public TextMeasure {
 public:
  // From the top of a line box to the baseline of its text.
  virtual double baseline(double size) const = 0;
  // The family fontconfig gives for kFontFamily.
  virtual std::string family() const = 0;
};

// The module's drawing calls; it lives as long as the program.
class DrawingModule {
 public:
  virtual ~DrawingModule() = default;
  virtual std::unique_ptr<FontMeasure> new_measure() const = 0;
  // The picture's bytes in that kind, its key caps as groups in their order.
  virtual std::string picture(const KeyPicture& pic, ImageKind kind) const = 0;
  virtual std::string legends(const LegendSheet& sheet, const std::string& title) const = 0;
  virtual std::string report(const ReportLayout& layout, const std::string& title,
                             const KeyPicture* picture) const = 0;
};

// The module's one symbol: its DrawingModule, or null when it was built for
// another tool (another version, or other layouts of the types above).
inline constexpr const char* kDrawingEntry = "setup161_drawing_module";
using DrawingEntry = const DrawingModule* (*)(const char* version, size_t layouts);

// What both sides must agree on besides the version: the sizes of the types
// that cross.
inline constexpr size_t kDrawingLayouts =
    sizeof(KeyPicture) + sizeof(PictureCap) + sizeof(PlacedText) + sizeof(LegendSheet) +
    sizeof(LegendLabel) + sizeof(ReportLayout) + sizeof(ReportPage) + sizeof(std::string);

}  // namespace tool
