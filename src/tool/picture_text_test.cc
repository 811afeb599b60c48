#include "tool/picture_text.h"

#include <gtest/gtest.h>

namespace tool {
namespace {

// Adds no separator: pieces give back the exact text, whereas fitted lines lack the blanks trimmed
// at their ends.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

std::string without_blanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

TEST(PictureText, PiecesKeepNamesBracesAndCharactersWhole) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"asd", {"a", "s", "d"}},
      {"{<SHFT><Home>A}", {"{<SHFT>", "<Home>", "A}"}},
      {"<BkSp><SP>", {"<BkSp>", "<SP>"}},
      {"{<CTRL>z}{<ALT><F1>}", {"{<CTRL>", "z}", "{<ALT>", "<F1>}"}},
      {"(hex)16 1e ", {"(hex)16 ", "1e "}},
      {"\u00fc\u00a3\u00a7", {"\u00fc", "\u00a3", "\u00a7"}},
      {"<Entr\u00e9>x", {"<Entr\u00e9>", "x"}},
      {"<7 Hm>", {"<7 Hm>"}},
      {"a<Einfg", {"a", "<Einfg"}},
      {"}{", {"}", "{"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_pieces(c.text), c.pieces) << c.text;
    // Nothing may be lost or added, even for unpaired marks: a name without its closing bracket
    // runs to the end, and a last opening brace becomes a piece of its own.
    EXPECT_EQ(joined(text_pieces(c.text)), c.text);
  }
}

TEST(PictureText, FitsTheLargestSizeAndNeverLeavesTheBox) {
  const FixedMeasure m;
  const FitLimits limits{4, 12, 3};
  // "<BkSp><SP>" shows the choice of lines. In 30 by 40 one line of 10 characters allows size 5,
  // but two lines, the wider of 6 characters, allow 8.3. In 80 by 14 one line reaches 11.7, while
  // two would be held to 5.8 by the height.
  const struct {
    std::string text;
    double w, h;
    size_t lines;  // 0: any
    bool shortened;
  } cases[] = {
      {"a", 30, 30, 1, false},           // capped at the largest size
      {"<BkSp><SP>", 30, 40, 2, false},  // two lines make it larger
      {"<BkSp><SP>", 80, 14, 1, false},  // one line where the box is low
      {"{<SHFT><Home>A}", 24, 30, 0, false},
      {"(hex)16 1e 2f 30 ", 20, 30, 0, false},
      {std::string(60, 'x'), 20, 10, 0, true},  // too long even at the smallest size
      {"<Einfg><Einfg><Einfg><Einfg><Einfg><Einfg><Einfg>", 12, 8, 1, true},
      {"\u00e4\u00f6\u00fc\u00df", 10, 10, 0, false},
  };
  for (const auto& c : cases) {
    const FittedText f = fit_text(c.text, c.w, c.h, limits, m);
    ASSERT_FALSE(f.lines.empty()) << c.text;
    EXPECT_EQ(f.shortened, c.shortened) << c.text;
    if (c.lines != 0) {
      EXPECT_EQ(f.lines.size(), c.lines) << c.text;
    }
    EXPECT_GE(f.size, limits.min_size) << c.text;
    EXPECT_LE(f.size, limits.max_size) << c.text;
    for (const auto& l : f.lines) EXPECT_LE(m.width(l, f.size), c.w + 1e-9) << c.text << ": " << l;
    // A single line is exempt because fit_text keeps one line at min_size even in a box lower than
    // that line.
    if (f.lines.size() > 1) {
      EXPECT_LE(m.line_height(f.size) * static_cast<double>(f.lines.size()), c.h + 1e-9) << c.text;
    }
    if (c.shortened) {
      // The ellipsis takes three bytes in UTF-8.
      EXPECT_EQ(f.lines.back().substr(f.lines.back().size() - 3), kEllipsis) << c.text;
    } else {
      EXPECT_EQ(without_blanks(joined(f.lines)), without_blanks(c.text)) << c.text;
      // Not a step smaller than it has to be.
      const FittedText larger = fit_text(c.text, c.w * 1.05, c.h * 1.05, limits, m);
      // Both limits grow with the box, so 5 % more room must give a larger size unless max_size
      // already holds it.
      if (f.size < limits.max_size) {
        EXPECT_GT(larger.size, f.size) << c.text;
      }
    }
  }
  EXPECT_TRUE(fit_text("", 10, 10, limits, m).lines.empty());
  EXPECT_TRUE(fit_text("   ", 10, 10, limits, m).lines.empty());
}

TEST(PictureText, BreaksIntoLinesOfEvenWidth) {
  const FixedMeasure m;
  const FittedText f = fit_text("<BkSp><BkSp><SP>a", 28, 100, {4, 20, 2}, m);
  // The pieces have 6, 6, 4 and 1 characters. Filling the first line first would give 12 and 5,
  // and 12 characters in 28 points need size 3.9, below the minimum. Breaking after the first
  // piece gives 6 and 11, which fits at 4.2.
  EXPECT_EQ(f.lines, (std::vector<std::string>{"<BkSp>", "<BkSp><SP>a"}));
}

TEST(PictureText, ShortensAtCharactersNotBytes) {
  const FixedMeasure m;
  // Room for three characters and the ellipsis at size 10 (6 each).
  EXPECT_EQ(shorten_text("\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc", 10, 24, m),
            "\u00fc\u00fc\u00fc" + std::string(kEllipsis));
  EXPECT_EQ(shorten_text("abc", 10, 18, m), "abc");
  EXPECT_EQ(shorten_text("ab cd", 10, 24, m), "ab" + std::string(kEllipsis));  // no blank before it
  // The ellipsis alone is 6 wide and still comes back, so the result can exceed a very small
  // width.
  EXPECT_EQ(shorten_text("abcdef", 10, 2, m), kEllipsis);
}

TEST(PictureText, WrapsAtPieces) {
  const FixedMeasure m;
  // "12 Normal:" is exactly 60 wide; its trailing blank is trimmed before measuring and does not
  // count. The two names together would take 66.
  EXPECT_EQ(wrap_text("12 Normal: <Home><End>", 10, 60, m),
            (std::vector<std::string>{"12 Normal:", "<Home>", "<End>"}));
  // A piece is not cut here, even at 42 points against 6.
  EXPECT_EQ(wrap_text("<Einfg>", 10, 6, m), (std::vector<std::string>{"<Einfg>"}));
}

}  // namespace
}  // namespace tool
