// How long setup161-tool picture and legends take on the factory file: each
// command run whole in this process (reading the file, Pango's set-up, the
// layout, drawing, writing the output), the first run apart from the rest,
// which are timed ten times each and reported by their median.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tool/cli.h"

namespace {

double run_once(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"setup161-tool"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  tool::ToolIo io{out, err};
  const auto start = std::chrono::steady_clock::now();
  const int status = tool::run_tool(static_cast<int>(argv.size()), argv.data(), io);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "picture_bench: %s failed: %s", args[0].c_str(), err.str().c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/setup161-picture-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string factory = factory_file_path();
  const struct {
    const char* what;
    std::vector<std::string> args;
  } runs[] = {
      {"picture -o .svg", {"picture", factory, "-o", dir + "/f.svg"}},
      {"picture -o .pdf", {"picture", factory, "-o", dir + "/f.pdf"}},
      {"picture -o .png", {"picture", factory, "-o", dir + "/f.png"}},
      {"picture --level all -o .pdf", {"picture", factory, "-o", dir + "/a.pdf", "--level", "all"}},
      {"legends -o .pdf", {"legends", factory, "-o", dir + "/l.pdf"}},
      {"legends --level all -o .pdf",
       {"legends", factory, "-o", dir + "/la.pdf", "--level", "all"}},
  };
  std::printf("setup161-tool on the factory file (%s)\n", factory.c_str());
  std::printf("%-30s %10s %10s\n", "command", "first ms", "median ms");
  double worst = 0;
  for (const auto& r : runs) {
    const double first = run_once(r.args);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(run_once(r.args));
    std::sort(times.begin(), times.end());
    const double median = (times[4] + times[5]) / 2;
    worst = std::max({worst, first, median});
    std::printf("%-30s %10.1f %10.1f\n", r.what, first, median);
  }
  std::printf("slowest: %.1f ms (target: well under 1000 ms)\n", worst);
  std::filesystem::remove_all(dir);
  return 0;
}
