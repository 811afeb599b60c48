// setup161-tool: subcommands over setup files. Each subcommand lives in a
// file of its own and adds itself to the program through tool_commands().
#pragma once
#include <string>
#include <vector>

#include "tool/tool_io.h"

namespace CLI {
class App;
}

namespace tool {

// Adds one subcommand to `app`; when it runs it sets `status`.
using AddCommand = void (*)(CLI::App& app, ToolIo& io, int& status);

void add_report_command(CLI::App& app, ToolIo& io, int& status);
void add_check_command(CLI::App& app, ToolIo& io, int& status);
void add_diff_command(CLI::App& app, ToolIo& io, int& status);
void add_export_command(CLI::App& app, ToolIo& io, int& status);
void add_import_command(CLI::App& app, ToolIo& io, int& status);
void add_download_command(CLI::App& app, ToolIo& io, int& status);
void add_ports_command(CLI::App& app, ToolIo& io, int& status);
void add_print_command(CLI::App& app, ToolIo& io, int& status);
void add_picture_command(CLI::App& app, ToolIo& io, int& status);
void add_legends_command(CLI::App& app, ToolIo& io, int& status);
void add_serve_command(CLI::App& app, ToolIo& io, int& status);
void add_verify_command(CLI::App& app, ToolIo& io, int& status);

// Every subcommand of the program, in the order --help lists them.
const std::vector<AddCommand>& tool_commands();

// The whole program: parses the arguments, runs the subcommand, returns the
// exit status. Messages go to io.err and name the file and the reason.
int run_tool(int argc, const char* const* argv, ToolIo& io);

// What write_output writes.
enum class WriteAs {
  kOutput,           // what a command makes: the file replaced whole
  kSetupFile,        // as the editor saves a setup file: a file whose mode lets
                     // its owner not write it is refused, what the file holds
                     // now is kept as its backup first
  kSetupFileForced,  // the same, read-only or not (--force)
};

// Writes `bytes` to `path` through the setup files' writer (a regular file
// only, links followed, mode kept), or to io.out when `path` is empty or
// "-". kStatusOk, or kStatusBad (after a message, for a file).
int write_output(ToolIo& io, const std::string& path, const std::string& bytes,
                 WriteAs as = WriteAs::kOutput);

}  // namespace tool
