// The drawn files: the text poppler finds in the PDFs and where, the pixels
// of the PNGs, the SVG as XML.
#include "tool/picture_draw.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "image/records.h"
#include "image/settings.h"
#include "support/picture_fixture.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "tool/picture_input.h"
#include "tool/records_view.h"

namespace tool {
namespace {

constexpr double kPointsPerMm = 72 / 25.4;

// Runs a shell command, killed after a minute; its exit status.
int run_bounded(const std::string& cmd) {
  const int st = std::system(("timeout 60 " + cmd).c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string unescaped(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&apos;", "'"},
                                                          {"&#39;", "'"},   {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::string(from).size(), to);
    }
  }
  return s;
}

struct Word {
  int page;
  Box box;  // in points from the page's top left
  std::string text;
};

// The words of a PDF with their boxes, as pdftotext -bbox gives them.
std::vector<Word> pdf_words(const std::string& pdf) {
  std::vector<Word> out;
  const std::string html = pdf + ".html";
  if (run_bounded("pdftotext -bbox '" + pdf + "' '" + html + "'") != 0) {
    ADD_FAILURE() << "pdftotext failed on " << pdf;
    return out;
  }
  const std::string text = slurp(html);
  const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  int page = -1;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (!std::regex_search(line, m, word)) continue;
    const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]),
                 y1 = std::stod(m[4]);
    out.push_back({page, {x0, y0, x1 - x0, y1 - y0}, unescaped(m[5])});
  }
  return out;
}

