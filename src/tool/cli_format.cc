#include "tool/cli_format.h"

#include <cstdio>
#include <sstream>

namespace tool {
namespace {

// Where a line's text continues when broken: under the description column
// of an option or positional line ("  --port TEXT   one keyboard ..."), else
// under the line's own first word.
size_t continuation_column(const std::string& line, size_t column) {
  const size_t text = line.find_first_not_of(' ');
  if (text == std::string::npos) return 0;
  if (text == 2 && line.size() > column && line[column - 1] == ' ') return column;
  return text;
}

void wrap_line(const std::string& line, size_t width, size_t column, std::string& out) {
  if (line.size() <= width) {
    out += line;
    return;
  }
  const size_t indent = continuation_column(line, column);
  size_t start = 0;
  std::string prefix;
  while (prefix.size() + line.size() - start > width) {
    const size_t room = width - prefix.size();
    size_t cut = line.rfind(' ', start + room);
    if (cut == std::string::npos || cut <= start + (start == 0 ? indent : 0)) {
      cut = line.find(' ', start + room);  // one word longer than the line
      if (cut == std::string::npos) break;
    }
    out += prefix + line.substr(start, cut - start) + "\n";
    start = line.find_first_not_of(' ', cut);
    if (start == std::string::npos) return;
    prefix.assign(indent, ' ');
  }
  out += prefix + line.substr(start);
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string wrap_help(const std::string& text, size_t width, size_t column) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    wrap_line(line, width, column, out);
    if (!in.eof()) out += "\n";
  }
  if (!text.empty() && text.back() == '\n' && (out.empty() || out.back() != '\n')) out += "\n";
  return out;
}

std::string WrappedFormatter::make_help(const CLI::App* app, std::string name,
                                        CLI::AppFormatMode mode) const {
  return wrap_help(CLI::Formatter::make_help(app, std::move(name), mode), 80, get_column_width());
}

CLI::Validator number_range(double lo, double hi) {
  const std::string range = number_text(lo) + " to " + number_text(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& v) -> std::string {
        double x = 0;
        std::istringstream in(v);
        if (!(in >> x) || !in.eof()) return v + " is not a number";
        if (x < lo || x > hi) return v + " is not in the range " + range;
        return {};
      },
      "[" + number_text(lo) + " - " + number_text(hi) + "]", "range");
}

}  // namespace tool
