// How long setup161-tool picture and legends take on the factory file: each
// command run in this process (reading the file, Pango's set-up, the layout,
// drawing, writing the output), the first run apart from the rest, which are
// timed ten times each and reported by their median; then the same commands
// as whole processes of the built setup161-tool (start-up, libraries and
// all), beside the commands that draw nothing (--version, check, export,
// report, download --help) for what any command costs to start, with the
// number of shared libraries each loads, and the simulator's --help as the
// measure of a program that loads next to none.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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
// With `ld_log`, the dynamic loader writes the files it opens to ld_log.PID.
double run_process(const std::string& tool, const std::vector<std::string>& args,
                   const std::string& ld_log = {}) {
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    if (!ld_log.empty()) {
      setenv("LD_DEBUG", "files", 1);
      setenv("LD_DEBUG_OUTPUT", ld_log.c_str(), 1);
    }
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

// The shared libraries a run of the program loads, dlopen()'s included.
int libraries_loaded(const std::string& tool, const std::vector<std::string>& args,
                     const std::string& dir) {
  const std::string log = dir + "/ld";
  run_process(tool, args, log);
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("file=");
      if (at != std::string::npos) files.insert(line.substr(at + 5, line.find(' ', at) - at - 5));
    }
    std::filesystem::remove(e.path());
  }
  return static_cast<int>(files.size());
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
  const std::string kbsim = std::filesystem::path(tool).parent_path() / "kbsim";
  std::printf("\n%s, whole processes (median of 10)\n", tool.c_str());
  std::printf("%-30s %10s %10s\n", "command", "median ms", "libraries");
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
  } whole[] = {
      {"--version", tool, {"--version"}},
      {"check", tool, {"check", factory}},
      {"export", tool, {"export", factory}},
      {"report", tool, {"report", factory}},
      {"download --help", tool, {"download", "--help"}},
      {"picture -o .svg", tool, {"picture", factory, "-o", dir + "/f.svg"}},
      {"legends -o .pdf", tool, {"legends", factory, "-o", dir + "/l.pdf"}},
      {"report --pdf", tool, {"report", "--pdf", factory, "-o", dir + "/r.pdf"}},
      {"kbsim --help (simulator)", kbsim, {"--help"}},
  };
  for (const auto& r : whole) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(run_process(r.program, r.args));
    std::printf("%-30s %10.1f %10d\n", r.what, median_of(times),
                libraries_loaded(r.program, r.args, dir));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
