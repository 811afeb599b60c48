// The command line: an optional setup file name and an option "/d:port".
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

struct CommandLine {
  std::string filename;  // a path of any length; empty: ask at start-up
  bool has_option = false;
  std::string option;     // at most 7 characters
  int download_port = 0;  // 0 ask, 1 COM1, 2 COM2, 3 keyboard connector
};

// Whether an argument is one of the program's options: "/", '/' and one
// letter, or "/d:..." (any case of d). Every other argument is a file name.
bool is_option(const char* arg);

// Parses argv into `cl`; "--" ends the options. Nothing when the command line is accepted;
// otherwise the result is the exit status: the usage (and the error line)
// has been printed to `out` after one `beep`, or "--version", "--help" or
// "-h" printed the version or the usage without a beep (status 0).
std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& cl,
                                      std::FILE* out, const std::function<void()>& beep);

// The usage lines.
void print_usage(std::FILE* out);
