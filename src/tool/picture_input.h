// What the picture and legends subcommands share: the setup file read for
// drawing, its date for the title, and a word when the font is missing.
#pragma once
#include <string>

#include "tool/cli.h"
#include "tool/load.h"

namespace tool {

class PangoMeasure;
enum class ImageKind;

// The kind of image to write to `out`: from `format` (svg, pdf, png) when
// given, else from the name's extension; "-" (standard output) needs a
// format unless `only` is the one kind allowed. False after a message.
bool output_kind(ToolIo& io, const std::string& out, const std::string& format,
                 const ImageKind* only, ImageKind& kind);

// Loads `path` as load_setup_file does; false after a message on io.err.
bool load_for_drawing(ToolIo& io, const std::string& path, SetupFile& f);

// The file's modification time, "2024-05-01 14:03" in local time; the
// installed factory copy's for a DEFAULT.MAP read from there; empty for
// standard input or a file that cannot be looked at.
std::string file_date(const std::string& path);

// The name of `path` without its directories.
std::string file_base_name(const std::string& path);

// A warning on io.err when fontconfig gives another family than DejaVu Sans
// (the texts then keep their boxes but may look different).
void warn_on_font(ToolIo& io, const PangoMeasure& m);

}  // namespace tool
