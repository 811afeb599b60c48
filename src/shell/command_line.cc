#include "shell/command_line.h"

#include <cstring>

#include "version.h"

void print_usage(std::FILE* out) {
  std::fputs("Syntax: setup??? [filename] [/d:port]\n", out);
  std::fputs("   ??? = 161 (keys of the keyboard: setup161)\n", out);
  std::fputs("   filename = setup file to open\n", out);
  std::fputs("   port= 1, 2, or 3 (COM1, COM2, or Keyboard connector)\n", out);
}

std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& cl,
                                      std::FILE* out, const std::function<void()>& beep) {
  // The program's own options start with '/'; these two are the ones every
  // Linux command knows. They print and end, with no beep.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out, "setup161 %s\n", kSetup161Version);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_usage(out);
      std::fputs("   --version prints the version; man setup161 has the manual\n", out);
      return 0;
    }
  }
  if (argc > 3) {
    beep();
    std::fputs("\nToo many prameters!\n", out);
    print_usage(out);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '/') {
      cl.has_option = true;
      cl.option.assign(argv[i], strnlen(argv[i], 7));
    } else {
      cl.filename = argv[i];
    }
  }
  // The name is kept in a 16-byte field; a longer one cannot be taken.
  if (cl.filename.size() > 15) {
    beep();
    std::fputs("\nFile name too long (at most 15 characters)!\n", out);
    print_usage(out);
    return 0;
  }
  if (cl.has_option) {
    std::string& o = cl.option;
    if (o.size() > 1 && o[1] == 'D') o[1] = 'd';
    if (o.size() < 2 || o[1] != 'd') {
      beep();
      std::fputs("\nInvalid command option!\n", out);
      print_usage(out);
      return 0;
    }
    if (o.size() < 3 || o[2] != ':') {
      beep();
      print_usage(out);
      return 0;
    }
    char p = o.size() > 3 ? o[3] : 0;
    cl.download_port = (p == '1') ? 1 : (p == '2') ? 2 : (p == '3') ? 3 : 0;
  }
  return std::nullopt;
}
