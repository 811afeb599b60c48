// Tests run setup161-tool in-process and look at its status and output.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "tool/cli.h"

namespace tool {

struct Result {
  int status;
  std::string out, err;
};

// Runs `setup161-tool ARGS...` with standard output and error captured.
inline Result run(std::vector<std::string> args) {
  args.insert(args.begin(), "setup161-tool");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ToolIo io{out, err};
  const int status = run_tool(static_cast<int>(argv.size()), argv.data(), io);
  return {status, out.str(), err.str()};
}

}  // namespace tool
