// How long setup161-tool picture and legends take on the factory file: each
// command run in this process (reading the file, Pango's set-up, the layout,
// drawing, writing the output), the first run apart from the rest, which are
// timed ten times each and reported by their median; then the same commands
// as whole processes of the built setup161-tool (start-up, libraries and
// all), beside --version and report for what any command costs to start.
#include <sys/wait.h>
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

// The built program beside this benchmark, run whole; its wall time in ms.
double run_process(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "picture_bench: %s %s failed\n", tool.c_str(), args[0].c_str());
    std::exit(1);
  }
  return ms;
}

double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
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
  std::printf("setup161-tool on the factory file (%s), in this process\n", factory.c_str());
  std::printf("%-30s %10s %10s\n", "command", "first ms", "median ms");
  double worst = 0;
  for (const auto& r : runs) {
    const double first = run_once(r.args);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(run_once(r.args));
    const double median = median_of(times);
    worst = std::max({worst, first, median});
    std::printf("%-30s %10.1f %10.1f\n", r.what, first, median);
  }
  std::printf("slowest: %.1f ms (target: well under 1000 ms)\n", worst);

  const std::string tool =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "setup161-tool";
  std::printf("\n%s, whole processes (median of 10)\n", tool.c_str());
  std::printf("%-30s %10s\n", "command", "median ms");
  const struct {
    const char* what;
    std::vector<std::string> args;
  } whole[] = {
      {"--version", {"--version"}},
      {"report", {"report", factory}},
      {"picture -o .svg", {"picture", factory, "-o", dir + "/f.svg"}},
      {"legends -o .pdf", {"legends", factory, "-o", dir + "/l.pdf"}},
  };
  for (const auto& r : whole) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(run_process(tool, r.args));
    std::printf("%-30s %10.1f\n", r.what, median_of(times));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
