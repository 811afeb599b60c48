// check FILE: everything that would make the editor or the keyboard misbehave.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "tool/check.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/output.h"

namespace tool {

void add_check_command(CLI::App& app, ToolIo& io, int& status) {
  auto file = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand(
      "check", "List the faults of a setup file, one line each; silent and status 0 when clean.");
  sub->add_option("FILE", *file, "setup file")->required();
  sub->callback([&io, &status, file] {
    SetupFile f;
    std::string error;
    switch (load_setup_file(*file, f, error)) {
      case Load::kUnreadable:
        io.err << error << "\n";
        status = kStatusBad;
        return;
      case Load::kDamaged:  // a finding: the editor ends the run on such a file
        io.out << error << "\n";
        status = kStatusNo;
        return;
      case Load::kLoaded:
        break;
    }
    const auto findings = check_image(*f.img);
    for (const auto& x : findings) io.out << shown_path(*file) << ": " << finding_text(x) << "\n";
    status = findings.empty() ? kStatusOk : kStatusNo;
  });
}

}  // namespace tool
