// legends FILE -o OUT.pdf: the paper inserts of the key caps, one label per
// key cap at its real size, packed onto pages to cut out.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "tool/cli.h"
#include "tool/cli_format.h"
#include "tool/legends_layout.h"
#include "tool/picture_draw.h"
#include "tool/picture_input.h"

namespace tool {
namespace {

// The initial values are the defaults of the command's options: CLI11 leaves a field untouched
// when its option is not given.
struct LegendsArgs {
  std::string file;
  std::string out;
  double pitch = kDefaultPitch;
  std::string paper = "a4";
  std::string level = "normal";
  std::string format;
};

int run_legends(ToolIo& io, const LegendsArgs& a) {
  ImageKind kind;
  const ImageKind pdf = ImageKind::kPdf;
  // The output is checked before the setup file is loaded, so a wrong output choice ends the
  // command without any reading or layout.
  if (!output_kind(io, a.out, a.format, &pdf, kind)) return kStatusBad;
  SetupFile f;
  if (!load_for_drawing(io, a.file, f)) return kStatusBad;
  PangoMeasure m;
  warn_on_font(io, m);
  LegendOptions o;
  o.pitch = a.pitch;
  // paper_named gives nullptr for an unknown name; the membership check on --paper lets only "a4"
  // and "letter" get here.
  o.paper = paper_named(a.paper);
  o.level = level_choice(a.level);
  o.name = file_base_name(a.file);
  const LegendSheet sheet = layout_legends(*f.img, o, m);
  // Warnings are printed before the page count is tested, so they still appear when the sheet has
  // no pages and nothing is written.
  for (const auto& w : sheet.warnings) io.err << a.file << ": " << w << "\n";
  if (sheet.pages == 0) return kStatusBad;
  // Shortened texts are only reported; they don't change the exit status.
  for (const auto& s : sheet.shortened) {
    io.err << a.file << ": shortened on its label: key " << s << "\n";
  }
  return write_output(io, a.out, draw_legends(sheet, o.name + ": key cap legends"));
}

}  // namespace

void add_legends_command(CLI::App& app, ToolIo& io, int& status) {
  // The options write into this object and the callback reads it during parsing, after this
  // function has returned. The callback's copy of the shared pointer keeps it alive until then; io
  // and status are held by reference and must outlive the parsing.
  auto args = std::make_shared<LegendsArgs>();
  CLI::App* sub = app.add_subcommand(
      "legends", "Key cap legends to print and cut out: one label per key cap at its real size.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("-o,--output", args->out, "the sheet: OUT.pdf, or - for standard output")
      ->required();
  sub->add_option("--format", args->format, "pdf, the one format of the sheet")
      ->check(CLI::IsMember({"pdf"}));
  sub->add_option("--pitch", args->pitch, "the key pitch in millimetres (default 19.05)")
      ->check(number_range(kMinPitch, kMaxPitch));
  sub->add_option("--paper", args->paper, "a4 (the default) or letter")
      ->check(CLI::IsMember({"a4", "letter"}));
  sub->add_option("--level", args->level,
                  "the level on the labels: normal (the default), shift, ctrl, alt, or all in "
                  "the corners of every label")
      ->check(CLI::IsMember({"normal", "shift", "ctrl", "alt", "all"}));
  sub->callback([&io, &status, args] { status = run_legends(io, *args); });
}

}  // namespace tool
