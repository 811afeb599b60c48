// export FILE and import TEXT: the text (or JSON) form of a setup file and back.
#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <ostream>

#include "image/setup_file.h"
#include "tool/check.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/model.h"
#include "tool/output.h"
#include "tool/text_form.h"

namespace tool {
namespace {

// Each command fills an instance of its own. `force` can change for import alone, since export
// registers no such flag.
struct FormArgs {
  std::string in;
  std::string out;
  std::string format = "text";
  bool force = false;  // import: write a read-only setup file all the same
};

// CLI11 keeps a reference to args.format and writes to it during parsing, so `args` must outlive
// the setup of the command. The check lets only the two names through, which is why the commands
// compare with "json" and take the rest as text.
void add_format_option(CLI::App* sub, FormArgs& args) {
  sub->add_option("--format", args.format, "text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
}

// Bytes after the records go into the model with the image, so that import can put them back.
int run_export(ToolIo& io, const FormArgs& a) {
  SetupFile f;
  std::string error;
  if (load_setup_file(a.in, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  // A cut file is still exported; the warning goes to standard error and leaves the status alone.
  if (f.cut) io.err << cut_warning(a.in) << "\n";
  const SetupModel m = model_of(*f.img, f.trailing);
  return write_output(io, a.out, a.format == "json" ? json_of(m) : text_of(m));
}

// Reading, parsing, building the image and the size check all come before the first write, so a
// failure in any of them leaves the target untouched.
int run_import(ToolIo& io, const FormArgs& a) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_input(a.in, kFormLimit, bytes, error)) {
    io.err << shown_path(a.in) << ": " << error << "\n";
    return kStatusBad;
  }
  // A view into `bytes`, not a copy: `bytes` must stay unchanged while the text is parsed.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  SetupModel m;
  std::vector<std::string> errors;
  auto img = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
  // image_of runs only on a model that parsed without errors; both steps report into the same
  // list.
  const bool ok =
      (a.format == "json" ? parse_json(text, m, errors) : parse_text(text, m, errors)) &&
      image_of(m, *img, trailing, errors);
  const std::string out = a.out == "-" ? "standard output" : shown_path(a.out);
  if (!ok) {
    for (const auto& e : errors) io.err << shown_path(a.in) << ": " << e << "\n";
    io.err << out << ": not written\n";
    return kStatusBad;
  }
  const std::vector<uint8_t> bytes_out = setup_bytes(*img, trailing);
  // What export reads back whole, and the editor too.
  if (bytes_out.size() > kSetupFileLimit) {
    io.err << shown_path(a.in) << ": trailing: " << trailing.size() << " bytes make the file "
           << bytes_out.size() << " bytes long, more than the " << kSetupFileLimit
           << " a setup file can hold\n"
           << out << ": not written\n";
    return kStatusBad;
  }
  // The WriteAs value is what lets a read-only target be refused, or be written under --force.
  if (const int st = write_output(io, a.out, std::string(bytes_out.begin(), bytes_out.end()),
                                  a.force ? WriteAs::kSetupFileForced : WriteAs::kSetupFile);
      st != kStatusOk) {
    return st;
  }
  // The file is what the text says; say what the editor or the keyboard will
  // make of it.
  for (const auto& x : check_image(*img)) {
    // Faults do not change the status, as the file is already written. They go to standard error
    // because standard output may hold the file itself.
    io.err << out << ": warning: " << finding_text(x) << "\n";
  }
  return kStatusOk;
}

}  // namespace

void add_export_command(CLI::App& app, ToolIo& io, int& status) {
  // The callback runs after this function has returned; its copy of the shared pointer keeps the
  // arguments alive. `io` and `status` are held by reference and must outlive the app.
  auto args = std::make_shared<FormArgs>();
  CLI::App* sub = app.add_subcommand(
      "export", "The text form of a setup file: readable, editable, for version control.");
  sub->add_option("FILE", args->in, "setup file")->required();
  sub->add_option("-o,--output", args->out, "write to this file (default: standard output)");
  add_format_option(sub, *args);
  sub->callback([&io, &status, args] { status = run_export(io, *args); });
}

void add_import_command(CLI::App& app, ToolIo& io, int& status) {
  auto args = std::make_shared<FormArgs>();
  CLI::App* sub = app.add_subcommand(
      "import", "Make a setup file of the text form; nothing is written when the text has errors.");
  sub->add_option("TEXT", args->in, "the text form (- for standard input)")->required();
  // Required here, unlike in export: the binary file reaches standard output only when "-" asks
  // for it.
  sub->add_option("-o,--output", args->out, "the setup file to write (- for standard output)")
      ->required();
  add_format_option(sub, *args);
  sub->add_flag("--force", args->force,
                "write the setup file even when its mode makes it read-only");
  sub->callback([&io, &status, args] { status = run_import(io, *args); });
}

}  // namespace tool
