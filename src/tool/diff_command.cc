// diff A B: what changed between two setup files (or a file and the image
// the keyboard simulator received).
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "tool/cli.h"
#include "tool/diff.h"
#include "tool/load.h"

namespace tool {

void add_diff_command(CLI::App& app, ToolIo& io, int& status) {
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* sub = app.add_subcommand(
      "diff", "What changed from setup file A to setup file B, one line per change.");
  sub->add_option("A", files->first, "setup file")->required();
  sub->add_option("B", files->second, "setup file")->required();
  sub->callback([&io, &status, files] {
    SetupFile a, b;
    std::string error;
    for (auto [name, f] : {std::pair{&files->first, &a}, std::pair{&files->second, &b}}) {
      if (load_setup_file(*name, *f, error) != Load::kLoaded) {
        io.err << error << "\n";
        status = kStatusBad;
        return;
      }
    }
    const auto lines = diff_images(*a.img, *b.img);
    for (const auto& line : lines) io.out << line << "\n";
    status = lines.empty() ? kStatusOk : kStatusNo;
  });
}

}  // namespace tool
