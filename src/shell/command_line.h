// The command line: an optional setup file name and an option "/d:port".
#pragma once
#include <cstdio>
#include <functional>
#include <string>

struct CommandLine {
  std::string filename;  // empty: ask at start-up
  bool has_option = false;
  std::string option;  // at most 7 characters
  int portnum = 0;     // 0 ask, 1 COM1, 2 COM2, 3 keyboard connector
};

// Parses argv. Returns -1 when the command line is accepted; otherwise the
// usage (and the error line) has been printed to `out` after one `beep`,
// and the result is the exit status. "--version", "--help" and "-h" print
// the version or the usage without a beep and give 0.
int parse_command_line(int argc, const char* const* argv, CommandLine& cl, std::FILE* out,
                       const std::function<void()>& beep);

void syntax_err(std::FILE* out);
