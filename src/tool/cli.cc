/*
 * Sets up the command line parser, lets the commands add themselves to it, and turns the outcome
 * of a run into an exit status. run_tool screens the first word and answers "help" by itself
 * before the parser sees the arguments. A command reports through the shared status variable,
 * which is returned only when parsing ends without an exception. write_output sends bytes to
 * standard output or to a file and turns a failed write into the same kind of status.
 */
#include "tool/cli.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <ostream>

#include "image/setup_file.h"
#include "tool/cli_format.h"
#include "tool/load.h"
#include "tool/output.h"
#include "tool/picture_draw.h"
#include "version.h"

namespace tool {

const std::vector<AddCommand>& tool_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<AddCommand> kCommands = {
      add_report_command,  add_check_command,    add_diff_command,  add_export_command,
      add_import_command,  add_download_command, add_ports_command, add_print_command,
      add_picture_command, add_legends_command,  add_serve_command, add_verify_command,
  };
  return kCommands;
}

namespace {

// The names of the commands, for the message about one that is not.
std::string command_names(const CLI::App& app) {
  std::string names;
  // With an empty filter CLI11 returns the subcommands that were added, parsed or not, so this
  // works before parse.
  for (const CLI::App* sub : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

// What CLI11 would only call "A subcommand is required": a first word that
// is no command, and the options people try for the version. kStatusOk
// when the arguments may go to the parser.
int refuse_first_word(const CLI::App& app, int argc, const char* const* argv, ToolIo& io) {
  // No word at all goes on to the parser, whose own error then tells that a subcommand is missing.
  if (argc < 2) return kStatusOk;
  const std::string first = argv[1];
  if (first == "-v" || first == "-V") {
    io.err << first << " is not an option; --version prints the version, "
           << "--help the commands\n";
    return kStatusBad;
  }
  if (first.empty() || first[0] == '-' || first == "help") return kStatusOk;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == first) return kStatusOk;
  }
  io.err << "'" << first << "' is not a command; the commands are " << command_names(app)
         << " (setup161-tool --help says what each does)\n";
  return kStatusBad;
}

}  // namespace

int run_tool(int argc, const char* const* argv, ToolIo& io) {
  CLI::App app{"Setup files of the programmable keyboard, from the command line.", "setup161-tool"};
  app.formatter(std::make_shared<WrappedFormatter>());
  // Exactly one subcommand for a run; without one parse throws, which ends as kStatusBad.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("setup161-tool ") + kSetup161Version,
                       "print the version and exit");
  app.footer(
      "Exit status: 0 success, 1 the answer is no (check found problems, diff found\n"
      "differences), 2 bad usage, unreadable input or a failed write.");
  // Handed to the commands by reference and set while parse runs, so it has to live until the end
  // of this function.
  int status = kStatusOk;
  for (AddCommand add : tool_commands()) add(app, io, status);
  // Has to come after the commands are added, since the first word is compared with their names.
  if (const int st = refuse_first_word(app, argc, argv, io); st != kStatusOk) return st;
  // "help" and "help COMMAND", as git and apt have them.
  if (argc >= 2 && std::strcmp(argv[1], "help") == 0) {
    const CLI::App* about = &app;
    if (argc >= 3) {
      try {
        about = app.get_subcommand(argv[2]);
      } catch (const CLI::OptionNotFound&) {
        io.err << "'" << argv[2] << "' is not a command; the commands are " << command_names(app)
               << "\n";
        return kStatusBad;
      }
    }
    io.out << about->help();
    return kStatusOk;
  }
  try {
    // The chosen command runs inside parse, so an exception it throws also arrives in the handlers
    // below.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand before the general one to be
    // reached.
    return app.exit(CLI::CallForHelp(), io.out, io.err) == 0 ? kStatusOk : kStatusBad;
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for requests that succeed, such as --version; those carry exit code 0. Any
    // other code becomes kStatusBad, whatever its number.
    if (e.get_exit_code() == 0) {
      app.exit(e, io.out, io.err);  // --version, help of a command
      return kStatusOk;
    }
    io.err << e.what() << " (--help says how)\n";
    return kStatusBad;
  } catch (const DrawingUnavailable& e) {
    io.err << e.what() << "\n";
    return kStatusBad;
  }
  return status;
}

int write_output(ToolIo& io, const std::string& path, const std::string& bytes, WriteAs as) {
  if (path.empty() || path == "-") {
    // main reports a failed standard output, for every subcommand.
    io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings a write error into the stream state, which the return value is taken from.
    io.out.flush();
    return io.out ? kStatusOk : kStatusBad;
  }
  const std::vector<uint8_t> contents(bytes.begin(), bytes.end());
  SaveResult r;
  if (as == WriteAs::kOutput) {
    r.error = replace_file(path, contents, {NameKind::kNamed, true});
    // replace_file returns only an error, so the path for the messages below is filled in here.
    r.failed_path = path;
  } else {
    r = replace_setup_file_keeping_backup(path, contents, as == WriteAs::kSetupFileForced);
  }
  // Tested ahead of the general error so that the message can name --force.
  if (r.error == kReadOnly) {
    io.err << shown_path(r.failed_path)
           << ": cannot write: read-only (--force writes it all the same)\n";
    return kStatusBad;
  }
  if (r.error) {
    io.err << shown_path(r.failed_path) << ": cannot write: " << file_error_text(r.error) << "\n";
    return kStatusBad;
  }
  return kStatusOk;
}

}  // namespace tool
