// The drawing module: pictures, legend sheets and the printed report drawn
// with cairo (SVG, PDF and PNG from the same calls), their texts set by
// Pango. Built as a shared module that setup161-tool loads only when it
// draws (tool/drawing_module.h); it uses nothing of the tool but the types
// in the headers.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "tool/drawing_module.h"
#include "version.h"

namespace tool {
namespace {

constexpr double kRefSize = 100;  // texts are measured at this size and scaled
// A sheet 210 mm wide becomes 210 * 72 / 25.4, about 595.3 points.
constexpr double kPointsPerMm = 72 / 25.4;

constexpr Rgb kOutline = {0.2, 0.2, 0.2};
constexpr Rgb kFaintInk = {0.33, 0.33, 0.33};
constexpr Rgb kPlate = {0.89, 0.89, 0.89};
constexpr Rgb kCase = {0.97, 0.97, 0.97};
constexpr Rgb kCaseEdge = {0.6, 0.6, 0.6};

void set_colour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Used for drawing and for measuring alike, so that a measured width holds for the drawn text.
// Without hinting, widths grow in proportion to the size, which the scaling from kRefSize relies
// on. The caller destroys the result.
cairo_font_options_t* unhinted_options() {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  return o;
}

// The size is absolute, in the units of the canvas and not in points that a resolution would
// convert: size 10 is passed as 10 * PANGO_SCALE. The caller frees the result.
PangoFontDescription* font(double size, bool bold) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, kFontFamily);
  pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
  return d;
}

// Cairo's write callback, called with one piece of the file after another; `closure` is the string
// that collects them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// One drawing: a cairo context over the surface of its kind, the texts set
// by Pango in the same units as the shapes.
class Canvas {
 public:
  // Width and height are in drawing units, and `unit` says how many points one of them is: 1 for
  // pictures and reports, kPointsPerMm for legend sheets.
  Canvas(ImageKind kind, double width, double height, double unit) : kind_(kind) {
    const double w = width * unit, h = height * unit;
    switch (kind) {
      case ImageKind::kSvg:
        surface_ = cairo_svg_surface_create_for_stream(append_bytes, &bytes_, w, h);
        break;
      case ImageKind::kPdf:
        surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, w, h);
        break;
      case ImageKind::kPng:
        // Rounded up, so that a fraction of a pixel at the right or bottom edge still gets a whole
        // one.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                              static_cast<int>(std::ceil(w * kPngScale)),
                                              static_cast<int>(std::ceil(h * kPngScale)));
        break;
    }
    cr_ = cairo_create(surface_);
    if (kind == ImageKind::kPng) cairo_scale(cr_, kPngScale, kPngScale);
    cairo_scale(cr_, unit, unit);
    cairo_font_options_t* o = unhinted_options();
    cairo_set_font_options(cr_, o);
    // The new context takes over the transformation of cr_, so both scalings have to be set before
    // this.
    pango_ = pango_cairo_create_context(cr_);
    pango_cairo_context_set_font_options(pango_, o);
    // Glyphs where the font puts them: rounding to whole units would space
    // out the letters of a sheet drawn in millimetres.
    pango_context_set_round_glyph_positions(pango_, FALSE);
    cairo_font_options_destroy(o);
    layout_ = pango_layout_new(pango_);
  }
  ~Canvas() {
    g_object_unref(layout_);
    g_object_unref(pango_);
    // Null after finish(), which has already destroyed it. The surface goes in this destructor's
    // body, while bytes_ still exists, because destroying an unfinished surface can still write
    // into it.
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
  }
  // The surface holds the address of bytes_, so a copy would write into the string of the other
  // object.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  cairo_surface_t* surface() { return surface_; }

  // White under everything, to the last pixel of a PNG.
  void page_background() {
    set_colour(cr_, {1, 1, 1});
    cairo_paint(cr_);
  }

  // Sets one text with its top left corner, not its baseline, at (t.x, t.y). The layout is shared
  // by all texts, so font and text are set anew on each call.
  void text(const PlacedText& t) {
    if (t.text.empty()) return;
    PangoFontDescription* d = font(t.size, t.bold);
    pango_layout_set_font_description(layout_, d);
    // The layout keeps its own copy of the description.
    pango_font_description_free(d);
    pango_layout_set_text(layout_, t.text.data(), static_cast<int>(t.text.size()));
    set_colour(cr_, t.ink == Ink::kFaint ? kFaintInk : Rgb{0, 0, 0});
    cairo_move_to(cr_, t.x, t.y);
    pango_cairo_show_layout(cr_, layout_);
  }

  // The file's bytes; the drawing ends here.
  std::string finish() {
    // The order matters: the context lets go of the surface first, a PNG is encoded while its
    // pixels can still be read, and only finishing the surface makes SVG and PDF write out their
    // remaining bytes. Nothing may be drawn on this canvas afterwards.
    cairo_destroy(cr_);
    cr_ = nullptr;
    if (kind_ == ImageKind::kPng) {
      cairo_surface_flush(surface_);
      cairo_surface_write_to_png_stream(surface_, append_bytes, &bytes_);
    }
    cairo_surface_finish(surface_);
    return std::move(bytes_);
  }

 private:
  ImageKind kind_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoContext* pango_ = nullptr;
  PangoLayout* layout_ = nullptr;
};

