// report FILE: the setup report of the editor's main menu, key 8.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <ostream>

#include "shell/file_names.h"
#include "shell/report.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/output.h"

namespace tool {
namespace {

struct ReportArgs {
  std::string file;
  std::string out;
  bool utf8 = false;
};

int run_report(ToolIo& io, const ReportArgs& a) {
  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  // A terminal shows UTF-8; files and pipes get the printer's bytes. The
  // name goes into the UTF-8 text as the messages show it: a name cannot
  // drive the terminal the report is read in.
  const bool to_terminal =
      (a.out.empty() || a.out == "-") && &io.out == &std::cout && isatty(STDOUT_FILENO) == 1;
  const std::string text = a.utf8 || to_terminal
                               ? report_utf8(*f.img, shown_path(a.file))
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
                "legends as UTF-8 and LF line ends, as a terminal gets them (default for a "
                "file or a pipe: the printer's bytes, CR LF)");
  sub->callback([&io, &status, args] { status = run_report(io, *args); });
}

}  // namespace tool
