// How setup161-tool's command line speaks: help wrapped for an 80-column
// terminal, ranges in the numbers the user typed.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace tool {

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
