// diff A B: what changed between two setup files (or a file and the image
// the keyboard simulator received).
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "tool/cli.h"
#include "tool/diff.h"
#include "tool/load.h"
#include "tool/records_view.h"

namespace tool {
namespace {

struct DiffArgs {
  std::string a, b;
  bool json = false;
};

// Parts that a change does not have become null instead of being left out, so the first seven keys
// are the same in each object.
nlohmann::json change_json(const Change& c) {
  using nlohmann::json;
  const bool raw = c.kind == Change::Kind::kRecord;
  const bool codes = c.kind == Change::Kind::kList || c.kind == Change::Kind::kCodes;
  // Level 0 is a real level, so its test is >= 0; locations start at 1, and 0 means none.
  json j = {{"kind", kind_name(c.kind)},
            {"subject", c.subject},
            {"record", c.record >= 0 ? json(c.record) : json()},
            {"location", c.location > 0 ? json(location_text(c.location)) : json()},
            {"level", c.level >= 0 ? json(kLevelNames[c.level]) : json()},
            {"from", c.from},
            {"to", c.to}};
  // The key says how to read the numbers: record bytes or key codes. Settings and key caps get
  // neither array.
  if (raw || codes) {
    j[raw ? "from_bytes" : "from_codes"] = c.from_raw;
    j[raw ? "to_bytes" : "to_codes"] = c.to_raw;
  }
  j["text"] = c.text;
  return j;
}

int run_diff(ToolIo& io, const DiffArgs& args) {
  SetupFile a, b;
  std::string error;
  // A is loaded before B, and the first failure ends the run, so at most one load error is told.
  for (auto [name, f] : {std::pair{&args.a, &a}, std::pair{&args.b, &b}}) {
    if (load_setup_file(*name, *f, error) != Load::kLoaded) {
      io.err << error << "\n";
      return kStatusBad;
    }
  }
  const std::vector<Change> changes = diff_changes(*a.img, *b.img);
  if (args.json) {
    nlohmann::json j = {{"a", args.a}, {"b", args.b}, {"same", changes.empty()}};
    j["changes"] = nlohmann::json::array();
    for (const auto& c : changes) j["changes"].push_back(change_json(c));
    // File names may hold bytes that are not UTF-8, on which a default dump throws; the replace
    // handler puts U+FFFD there.
    io.out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    for (const auto& c : changes) io.out << c.text << "\n";
  }
  // As with the usual diff, a difference shows in the exit status too.
  return changes.empty() ? kStatusOk : kStatusNo;
}

}  // namespace

void add_diff_command(CLI::App& app, ToolIo& io, int& status) {
  // The callback runs after this function has returned, so its copy of the pointer keeps the
  // option targets alive.
  auto args = std::make_shared<DiffArgs>();
  CLI::App* sub = app.add_subcommand(
      "diff", "What changed from setup file A to setup file B, one line per change.");
  sub->add_option("A", args->a, "setup file")->required();
  sub->add_option("B", args->b, "setup file")->required();
  sub->add_flag("--json", args->json, "the changes as one JSON object on standard output");
  sub->callback([&io, &status, args] { status = run_diff(io, *args); });
}

}  // namespace tool
