// Help texts for an 80-column terminal.
#pragma once
#include <cstddef>
#include <string>

// `text` with every line longer than `width` broken at blanks; the
// continuation of an option's line ("  --port TEXT   one keyboard ...")
// starts at the description `column`, of any other line under its first word.
std::string wrap_help(const std::string& text, size_t width, size_t column);
