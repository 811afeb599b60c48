// setup161: the full-screen setup program.
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/printer_lp.h"
#include "platform/scan_linux.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "shell/command_line.h"
#include "shell/factory.h"
#include "shell/session.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  CommandLine cl;
  if (std::optional<int> refused =
          parse_command_line(argc, argv, cl, stdout, [] { beep_without_screen(515, 180); })) {
    return *refused;
  }

  Terminal term;
  Console con(term);
  TerminalScanFactory scan_sources(term);  // outlives the session, which may hold a source
  auto session = std::make_unique<Session>(con);
  session->capture.factory = &scan_sources;
  session->shell.factory_path = find_factory_file();
  LpPrinter printer = LpPrinter::from_environment();
  session->shell.printer = &printer;
  int status = 0;
  try {
    run_setup161(*session, cl);
  } catch (const ExitProgram& e) {
    status = e.status;
  }
  term.shutdown();
  return status;
}
