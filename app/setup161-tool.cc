// setup161-tool: setup files from the command line (report, check, diff,
// export, import).
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "platform/emergency.h"
#include "tool/cli.h"
#include "tool/output.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Past `ulimit -f` a write fails and is reported, status 2; so does a
  // write into a pipe whose reader has gone (`report F | head -1`), instead
  // of ending the program (and a download) by SIGPIPE. Children get the
  // default back (platform/printer_lp.cc).
  ignore_file_size_signal();
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output that knows why a write failed, checked once at the end
  // for every subcommand.
  tool::FdOutBuf out(STDOUT_FILENO);
  std::streambuf* const before = std::cout.rdbuf(&out);
  // Messages carry the program's name, as every Unix tool's do; the
  // progress display goes to the same standard error without it.
  tool::LinePrefixBuf messages(std::cerr.rdbuf(), "setup161-tool: ");
  std::ostream err(&messages);
  tool::ToolIo io{std::cout, err, &std::cerr};
  int status = tool::run_tool(argc, argv, io);
  status = tool::finish_output(std::cout, err, status, true);
  std::cout.rdbuf(before);
  return status;
}
