// How setup161-tool's command line speaks: help wrapped for an 80-column
// terminal, ranges in the numbers the user typed.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace tool {

// The help text with every line longer than `width` broken at blanks; a
// continuation of an option's line starts at the description `column`.
std::string wrap_help(const std::string& text, size_t width, size_t column);

// CLI11's formatter, with wrap_help over what it makes.
class WrappedFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
};

// A number from `lo` to `hi`, named as the user would write them
// ("not in range 10 to 30", not "10.000000").
CLI::Validator number_range(double lo, double hi);

}  // namespace tool
