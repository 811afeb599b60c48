// report FILE: the setup report of the editor's main menu, key 8.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "shell/file_names.h"
#include "shell/report.h"
#include "tool/cli.h"
#include "tool/legends_layout.h"
#include "tool/load.h"
#include "tool/output.h"
#include "tool/paper_size.h"
#include "tool/picture_input.h"
#include "tool/report_pdf.h"

namespace tool {
namespace {

struct ReportArgs {
  std::string file;
  std::string out;
  bool utf8 = false;
  bool pdf = false;
  std::string paper;
  bool picture = false;
};

int run_report(ToolIo& io, const ReportArgs& a) {
  // Checked before the file is loaded, and only for a PDF, since the text report has a form meant
  // for terminals. A false result ends the command.
  if (a.pdf && !refuse_terminal(io, a.out)) return kStatusBad;
  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  // A terminal shows UTF-8; files and pipes get the printer's bytes. The
  // name goes into the UTF-8 text as the messages show it: a name cannot
  // drive the terminal the report is read in.
  const bool to_terminal = is_terminal_output(io, a.out);
  if (a.pdf) {
    ReportPdfOptions o;
    o.name = file_base_name(a.file);
    o.date = file_date(a.file);
    // Without --paper the system is asked with no queue named. paper_named sees only a4 or letter,
    // because the option's check refuses other values while parsing.
    o.paper = a.paper.empty() ? system_paper({}) : paper_named(a.paper);
    o.picture = a.picture;
    return write_output(io, a.out, report_pdf(*f.img, o));
  }
  // The two forms differ in the file name as well as in the text: shown_path for UTF-8, the code
  // page's bytes for the printer. The temporary behind c_str() lives until the whole expression
  // ends, so the pointer is valid throughout the call of setup_report.
  const std::string text = a.utf8 || to_terminal
                               ? report_utf8(*f.img, shown_path(a.file))
                               : setup_report(*f.img, name_in_code_page(a.file).c_str());
  return write_output(io, a.out, text);
}

}  // namespace

void add_report_command(CLI::App& app, ToolIo& io, int& status) {
  // Parsing fills these fields after this function has returned, so the callback's copy of the
  // pointer must keep them alive.
  auto args = std::make_shared<ReportArgs>();
  CLI::App* sub = app.add_subcommand(
      "report", "The setup report (as main menu key 8 prints it) of a setup file.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("-o,--output", args->out,
                  "write the report to this file (default: standard output)");
  // Has no effect with --pdf: run_report returns from the PDF branch before it looks at this flag.
  sub->add_flag("--utf8", args->utf8,
                "legends as UTF-8 and LF line ends, as a terminal gets them (default for a "
                "file or a pipe: the printer's bytes, CR LF)");
  sub->add_flag("--pdf", args->pdf,
                "the report for paper: a PDF with a header and page numbers on every page, the "
                "key map as a table");
  // The match is exact, so "A4" is refused. The value is read only in the PDF branch, and so is
  // --picture.
  sub->add_option("--paper", args->paper,
                  "with --pdf: a4 or letter (default: the default queue's, else libpaper's, else "
                  "the locale's)")
      ->check(CLI::IsMember({"a4", "letter"}));
  sub->add_flag("--picture", args->picture, "with --pdf: the keyboard's picture on the first page");
  sub->callback([&io, &status, args] { status = run_report(io, *args); });
}

}  // namespace tool
