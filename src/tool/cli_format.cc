/*
 * Wraps CLI11's help to 80 columns and builds validators that check a number against a range, both
 * ends included.
 */
#include "tool/cli_format.h"

#include <cstdio>
#include <sstream>

#include "platform/help_wrap.h"

namespace tool {
namespace {

std::string number_text(double v) {
  // %g drops trailing zeros: 10.0 becomes "10", where std::to_string gives "10.000000".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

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
        // The number must use up the whole text: "5x" stops at the x, before the end, and is
        // refused.
        if (!(in >> x) || !in.eof()) return v + " is not a number";
        if (x < lo || x > hi) return v + " is not in the range " + range;
        // An empty string tells CLI11 that the value is accepted.
        return {};
      },
      "[" + number_text(lo) + " - " + number_text(hi) + "]", "range");
}

}  // namespace tool
