/*
 * Converts a picture's text to PC bytes once, at construction, and joins the rows without line
 * breaks. draw_picture therefore relies on the window's right edge to wrap each row. A wrong size
 * is recorded in `problem_` instead of stopping the program.
 */
#include "ui/picture.h"

#include <cassert>
#include <cstring>

#include "platform/charset.h"

// A function-local static is built on first use, so pictures constructed during static
// initialization can register in any order.
std::vector<const Picture*>& Picture::all() {
  static std::vector<const Picture*> pictures;
  return pictures;
}

Picture::Picture(const char* name, int width, int height, const char* utf8, uint8_t section)
    : name_(name), width_(width), height_(height) {
  std::string_view text(utf8);
  if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  int rows = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string row = pc::from_utf8(line, section);
    ++rows;
    // Only the first mismatch is kept.
    if (static_cast<int>(row.size()) != width && problem_.empty()) {
      problem_ = "row " + std::to_string(rows) + " is " + std::to_string(row.size()) +
                 " characters wide, not " + std::to_string(width);
    }
    bytes_ += row;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (rows != height && problem_.empty()) {
    problem_ = std::to_string(rows) + " rows, not " + std::to_string(height);
  }
  all().push_back(this);
}

void draw_picture(Console& con, int left, int top, int right, int bottom, const Picture& pic) {
  assert(right - left + 1 == pic.width());
  // A picture filling the whole screen has no spare row to ask for.
  assert(bottom - top + 1 > pic.height() || (top == 1 && bottom == Console::kRows));
  con.window(left, top, right, bottom);
  con.cputs(pic.bytes());
}
