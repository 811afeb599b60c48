// How long the printed report of the factory file takes: report_pdf in this
// process (the content, Pango's measuring, the layout, cairo's PDF), the first
// run apart from the rest (fontconfig's set-up), then twenty runs by their
// median and slowest; then `setup161-tool report --pdf --paper a4` as a whole
// process. The target: well under 200 ms.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tool/legends_layout.h"
#include "tool/load.h"
#include "tool/report_pdf.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  const std::string factory = factory_file_path();
  tool::SetupFile f;
  std::string error;
  if (tool::load_setup_file(factory, f, error) != tool::Load::kLoaded) {
    std::fprintf(stderr, "report_pdf_bench: %s\n", error.c_str());
    return 1;
  }
  for (const char* paper : {"a4", "letter"}) {
    for (bool picture : {false, true}) {
      tool::ReportPdfOptions o;
      o.name = "DEFAULT.MAP";
      o.paper = tool::paper_named(paper);
      o.picture = picture;
      int pages = 0;
      auto start = std::chrono::steady_clock::now();
      size_t bytes = tool::report_pdf(*f.img, o, &pages).size();
      const double first = ms_since(start);
      std::vector<double> runs;
      for (int i = 0; i < 20; ++i) {
        start = std::chrono::steady_clock::now();
        bytes = tool::report_pdf(*f.img, o, &pages).size();
        runs.push_back(ms_since(start));
      }
      std::sort(runs.begin(), runs.end());
      std::printf(
          "report pdf, factory file, %-6s%s: %d pages, %zu bytes; first %.1f ms, median "
          "%.1f ms, slowest %.1f ms\n",
          paper, picture ? " with picture" : "             ", pages, bytes, first,
          runs[runs.size() / 2], runs.back());
    }
  }

  // The whole command, as a user runs it.
  const std::string tool_path =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "setup161-tool").string();
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("report_pdf_bench." + std::to_string(getpid()) + ".pdf"))
                              .string();
  std::vector<double> runs;
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(tool_path.c_str(), "setup161-tool", "report", factory.c_str(), "--pdf", "--paper", "a4",
            "-o", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "report_pdf_bench: %s failed\n", tool_path.c_str());
      return 1;
    }
    runs.push_back(ms_since(start));
  }
  std::filesystem::remove(out);
  std::sort(runs.begin(), runs.end());
  std::printf("setup161-tool report --pdf (whole process): median %.1f ms, slowest %.1f ms\n",
              runs[runs.size() / 2], runs.back());
  return 0;
}
