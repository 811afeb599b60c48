// setup161-tool: setup files from the command line (report, check, diff,
// export, import).
#include <iostream>

#include "tool/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tool::ToolIo io{std::cout, std::cerr};
  return tool::run_tool(argc, argv, io);
}
