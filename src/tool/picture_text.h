// Setting texts into the boxes of a picture or a legend sheet: the largest
// size at which a text fits a box, broken into lines between legends, and
// shortened with an ellipsis when even the smallest size is too large. The
// widths come from a TextMeasure: Pango when drawing, a fixed advance in
// tests, so that what goes where is decided without a drawing library.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tool {

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The advance of `utf8` set on one line at font size `size`.
  virtual double width(std::string_view utf8, double size) const = 0;
  // The same in the bold face.
  virtual double bold_width(std::string_view utf8, double size) const { return width(utf8, size); }
  // The height of one line at `size` (lines are set this far apart).
  virtual double line_height(double size) const = 0;
};

// One character cell (an advance of 0.6 of the size, lines 1.2 apart): the
// measure of tests.
class FixedMeasure : public TextMeasure {
 public:
  double width(std::string_view utf8, double size) const override;
  double line_height(double size) const override { return 1.2 * size; }
};

inline constexpr const char* kEllipsis = "\u2026";

struct FitLimits {
  double min_size;
  double max_size;
  int max_lines;
};

struct FittedText {
  double size = 0;
  std::vector<std::string> lines;
  bool shortened = false;  // the last line ends in an ellipsis
};

// The places where a line may break: legend names ("<Home>") and hex groups
// stay whole, an opening brace keeps to what follows and a closing brace or a
// blank to what precedes. The pieces put together are the text.
std::vector<std::string> text_pieces(std::string_view text);

// The largest size up to max_size at which `text` fits a box of box_w by
// box_h in at most max_lines lines (the fewest lines for that size); at
// min_size, shortened when it does not fit even then. An empty text gives
// no lines.
FittedText fit_text(std::string_view text, double box_w, double box_h, const FitLimits& limits,
                    const TextMeasure& m);

// `text` in lines of at most `width` at `size`, broken as fit_text breaks
// it; a piece wider than `width` has a line of its own.
std::vector<std::string> wrap_text(std::string_view text, double size, double width,
                                   const TextMeasure& m);

// The longest beginning of `text` that, followed by the ellipsis, fits
// `width` at `size`; `text` itself when it fits.
std::string shorten_text(std::string_view text, double size, double width, const TextMeasure& m);

// The number of characters (code points) of UTF-8 text.
size_t char_count(std::string_view utf8);

}  // namespace tool
