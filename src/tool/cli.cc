#include "tool/cli.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <ostream>

#include "image/setup_file.h"
#include "tool/load.h"
#include "tool/output.h"
#include "version.h"

namespace tool {

const std::vector<AddCommand>& tool_commands() {
  static const std::vector<AddCommand> kCommands = {
      add_report_command,  add_check_command,    add_diff_command,  add_export_command,
      add_import_command,  add_download_command, add_ports_command, add_print_command,
      add_picture_command, add_legends_command,  add_serve_command,
  };
  return kCommands;
}

int run_tool(int argc, const char* const* argv, ToolIo& io) {
  CLI::App app{"Setup files of the programmable keyboard, from the command line.", "setup161-tool"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("setup161-tool ") + kSetup161Version,
                       "print the version and exit");
  app.footer(
      "Exit status: 0 success, 1 the answer is no (check found problems, diff found\n"
      "differences), 2 bad usage, unreadable input or a failed write.");
  int status = kStatusOk;
  for (AddCommand add : tool_commands()) add(app, io, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, io.out, io.err);
    return code == 0 ? kStatusOk : kStatusBad;
  }
  return status;
}

int write_output(ToolIo& io, const std::string& path, const std::string& bytes,
                 bool refuse_read_only) {
  if (path.empty() || path == "-") {
    // main reports a failed standard output, for every subcommand.
    io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    io.out.flush();
    return io.out ? kStatusOk : kStatusBad;
  }
  const FileError err = replace_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                     {NameKind::kNamed, !refuse_read_only});
  if (err == kReadOnly) {
    io.err << shown_path(path) << ": cannot write: read-only (--force writes it all the same)\n";
    return kStatusBad;
  }
  if (err) {
    io.err << shown_path(path) << ": cannot write: " << file_error_text(err) << "\n";
    return kStatusBad;
  }
  return kStatusOk;
}

}  // namespace tool
