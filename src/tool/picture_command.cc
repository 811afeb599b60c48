// picture FILE -o OUT.{svg,pdf,png}: the key caps of a setup file drawn over
// the key location picture, with what each sends at a level or at all four.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "tool/cli.h"
#include "tool/picture_draw.h"
#include "tool/picture_input.h"
#include "tool/picture_layout.h"

namespace tool {
namespace {

// The option values as CLI11 stores them; the initial values stand for options not given, and an
// empty format leaves the choice to the name in out.
struct PictureArgs {
  std::string file;
  std::string out;
  std::string level = "normal";
  std::string format;
};

int run_picture(ToolIo& io, const PictureArgs& a) {
  ImageKind kind;
  // The output kind is settled before the setup file is loaded, so an unusable -o or --format
  // stops the command first.
  if (!output_kind(io, a.out, a.format, nullptr, kind)) return kStatusBad;
  SetupFile f;
  if (!load_for_drawing(io, a.file, f)) return kStatusBad;
  PangoMeasure m;
  warn_on_font(io, m);
  const PictureInfo info{file_base_name(a.file), file_date(a.file), level_choice(a.level)};
  const KeyPicture pic = layout_picture(*f.img, info, m);
  // Warnings go to the error stream because the picture itself may go to standard output; they do
  // not change the status.
  for (const auto& w : pic.warnings) io.err << a.file << ": " << w << "\n";
  return write_output(io, a.out, draw_picture(pic, kind));
}

}  // namespace

void add_picture_command(CLI::App& app, ToolIo& io, int& status) {
  // The options write into these fields during parsing, after this function has returned, so the
  // callback holds a shared pointer to keep them alive. io and status are held by reference and
  // must outlive the parse.
  auto args = std::make_shared<PictureArgs>();
  CLI::App* sub =
      app.add_subcommand("picture",
                         "A picture of the programmed keyboard: the key caps over the key location "
                         "picture, with what each sends.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("-o,--output", args->out,
                  "the picture: OUT.svg, OUT.pdf or OUT.png, or - for standard output")
      ->required();
  sub->add_option("--format", args->format, "svg, pdf or png (default: from the name of -o)")
      ->check(CLI::IsMember({"svg", "pdf", "png"}));
  // Another word is refused while parsing, so level_choice gets one of these five.
  sub->add_option("--level", args->level,
                  "the level shown: normal (the default), shift, ctrl, alt, or all in the "
                  "corners of every key cap")
      ->check(CLI::IsMember({"normal", "shift", "ctrl", "alt", "all"}));
  sub->callback([&io, &status, args] { status = run_picture(io, *args); });
}

}  // namespace tool
