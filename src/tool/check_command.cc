// check FILE: everything that would make the editor or the keyboard misbehave.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "tool/check.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/output.h"
#include "tool/records_view.h"

namespace tool {
namespace {

struct CheckArgs {
  std::string file;
  bool json = false;
};

// Location and level apply to key records alone; other records get JSON null there, so every
// object has the same six fields.
nlohmann::json finding_json(const Finding& f) {
  const bool key = f.record < kKeyRecords;
  return {{"record", f.record},
          {"subject", record_label(f.record)},
          {"location", key ? nlohmann::json(location_text(location_of(f.record))) : nullptr},
          {"level", key ? nlohmann::json(kLevelNames[level_of(f.record)]) : nullptr},
          {"reason", f.reason},
          {"text", finding_text(f)}};
}

int run_check(ToolIo& io, const CheckArgs& a) {
  SetupFile f;
  std::string error;
  const Load load = load_setup_file(a.file, f, error);
  if (load == Load::kUnreadable) {
    io.err << error << "\n";
    return kStatusBad;
  }
  if (f.cut) io.err << cut_warning(a.file) << "\n";
  // A file that does not load is a finding: the editor ends the run on it.
  const std::vector<Finding> findings =
      load == Load::kLoaded ? check_image(*f.img) : std::vector<Finding>{};
  const bool ok = load == Load::kLoaded && findings.empty();
  if (a.json) {
    nlohmann::json j = {{"file", a.file}, {"loads", load == Load::kLoaded}, {"ok", ok}};
    // The object already names the file, so a leading "path: " is cut from the error; an error
    // without it is kept whole.
    const std::string prefix = shown_path(a.file) + ": ";
    j["error"] = load == Load::kLoaded         ? nlohmann::json()
                 : error.rfind(prefix, 0) == 0 ? nlohmann::json(error.substr(prefix.size()))
                                               : nlohmann::json(error);
    // Set explicitly so that no findings give [] and not null.
    j["findings"] = nlohmann::json::array();
    for (const auto& x : findings) j["findings"].push_back(finding_json(x));
    // A path may hold bytes that are not UTF-8; replace turns them into U+FFFD where dump would
    // otherwise throw.
    io.out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else if (load != Load::kLoaded) {
    io.out << error << "\n";
  } else {
    for (const auto& x : findings) io.out << shown_path(a.file) << ": " << finding_text(x) << "\n";
  }
  return ok ? kStatusOk : kStatusNo;
}

}  // namespace

void add_check_command(CLI::App& app, ToolIo& io, int& status) {
  // The options are bound to these fields and filled at the parse, after this function has
  // returned. The callback's copy of the pointer keeps them alive; io and status are held by
  // reference and must outlive the parse.
  auto args = std::make_shared<CheckArgs>();
  CLI::App* sub = app.add_subcommand(
      "check", "List the faults of a setup file, one line each; silent and status 0 when clean.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_flag("--json", args->json, "the faults as one JSON object on standard output");
  sub->callback([&io, &status, args] { status = run_check(io, *args); });
}

}  // namespace tool