// A polygon of right angles with its corners rounded by `radius`.
void rounded_path(cairo_t* cr, const std::vector<Point>& pts, double radius) {
  // Each corner is a straight line to a point just before it, then a curve to a point just after
  // it with both control points on the corner itself. Adding n before subtracting 1 keeps the
  // unsigned index from wrapping at i = 0.
  const size_t n = pts.size();
  cairo_new_path(cr);
  for (size_t i = 0; i < n; ++i) {
    const Point& a = pts[(i + n - 1) % n];
    const Point& p = pts[i];
    const Point& b = pts[(i + 1) % n];
    auto toward = [&](const Point& q) {
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double len = std::hypot(dx, dy);
      // At most half the edge, so that the curves at its two ends meet and do not overlap: an edge
      // of 3 with radius 2.5 gives 1.5. Neighbouring points must differ, as the length is a
      // divisor below.
      const double r = std::min(radius, len / 2);
      return Point{p.x + dx / len * r, p.y + dy / len * r};
    };
    const Point in = toward(a), out = toward(b);
    if (i == 0) {
      cairo_move_to(cr, in.x, in.y);
    } else {
      cairo_line_to(cr, in.x, in.y);
    }
    cairo_curve_to(cr, p.x, p.y, p.x, p.y, out.x, out.y);
  }
  cairo_close_path(cr);
}

