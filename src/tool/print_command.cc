// print FILE [-d DEST]: the setup report to the print service, as the
// editor's "1=Printer" sends it.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "platform/printer_lp.h"
#include "shell/report.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/paper_size.h"
#include "tool/picture_input.h"
#include "tool/report_pdf.h"

namespace tool {
namespace {

// An empty destination means that no -d was given, and the print command is then left to choose
// the queue.
struct PrintArgs {
  std::string file;
  std::string destination;
};

int run_print(ToolIo& io, const PrintArgs& a) {
  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  LpPrinter printer = LpPrinter::from_environment();
  // Added after what the environment's command already holds: "lp -o media=A4" with destination
  // shop becomes lp -o media=A4 -d shop.
  if (!a.destination.empty()) {
    printer.settings().command.push_back("-d");
    printer.settings().command.push_back(a.destination);
  }
  const std::string text = report_utf8(*f.img, a.file);
  const std::string pc = setup_report(*f.img, a.file.c_str());
  PrintJob job{a.file, text, pc};
  // The PDF is handed over as a function, so it is laid out only if the printer asks for it. It
  // refers to f, a and printer by reference, so the job must not be used after this function
  // returns.
  job.pdf = [&] {
    ReportPdfOptions o;
    o.name = a.file;
    o.date = file_date(a.file);
    o.paper = system_paper(printer.destination());
    return report_pdf(*f.img, o);
  };
  // No keys to cancel with here: the time limit bounds the wait.
  const PrintResult r = printer.print(job, nullptr);
  if (r.status != PrintResult::kPrinted) {
    io.err << r.message << "\n";
    return kStatusBad;
  }
  // Standard output carries nothing but the request id; a note on a successful print goes to the
  // error stream, so scripts can read the id directly.
  if (!r.note.empty()) io.err << r.note << "\n";
  if (!r.request.empty()) io.out << r.request << "\n";
  io.out.flush();
  return io.out ? kStatusOk : kStatusBad;
}

}  // namespace

void add_print_command(CLI::App& app, ToolIo& io, int& status) {
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto args = std::make_shared<PrintArgs>();
  CLI::App* sub = app.add_subcommand(
      "print", "Print the setup report of a setup file, as main menu key 8, 1=Printer does.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("-d,--destination", args->destination,
                  "the queue to print on (default: lp's default destination: LPDEST, PRINTER, "
                  "then the system's)");
  sub->footer(
      "The request id goes to standard output. The report goes as a PDF laid out for the\n"
      "queue's paper; SETUP161_PRINT=text sends UTF-8 text instead, SETUP161_PRINT=raw the\n"
      "printer's PC bytes as a raw job. SETUP161_LP replaces the print command (default lp).");
  sub->callback([&io, &status, args] { status = run_print(io, *args); });
}

}  // namespace tool
