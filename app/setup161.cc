// setup161: the full-screen setup program.
#include <cstdio>
#include <memory>

#include "core/ctx.h"
#include "platform/printer_lp.h"
#include "platform/scan_linux.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "shell/command_line.h"
#include "shell/factory.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  CommandLine cl;
  int status = parse_command_line(argc, argv, cl, stdout, [] { beep_without_screen(515, 180); });
  if (status >= 0) return status;

  Terminal term;
  Console con(term);
  TerminalScanFactory scan_sources(term);  // outlives ctx, which may hold a source
  auto ctx = std::make_unique<Ctx>(con);
  ctx->cap.factory = &scan_sources;
  ctx->shell.factory_path = find_factory_file();
  LpPrinter printer;
  ctx->shell.printer = &printer;
  try {
    run_setup161(*ctx, cl);
  } catch (const ExitProgram& e) {
    status = e.status;
  }
  term.shutdown();
  return status;
}