// The current path in the colour of `fill` with its outline, dashed for a
// key cap programmed at another level only.
void fill_and_outline(cairo_t* cr, Fill fill) {
  set_colour(cr, fill_colour(fill));
  // Keeps the path, which the stroke below needs again.
  cairo_fill_preserve(cr);
  set_colour(cr, kOutline);
  cairo_set_line_width(cr, 0.8);
  if (fill == Fill::kOtherLevel) {
    const double dash[2] = {2.0, 1.5};
    cairo_set_dash(cr, dash, 2, 0);
  }
  cairo_stroke(cr);
  // The dash is part of the context's state and would carry over to the next outline.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The outline needs at least one point: the bounding box starts from the first and grows over the
// others.
void draw_cap(Canvas& c, const PictureCap& cap) {
  cairo_t* cr = c.cr();
  double x0 = cap.outline[0].x, y0 = cap.outline[0].y, x1 = x0, y1 = y0;
  for (const Point& p : cap.outline) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  cairo_save(cr);
  // One group per key cap, clipped to it: an element of its own in SVG.
  cairo_rectangle(cr, x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
  // The clip is one unit wider than the cap on each side, because half of the 0.8 wide outline,
  // 0.4, lies outside the path.
  cairo_clip(cr);
  cairo_push_group(cr);
  rounded_path(cr, cap.outline, 2.5);
  fill_and_outline(cr, cap.fill);
  for (const auto& t : cap.face.texts) c.text(t);
  // The finished group becomes the source and is painted once; the restore then removes the clip
  // and brings back the earlier source.
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

void rounded_box(cairo_t* cr, const Box& b, double radius) {
  rounded_path(cr, {{b.x, b.y}, {b.right(), b.y}, {b.right(), b.bottom()}, {b.x, b.bottom()}},
               radius);
}

// Painted from back to front: the case, the plates under the key blocks, the caps, then swatches
// and texts. Another order would cover what was drawn before.
void paint_picture(Canvas& c, const KeyPicture& pic) {
  cairo_t* cr = c.cr();
  rounded_box(cr, pic.keyboard, 8);
  set_colour(cr, kCase);
  cairo_fill_preserve(cr);
  set_colour(cr, kCaseEdge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  set_colour(cr, kPlate);
  for (const Box& b : pic.blocks) {
    rounded_box(cr, b.inset(-3), 4);
    cairo_fill(cr);
  }
  for (const auto& cap : pic.caps) draw_cap(c, cap);

  for (const auto& s : pic.swatches) {
    rounded_box(cr, s.box, 1.5);
    fill_and_outline(cr, s.fill);
  }
  for (const auto& t : pic.texts) c.text(t);
}

// Measures texts without a drawing surface, with the same font and options as Canvas. Everything
// is measured once at kRefSize and scaled to the size asked for. The const methods still change
// the shared layout and the caches, so one object must not be used by two threads at once.
class PangoFontMeasure : public FontMeasure {
 public:
  PangoFontMeasure() {
    map_ = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map_), 72);
    context_ = pango_font_map_create_context(map_);
    cairo_font_options_t* o = unhinted_options();
    pango_cairo_context_set_font_options(context_, o);
    pango_context_set_round_glyph_positions(context_, FALSE);
    cairo_font_options_destroy(o);
    layout_ = pango_layout_new(context_);
    regular_ = font(kRefSize, false);
    bold_ = font(kRefSize, true);
    pango_layout_set_font_description(layout_, regular_);
    // Line height and baseline come from this regular sample and serve for bold text too.
    pango_layout_set_text(layout_, "Ag", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    line_ = static_cast<double>(logical.height) / PANGO_SCALE;
    baseline_ = static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
  }
  ~PangoFontMeasure() override {
    pango_font_description_free(regular_);
    pango_font_description_free(bold_);
    g_object_unref(layout_);
    g_object_unref(context_);
    g_object_unref(map_);
  }
  PangoFontMeasure(const PangoFontMeasure&) = delete;
  PangoFontMeasure& operator=(const PangoFontMeasure&) = delete;

  // A text 250 wide at size 100 is 250 * 8 / 100 = 20 wide at size 8.
  double width(std::string_view utf8, double size) const override {
    return measure(std::string(utf8), false) * size / kRefSize;
  }
  double bold_width(std::string_view utf8, double size) const override {
    return measure(std::string(utf8), true) * size / kRefSize;
  }
  double line_height(double size) const override { return line_ * size / kRefSize; }
  double baseline(double size) const override { return baseline_ * size / kRefSize; }

  // Loads the font and asks what it is, since Pango may substitute another family for the one
  // requested. Empty when no font can be loaded.
  std::string family() const override {
    PangoFontDescription* d = font(kRefSize, false);
    PangoFont* f = pango_font_map_load_font(map_, context_, d);
    pango_font_description_free(d);
    if (f == nullptr) return {};
    PangoFontDescription* got = pango_font_describe(f);
    const char* name = pango_font_description_get_family(got);
    std::string out = name != nullptr ? name : "";
    pango_font_description_free(got);
    g_object_unref(f);
    return out;
  }

 private:
  // The text alone is the key: the size is fixed at kRefSize, and bold widths have a map of their
  // own.
  double measure(const std::string& text, bool in_bold) const {
    auto& cache = in_bold ? bold_widths_ : widths_;
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    // Set on each miss, because the previous measurement may have left the other weight in the
    // layout.
    pango_layout_set_font_description(layout_, in_bold ? bold_ : regular_);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return cache.emplace(text, static_cast<double>(logical.width) / PANGO_SCALE).first->second;
  }

  PangoFontMap* map_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  double line_ = 0;      // the line height at kRefSize
  double baseline_ = 0;  // from the top of the line at kRefSize
  PangoFontDescription* regular_ = nullptr;
  PangoFontDescription* bold_ = nullptr;
  mutable std::unordered_map<std::string, double> widths_, bold_widths_;
};

// Holds no state: each call draws on a Canvas of its own and returns the bytes of the whole file.
class CairoDrawing : public DrawingModule {
 public:
  std::unique_ptr<FontMeasure> new_measure() const override {
    return std::make_unique<PangoFontMeasure>();
  }

  std::string picture(const KeyPicture& pic, ImageKind kind) const override {
    Canvas c(kind, pic.width, pic.height, 1);
    c.page_background();
    paint_picture(c, pic);
    // Only a PDF surface takes this metadata; on another kind the call would put the surface into
    // an error state. The first text of the picture serves as the title.
    if (kind == ImageKind::kPdf) {
      cairo_pdf_surface_set_metadata(c.surface(), CAIRO_PDF_METADATA_TITLE,
                                     pic.texts.empty() ? "" : pic.texts[0].text.c_str());
    }
    return c.finish();
  }

  std::string legends(const LegendSheet& sheet, const std::string& title) const override {
    Canvas c(ImageKind::kPdf, sheet.width, sheet.height, kPointsPerMm);
    cairo_t* cr = c.cr();
    cairo_pdf_surface_set_metadata(c.surface(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    for (int page = 0; page < sheet.pages; ++page) {
      // Set again for each page, since the texts of the page before leave their own ink as the
      // source.
      set_colour(cr, {0, 0, 0});
      cairo_set_line_width(cr, 0.1);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      for (const auto& m : sheet.marks) {
        if (m.page != page) continue;
        cairo_move_to(cr, m.from.x, m.from.y);
        cairo_line_to(cr, m.to.x, m.to.y);
      }
      // Draws all marks of the page as one path. Square caps lengthen each mark by half the line
      // width, 0.05 mm, at both ends.
      cairo_stroke(cr);
      for (const auto& l : sheet.labels) {
        if (l.page != page) continue;
        for (const auto& t : l.face.texts) c.text(t);
      }
      // page_texts must have an entry for each page, even an empty one.
      for (const auto& t : sheet.page_texts[static_cast<size_t>(page)]) c.text(t);
      cairo_show_page(cr);
    }
    return c.finish();
  }

  std::string report(const ReportLayout& layout, const std::string& title,
                     const KeyPicture* picture) const override {
    Canvas c(ImageKind::kPdf, layout.width, layout.height, 1);
    cairo_t* cr = c.cr();
    cairo_pdf_surface_set_metadata(c.surface(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    for (size_t p = 0; p < layout.pages.size(); ++p) {
      const ReportPage& page = layout.pages[p];
      // The picture goes on the first page only, and only when there is one and the layout gives
      // it room.
      if (p == 0 && picture != nullptr && layout.picture.w > 0 && picture->width > 0) {
        cairo_save(cr);
        cairo_translate(cr, layout.picture.x, layout.picture.y);
        // Fits the picture to its box: one 800 wide in a box 400 wide is drawn at half size, texts
        // and line widths included. The restore below brings back the page's own units for the
        // rules and texts.
        cairo_scale(cr, layout.picture.w / picture->width, layout.picture.h / picture->height);
        paint_picture(c, *picture);
        cairo_restore(cr);
      }
      set_colour(cr, kCaseEdge);
      cairo_set_line_width(cr, 0.4);
      for (const RuleLine& r : page.rules) {
        cairo_move_to(cr, r.from.x, r.from.y);
        cairo_line_to(cr, r.to.x, r.to.y);
      }
      cairo_stroke(cr);
      for (const auto& t : page.texts) c.text(t);
      cairo_show_page(cr);
    }
    return c.finish();
  }
};

}  // namespace
}  // namespace tool

// The module's entry point: C linkage and default visibility keep its name plain and visible to a
// lookup at run time. The caller gets a pointer to a static object, which it must not delete and
// can use only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const tool::DrawingModule*
setup161_drawing_module(const char* version, size_t layouts) {
  static const tool::CairoDrawing module;
  // C++ types cross this boundary, so both sides must have been built with the same definitions. A
  // different version or layout value gives null, before any of these types is passed.
  if (std::strcmp(version, kSetup161Version) != 0 || layouts != tool::kDrawingLayouts) {
    return nullptr;
  }
  return &module;
}
