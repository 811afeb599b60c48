#include "shell/command_line.h"

#include <cstring>
#include <vector>

#include "version.h"

void print_usage(std::FILE* out) {
  std::fputs("Syntax: setup??? [filename] [/d:port]\n", out);
  std::fputs("   ??? = 161 (keys of the keyboard: setup161)\n", out);
  std::fputs("   filename = setup file to open\n", out);
  std::fputs("   port= 1, 2, or 3 (COM1, COM2, or Keyboard connector)\n", out);
}

bool is_option(const char* arg) {
  if (arg[0] != '/') return false;
  // "/", and '/' with one letter: the refused options keep their messages.
  if (arg[1] == 0) return true;
  const bool letter = (arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z');
  if (letter && arg[2] == 0) return true;
  // "/d:" and whatever follows it; any other name is a path.
  return (arg[1] == 'd' || arg[1] == 'D') && arg[2] == ':';
}

std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& cl,
                                      std::FILE* out, const std::function<void()>& beep) {
  // The arguments that count, with "--" (the end of the options) left out.
  std::vector<const char*> args;
  std::vector<bool> may_be_option;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    if (!options_end && std::strcmp(argv[i], "--") == 0) {
      options_end = true;
      continue;
    }
    args.push_back(argv[i]);
    may_be_option.push_back(!options_end);
  }
  // The program's own options start with '/'; these two are the ones every
  // Linux command knows. They print and end, with no beep.
  for (size_t i = 0; i < args.size(); ++i) {
    if (!may_be_option[i]) continue;
    if (std::strcmp(args[i], "--version") == 0) {
      std::fprintf(out, "setup161 %s\n", kSetup161Version);
      return 0;
    }
    if (std::strcmp(args[i], "--help") == 0 || std::strcmp(args[i], "-h") == 0) {
      print_usage(out);
      std::fputs("   --version prints the version; man setup161 has the manual\n", out);
      return 0;
    }
  }
  if (args.size() > 2) {
    beep();
    std::fputs("\nToo many prameters!\n", out);
    print_usage(out);
    return 0;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (may_be_option[i] && is_option(args[i])) {
      cl.has_option = true;
      cl.option.assign(args[i], strnlen(args[i], 7));
    } else {
      cl.filename = args[i];
    }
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
