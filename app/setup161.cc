// setup161: the full-screen setup program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/emergency.h"
#include "platform/printer_lp.h"
#include "platform/scan_linux.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "platform/terminal_check.h"
#include "shell/command_line.h"
#include "shell/factory.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "tool/paper_size.h"
#include "tool/picture_input.h"
#include "tool/report_pdf.h"

int main(int argc, char** argv) {
  CommandLine cl;
  if (std::optional<int> refused =
          parse_command_line(argc, argv, cl, stdout, [] { beep_without_screen(515, 180); })) {
    // What was printed must have arrived (a full disk, a closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "setup161: cannot write standard output: %s\n", std::strerror(errno));
      return exit_status::kOutputFailed;
    }
    return *refused;
  }
  // Without a terminal nobody could see or answer a screen: refuse at once
  // instead of waiting for keys that never come.
  if (const std::string why = terminal_unusable(); !why.empty()) {
    std::fprintf(stderr, "setup161: %s; it runs in a terminal of at least 80x25\n", why.c_str());
    return exit_status::kNoTerminal;
  }

  Terminal term;
  // SIGINT, SIGTERM, SIGHUP, SIGXCPU and SIGPWR end the run through the
  // loop, which keeps unsaved changes first; every other ending signal gives
  // the terminal back and ends at once; SIGXFSZ is ignored (a failed write).
  watch_stop_signals();
  Console con(term);
  TerminalScanFactory scan_sources(term);  // outlives the session, which may hold a source
  auto session = std::make_unique<Session>(con);
  session->capture.factory = &scan_sources;
  session->shell.factory_path = find_factory_file();
  LpPrinter printer = LpPrinter::from_environment();
  session->shell.printer = &printer;
  // The printed report is drawn by the tool's code, which the shell below
  // cannot link: handed down from here.
  session->shell.report_pdf = [&printer](const SetupImage& img, const std::string& path,
                                         const std::string& title) {
    tool::ReportPdfOptions o;
    o.name = title;
    o.date = tool::file_date(path);
    o.paper = tool::system_paper(printer.destination());
    return tool::report_pdf(img, o);
  };
  int status = 0;
  try {
    run_setup161(*session, cl);
  } catch (const ExitProgram& e) {
    status = e.status;
  }
  term.shutdown();
  const RunEnd end = session->shell.end;
  session.reset();
  if (!end.out_line.empty()) std::printf("%s\n", end.out_line.c_str());
  if (!end.err_line.empty()) std::fprintf(stderr, "%s\n", end.err_line.c_str());
  if (end.signal != 0) {
    // Ended as the signal would have ended it, now that all is put back.
    std::fflush(nullptr);
    std::signal(end.signal, SIG_DFL);
    std::raise(end.signal);
  }
  return status;
}