std::vector<std::string> words_of(const std::vector<PlacedText>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::istringstream in(t.text);
    std::string w;
    while (in >> w) out.push_back(w);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string sorted_characters(std::vector<std::string> parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  std::erase(s, ' ');
  std::sort(s.begin(), s.end());
  return s;
}

// Every word on the keyboard lies in one key cap (or is the picture's own
// label), and each key cap holds exactly the words of its texts: each
// legend is in its key cap and nowhere else on the keyboard.
void expect_words_in_caps(const KeyPicture& pic, const std::vector<Word>& words,
                          const std::string& where) {
  constexpr double kSlack = 0.6;  // poppler's boxes against Pango's line boxes
  std::vector<std::vector<std::string>> found(pic.caps.size());
  int on_keyboard = 0;
  for (const Word& w : words) {
    if (!pic.keyboard.overlaps(w.box)) continue;
    ++on_keyboard;
    bool placed = false;
    for (size_t i = 0; i < pic.caps.size() && !placed; ++i) {
      if (pic.caps[i].box.contains(w.box, kSlack)) {
        found[i].push_back(w.text);
        placed = true;
      }
    }
    for (const auto& t : pic.texts) {
      if (!placed && t.box().contains(w.box, kSlack))
        placed = t.text.find(w.text) != std::string::npos;
    }
    EXPECT_TRUE(placed) << where << ": \"" << w.text << "\" at " << w.box.x << "," << w.box.y;
  }
  EXPECT_GT(on_keyboard, 0) << where;
  for (size_t i = 0; i < pic.caps.size(); ++i) {
    const PictureCap& cap = pic.caps[i];
    std::sort(found[i].begin(), found[i].end());
    EXPECT_EQ(found[i], words_of(cap.face.texts)) << where << ": key cap " << cap.contents.number();
  }
}

// The shown levels' contents of every key cap that was not shortened,
// against the rendering: the legends came out as the report has them.
void expect_contents_shown(const KeyPicture& pic, int level, const std::string& where) {
  for (const auto& cap : pic.caps) {
    if (!cap.face.shortened.empty()) continue;
    std::vector<std::string> sent = {cap.contents.number()}, shown;
    for (int l = 0; l < 4; ++l) {
      if (level == kAllLevels || level == l) sent.push_back(cap.contents.texts[l]);
    }
    for (const auto& t : cap.face.texts) shown.push_back(t.text);
    EXPECT_EQ(sorted_characters(shown), sorted_characters(sent))
        << where << ": " << cap.contents.number();
  }
}

KeyPicture expected_picture(const std::string& file, int level, const TextMeasure& m) {
  SetupFile f;
  std::string error;
  EXPECT_EQ(load_setup_file(file, f, error), Load::kLoaded) << error;
  return layout_picture(*f.img, {file_base_name(file), file_date(file), level}, m);
}

class PictureDrawing : public ::testing::Test {
 protected:
  ScratchDir dir;
  PangoMeasure m;
};

TEST_F(PictureDrawing, TheFactoryFileAsPdfSvgAndPng) {
  const std::string factory = factory_file_path();
  for (const char* out : {"F.pdf", "F.svg", "F.png"}) {
    const Result r = run({"picture", factory, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const KeyPicture pic = expected_picture(factory, 0, m);
  expect_words_in_caps(pic, pdf_words("F.pdf"), "factory");
  expect_contents_shown(pic, 0, "factory");

  // The SVG is XML with one key element per location of a file of single keys.
  ASSERT_EQ(run_bounded("python3 -c '"
                        "import sys, xml.etree.ElementTree as E\n"
                        "keys = [e.get(\"id\") for e in E.parse(sys.argv[1]).iter()"
                        " if e.get(\"class\") == \"key\"]\n"
                        "print(len(keys), len(set(keys)), keys[0], keys[-1])' F.svg > keys.txt"),
            0);
  EXPECT_EQ(slurp("keys.txt"), "161 161 key-01 key-A1\n");

  cairo_surface_t* png = cairo_image_surface_create_from_png("F.png");
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), std::ceil(pic.width * kPngScale));
  EXPECT_EQ(cairo_image_surface_get_height(png), std::ceil(pic.height * kPngScale));
  cairo_surface_destroy(png);
}

TEST_F(PictureDrawing, EveryKeyCapKindInEveryCountry) {
  auto img = std::make_unique<SetupImage>();
  // A character of each country's own legends that the fixture shows.
  const char* national[8] = {"<Ins>",  "\u00a3", "\u00dc+", "\u00a7",
                             "\u00b5", "\u00fc", "\u00a3",  "\u00e7"};
  for (uint8_t country = 0; country < 8; ++country) {
    make_picture_fixture(*img, country);
    write_file("FIX.MAP", image_bytes(*img));
    for (const auto& [word, level] :
         {std::pair{"all", kAllLevels}, std::pair{"normal", 0}, std::pair{"shift", 1}}) {
      const std::string where = value_name(*setting_of(rec::kCountry), country) + " " + word;
      const Result r = run({"picture", "FIX.MAP", "-o", "FIX.pdf", "--level", word});
      ASSERT_EQ(r.status, 0) << r.err;
      const KeyPicture pic = expected_picture("FIX.MAP", level, m);
      const auto words = pdf_words("FIX.pdf");
      expect_words_in_caps(pic, words, where);
      expect_contents_shown(pic, level, where);
      if (level == kAllLevels) {
        std::string all;
        for (const auto& w : words) all += w.text + " ";
        EXPECT_NE(all.find(national[country]), std::string::npos) << where << "\n" << all;
      }
    }
  }
}

// The colour of the PNG's pixel at (x, y) in points.
struct Pixel {
  int r, g, b;
};
Pixel pixel_at(cairo_surface_t* png, double x, double y) {
  const int px = static_cast<int>(x * kPngScale), py = static_cast<int>(y * kPngScale);
  const unsigned char* row =
      cairo_image_surface_get_data(png) + py * cairo_image_surface_get_stride(png);
  const uint32_t v = reinterpret_cast<const uint32_t*>(row)[px];
  return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
          static_cast<int>(v & 0xFF)};
}

constexpr Pixel kPlatePixel{227, 227, 227}, kPaperPixel{255, 255, 255};

bool near(Pixel a, Pixel b) {
  return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

const PictureCap& cap_at(const KeyPicture& pic, int loc) {
  for (const auto& c : pic.caps) {
    if (std::find(c.contents.members.begin(), c.contents.members.end(), loc) !=
        c.contents.members.end()) {
      return c;
    }
  }
  throw std::runtime_error("no key cap");
}

// The points of the line from a to b, a point apart, that no text of the
// key cap covers.
std::vector<Point> clear_points(const PictureCap& cap, Point a, Point b) {
  std::vector<Point> out;
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  for (double d = 0; d <= len; d += 1) {
    const Point p{a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len};
    bool covered = false;
    for (const auto& t : cap.face.texts)
      covered = covered || t.box().inset(-1).contains({p.x, p.y, 0, 0});
    if (!covered) out.push_back(p);
  }
  return out;
}

TEST_F(PictureDrawing, ADualOrQuadKeyCapIsOneFilledRectangle) {
  auto img = std::make_unique<SetupImage>();
  make_picture_fixture(*img);
  write_file("FIX.MAP", image_bytes(*img));
  const Result r = run({"picture", "FIX.MAP", "-o", "FIX.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const KeyPicture pic = expected_picture("FIX.MAP", 0, m);
  cairo_surface_t* png = cairo_image_surface_create_from_png("FIX.png");
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const Pixel quad{178, 227, 237}, dual{245, 189, 181}, single{191, 230, 181};
  const Point o = pic.origin;
  // Across the border between two members, inside the key cap (3 points
  // from its edges): the key cap's colour wherever no text is.
  const struct {
    int loc;
    bool across;  // the border runs across (between a member and the one below)
    int other;    // the member on the other side of the border
    Pixel colour;
  } borders[] = {
      {0x01, false, 0x02, quad}, {0x01, true, 0x0B, quad},  {0x0A, false, 0x8A, dual},
      {0x24, true, 0x2A, dual},  {0x15, false, 0x16, dual}, {0x28, true, 0x2E, quad},
  };
  for (const auto& b : borders) {
    const PictureCap& cap = cap_at(pic, b.loc);
    const Box other = location_box(b.other);
    const Point from =
        b.across ? Point{cap.box.x + 3, o.y + other.y} : Point{o.x + other.x, cap.box.y + 3};
    const Point to = b.across ? Point{cap.box.right() - 3, o.y + other.y}
                              : Point{o.x + other.x, cap.box.bottom() - 3};
    // No pixel of the plate or of paper anywhere on the border, the key
    // cap's colour where no text is.
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    for (double d = 0; d <= len; d += 0.5) {
      const Pixel got =
          pixel_at(png, from.x + (to.x - from.x) * d / len, from.y + (to.y - from.y) * d / len);
      EXPECT_FALSE(near(got, kPlatePixel) || near(got, kPaperPixel)) << b.loc << " at " << d;
    }
    const auto points = clear_points(cap, from, to);
    EXPECT_GE(points.size(), 2u) << b.loc;
    for (const Point& p : points) {
      const Pixel got = pixel_at(png, p.x, p.y);
      EXPECT_TRUE(near(got, b.colour))
          << b.loc << " at " << p.x << "," << p.y << ": " << got.r << " " << got.g << " " << got.b;
    }
  }
  // Two key caps side by side are two: between them the plate shows.
  const PictureCap& left = cap_at(pic, 0x03);
  const double mid = left.box.y + left.box.h / 2;
  EXPECT_TRUE(near(pixel_at(png, left.box.right() - 1.5, mid), single));
  EXPECT_TRUE(near(pixel_at(png, o.x + location_box(0x04).x, mid), kPlatePixel));
  cairo_surface_destroy(png);
}

TEST_F(PictureDrawing, RefusesWhatItCannotDraw) {
  auto img = std::make_unique<SetupImage>();
  make_picture_fixture(*img);
  write_file("FIX.MAP", image_bytes(*img));
  write_file("SHORT.MAP", {1, 2, 3});
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"picture", "FIX.MAP", "-o", "F.gif"},
       "F.gif: name it OUT.svg, OUT.pdf or OUT.png, or give --format"},
      {{"picture", "FIX.MAP", "-o", "-"}, "standard output: give --format svg, pdf or png"},
      {{"picture", "FIX.MAP", "-o", "F.png", "--format", "gif"}, "--format"},
      {{"picture", "FIX.MAP"}, "--output is required"},
      {{"picture", "FIX.MAP", "-o", "F.png", "--level", "meta"}, "--level"},
      {{"picture", "NONE.MAP", "-o", "F.png"}, "NONE.MAP: No such file or directory"},
      {{"picture", "SHORT.MAP", "-o", "F.png"}, "SHORT.MAP: the file ends"},
      {{"legends", "FIX.MAP", "-o", "F.svg"}, "F.svg: written as a PDF file only"},
      {{"legends", "FIX.MAP", "-o", "F.pdf", "--pitch", "31"}, "31 is not in the range 10 to 30"},
      {{"legends", "FIX.MAP", "-o", "F.pdf", "--pitch", "9.9"}, "--pitch"},
      {{"legends", "FIX.MAP", "-o", "F.pdf", "--paper", "a5"}, "--paper"},
      {{"legends", "NONE.MAP", "-o", "F.pdf"}, "NONE.MAP: No such file or directory"},
  };
  for (const auto& c : cases) {
    const Result res = run(c.args);
    EXPECT_EQ(res.status, kStatusBad) << c.args[0] << " " << c.args.back();
    EXPECT_NE(res.err.find(c.err), std::string::npos) << res.err;
  }
  EXPECT_NE(access("F.png", F_OK), 0);
  EXPECT_NE(access("F.pdf", F_OK), 0);
  // Standard output takes the drawing in the format asked for.
  const struct {
    std::vector<std::string> args;
    std::string starts;
  } piped[] = {
      {{"picture", "FIX.MAP", "-o", "-", "--format", "svg"}, "<?xml"},
      {{"picture", "FIX.MAP", "-o", "-", "--format", "png"}, "\x89PNG"},
      {{"picture", "FIX.MAP", "-o", "-", "--format", "pdf"}, "%PDF"},
      {{"legends", "FIX.MAP", "-o", "-"}, "%PDF"},
  };
  for (const auto& p : piped) {
    const Result res = run(p.args);
    EXPECT_EQ(res.status, kStatusOk) << p.args[0] << " " << p.args.back() << ": " << res.err;
    EXPECT_EQ(res.out.substr(0, p.starts.size()), p.starts) << p.args[0] << " " << p.args.back();
  }
  // What does not fit is said, and the sheet is made all the same.
  const Result res = run({"legends", "FIX.MAP", "-o", "F.pdf"});
  EXPECT_EQ(res.status, kStatusOk);
  EXPECT_NE(res.err.find("FIX.MAP: shortened on its label: key 0D Normal: <Ins><Ins>"),
            std::string::npos)
      << res.err;
}

// A grey picture as pdftoppm writes it (PGM).
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

Grey read_pgm(const std::string& path) {
  Grey g;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  g.pixels.resize(static_cast<size_t>(g.width) * g.height);
  in.read(g.pixels.data(), static_cast<std::streamsize>(g.pixels.size()));
  if (magic != "P5" || !in) ADD_FAILURE() << path << " is no PGM";
  return g;
}

// Where a dark line crosses the pixels from `from` in steps of (dx, dy),
// in pixels along them: the middle of the darkness within `reach`.
double line_at(const Grey& g, int x, int y, int dx, int dy, int reach) {
  double sum = 0, weight = 0;
  for (int i = -reach; i <= reach; ++i) {
    const double dark = 255 - g.at(x + i * dx, y + i * dy);
    if (dark < 40) continue;  // paper, and the fringe of antialiasing
    sum += dark * i;
    weight += dark;
  }
  return weight > 0 ? sum / weight : 1e9;
}

TEST_F(PictureDrawing, LegendLabelsAtTheirSizeOnPaper) {
  auto img = std::make_unique<SetupImage>();
  make_picture_fixture(*img, 2);
  write_file("FIX.MAP", image_bytes(*img));
  constexpr double kPixelsPerMm = 20;  // 508 dpi: a pixel is 0.05 mm
  const struct {
    const char* paper;
    double pitch;
    const char* level;
    const char* page_size;
  } cases[] = {
      {"a4", kDefaultPitch, "normal", "595.276 x 841.89 pts (A4)"},
      {"letter", 24, "all", "612 x 792 pts (letter)"},
  };
  for (const auto& c : cases) {
    char pitch[16];
    std::snprintf(pitch, sizeof pitch, "%g", c.pitch);
    const Result r = run({"legends", "FIX.MAP", "-o", "L.pdf", "--paper", c.paper, "--pitch", pitch,
                          "--level", c.level});
    ASSERT_EQ(r.status, 0) << r.err;
    LegendOptions o{c.pitch, paper_named(c.paper), level_choice(c.level), "FIX.MAP"};
    const LegendSheet sheet = layout_legends(*img, o, m);
    ASSERT_EQ(run_bounded("pdfinfo L.pdf > info.txt"), 0);
    const std::string info = slurp("info.txt");
    EXPECT_NE(info.find("Pages:           " + std::to_string(sheet.pages) + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find(c.page_size), std::string::npos) << info;

    // Each label's text in its label and nowhere else; the header above the grid.
    const auto words = pdf_words("L.pdf");
    std::vector<std::vector<std::string>> found(sheet.labels.size());
    for (const Word& w : words) {
      bool placed = false;
      for (size_t i = 0; i < sheet.labels.size() && !placed; ++i) {
        const LegendLabel& l = sheet.labels[i];
        const Box box{l.box.x * kPointsPerMm, l.box.y * kPointsPerMm, l.box.w * kPointsPerMm,
                      l.box.h * kPointsPerMm};
        if (l.page == w.page && box.contains(w.box, 0.6)) {
          found[i].push_back(w.text);
          placed = true;
        }
      }
      if (!placed) {
        EXPECT_LT(w.box.bottom(), sheet.grid.y * kPointsPerMm) << w.text;
      }
    }
    for (size_t i = 0; i < sheet.labels.size(); ++i) {
      std::sort(found[i].begin(), found[i].end());
      EXPECT_EQ(found[i], words_of(sheet.labels[i].face.texts))
          << sheet.labels[i].contents.number();
    }

    // The cut marks of the first page, measured: every label is its size
    // within a tenth of a millimetre.
    ASSERT_EQ(run_bounded("pdftoppm -r 508 -gray -f 1 -l 1 L.pdf page"), 0);
    const Grey g = read_pgm("page-1.pgm");
    ASSERT_NEAR(g.width, sheet.width * kPixelsPerMm, 1);
    int measured = 0;
    for (const LegendLabel& l : sheet.labels) {
      if (l.page != 0) continue;
      // Pixel i covers [i, i + 1): a line at p darkens pixel floor(p) most.
      const int x0 = static_cast<int>(l.box.x * kPixelsPerMm);
      const int y0 = static_cast<int>(l.box.y * kPixelsPerMm);
      const int x1 = static_cast<int>(l.box.right() * kPixelsPerMm);
      const int y1 = static_cast<int>(l.box.bottom() * kPixelsPerMm);
      const int in = 20;  // a millimetre along the marks from the corner
      const double top = y0 + 0.5 + line_at(g, x0 + in, y0, 0, 1, 8);
      const double bottom = y1 + 0.5 + line_at(g, x0 + in, y1, 0, 1, 8);
      const double left = x0 + 0.5 + line_at(g, x0, y0 + in, 1, 0, 8);
      const double right = x1 + 0.5 + line_at(g, x1, y0 + in, 1, 0, 8);
      const LabelSize s = label_size(l.contents);
      EXPECT_NEAR((right - left) / kPixelsPerMm, s.across * c.pitch / 4, 0.1)
          << l.contents.number();
      EXPECT_NEAR((bottom - top) / kPixelsPerMm, s.down * c.pitch, 0.1) << l.contents.number();
      EXPECT_NEAR(left / kPixelsPerMm, l.box.x, 0.1) << l.contents.number();
      EXPECT_NEAR(top / kPixelsPerMm, l.box.y, 0.1) << l.contents.number();
      // Inside, away from the marks, the label is blank paper.
      EXPECT_EQ(g.at(x0 + 10, y0 + 10), 255) << l.contents.number();
      ++measured;
    }
    EXPECT_GT(measured, 40) << c.paper;
  }
}

// The factory file's picture as a browser shows it: Chromium's screenshot of
// the SVG has every key cap in its place and colour.
TEST_F(PictureDrawing, TheSvgInABrowser) {
  if (std::system("command -v chromium > /dev/null") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  }
  const std::string factory = factory_file_path();
  ASSERT_EQ(run({"picture", factory, "-o", "F.svg"}).status, 0);
  const KeyPicture pic = expected_picture(factory, 0, m);
  constexpr double kCssPixels = 96.0 / 72;  // a point in the browser's pixels
  const int w = static_cast<int>(std::ceil(pic.width * kCssPixels));
  const int h = static_cast<int>(std::ceil(pic.height * kCssPixels));
  ASSERT_EQ(
      run_bounded("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                  "--user-data-dir=\"$PWD/profile\" --window-size=" +
                  std::to_string(w) + "," + std::to_string(h) +
                  " --screenshot=\"$PWD/shot.png\" \"file://$PWD/F.svg\" > chromium.log 2>&1"),
      0)
      << slurp("chromium.log");
  cairo_surface_t* shot = cairo_image_surface_create_from_png("shot.png");
  ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS) << slurp("chromium.log");
  ASSERT_GE(cairo_image_surface_get_width(shot), w - 1);
  auto at = [&](double x, double y) {
    const int px = static_cast<int>(x * kCssPixels), py = static_cast<int>(y * kCssPixels);
    const unsigned char* row =
        cairo_image_surface_get_data(shot) + py * cairo_image_surface_get_stride(shot);
    const uint32_t v = reinterpret_cast<const uint32_t*>(row)[px];
    return Pixel{static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                 static_cast<int>(v & 0xFF)};
  };
  const Pixel single{191, 230, 181};
  for (const auto& cap : pic.caps) {
    // The bottom right corner of the key cap holds no text.
    const Pixel got = at(cap.box.right() - 4, cap.box.bottom() - 4);
    const Pixel want = cap.fill == Fill::kSingle ? single : kPaperPixel;
    EXPECT_TRUE(std::abs(got.r - want.r) <= 6 && std::abs(got.g - want.g) <= 6 &&
                std::abs(got.b - want.b) <= 6)
        << cap.contents.number() << ": " << got.r << " " << got.g << " " << got.b;
    // Between key caps of a block, its plate.
    EXPECT_TRUE(near(at(cap.box.right() + 1.4, cap.box.y + cap.box.h / 2), kPlatePixel) ||
                cap.box.right() + 3 > pic.keyboard.right())
        << cap.contents.number();
  }
  EXPECT_TRUE(cap_at(pic, 0x59).fill == Fill::kSingle);
  cairo_surface_destroy(shot);
}

}  // namespace
}  // namespace tool
