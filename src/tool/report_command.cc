// report FILE: the setup report of the editor's main menu, key 8.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "shell/file_names.h"
#include "shell/report.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/records_view.h"

namespace tool {
namespace {

struct ReportArgs {
  std::string file;
  std::string out;
  bool utf8 = false;
};

// The report for a terminal: legend bytes as UTF-8, LF line ends. The file
// name is kept as given (the printer's bytes have it in the PC set).
std::string terminal_report(const SetupImage& img, const std::string& name) {
  const std::string bare = setup_report(img, "");
  const std::string mark = "Setup file name : ";
  const size_t at = bare.find(mark);
  std::string pc = bare;
  size_t name_at = std::string::npos;
  if (at != std::string::npos) name_at = at + mark.size();
  std::string out;
  for (size_t i = 0; i < pc.size(); ++i) {
    if (i == name_at) out += name;
    if (pc[i] == '\r' && i + 1 < pc.size() && pc[i + 1] == '\n') continue;
    out += legends_to_utf8(std::string_view(&pc[i], 1));
  }
  return out;
}

int run_report(ToolIo& io, const ReportArgs& a) {
  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  const std::string text = a.utf8 ? terminal_report(*f.img, a.file)
                                  : setup_report(*f.img, name_in_code_page(a.file).c_str());
  return write_output(io, a.out, text);
}

}  // namespace

void add_report_command(CLI::App& app, ToolIo& io, int& status) {
  auto args = std::make_shared<ReportArgs>();
  CLI::App* sub = app.add_subcommand(
      "report", "The setup report (as main menu key 8 prints it) of a setup file.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("-o,--output", args->out,
                  "write the report to this file (default: standard output)");
  sub->add_flag("--utf8", args->utf8,
                "for a terminal: legends as UTF-8 and LF line ends (default: the printer's "
                "bytes, CR LF)");
  sub->callback([&io, &status, args] { status = run_report(io, *args); });
}

}  // namespace tool
