#include "platform/help_wrap.h"

#include <sstream>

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
