/*
 * Runs parse_command_line on tables of argument lists and checks the status, the output, the beep
 * count and the fields of CommandLine. run() supplies argv[0], catches the output in memory and
 * returns it, and the tests compare it with the table row. Accepted lines print nothing, refused
 * ones beep once and print the usage, and version and help print without a beep.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "version.h"

namespace {

struct Case {
  std::vector<const char*> args;
  bool accepted;        // else refused with status 0
  const char* message;  // first line of the output, "" for none
  std::string filename;
  bool has_option;
  int download_port;
};

std::string run(const Case& c, CommandLine& cl, int& beeps) {
  std::vector<const char*> argv = {"setup161"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream allocates the buffer itself: buf and len can be relied on once the stream is
  // closed below, and buf then has to be freed here.
  std::FILE* out = open_memstream(&buf, &len);
  const std::optional<int> refused =
      parse_command_line(static_cast<int>(argv.size()), argv.data(), cl, out, [&] { ++beeps; });
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  // A returned status means that the program should end, so it must be present exactly when the
  // row is not accepted.
  EXPECT_EQ(refused.has_value(), !c.accepted);
  EXPECT_EQ(refused.value_or(0), 0);
  return text;
}

TEST(CommandLine, Table) {
  // The last of several file names or ports wins. "/d:12345678" is cut to the 7 characters
  // "/d:1234", and its port is the fourth character, 1; a port character other than 1..3 gives 0.
  // After "--" even "/d:1" is a file name.
  const Case cases[] = {
      {{}, true, "", "", false, 0},
      {{"KEYS.MAP"}, true, "", "KEYS.MAP", false, 0},
      {{"A.MAP", "B.MAP"}, true, "", "B.MAP", false, 0},
      {{"/D:2"}, true, "", "", true, 2},
      {{"/d:1", "X"}, true, "", "X", true, 1},
      {{"/d:3"}, true, "", "", true, 3},
      {{"/d:"}, true, "", "", true, 0},
      {{"/d:7"}, true, "", "", true, 0},
      {{"/d:12345678"}, true, "", "", true, 1},
      {{"/d:1", "/d:2"}, true, "", "", true, 2},
      {{"-d:1"}, true, "", "-d:1", false, 0},
      {{"/d"}, false, "Syntax: setup??? [filename] [/d:port]", "", true, 0},
      {{"/D"}, false, "Syntax: setup??? [filename] [/d:port]", "", true, 0},
      {{"/x"}, false, "Invalid command option!", "", true, 0},
      {{"/"}, false, "Invalid command option!", "", true, 0},
      {{"a", "b", "c"}, false, "Too many prameters!", "", false, 0},
      {{"--", "a", "b", "c"}, false, "Too many prameters!", "", false, 0},
      // Paths: every other argument that starts with '/' is a file name.
      {{"/srv/keys/SHOP.MAP"}, true, "", "/srv/keys/SHOP.MAP", false, 0},
      {{"/d-1"}, true, "", "/d-1", false, 0},
      {{"/dev/shm/K.MAP", "/d:2"}, true, "", "/dev/shm/K.MAP", true, 2},
      {{"/1"}, true, "", "/1", false, 0},
      {{"../keys/SHOP.MAP"}, true, "", "../keys/SHOP.MAP", false, 0},
      {{"ABCDEFGHIJKLMNOP"}, true, "", "ABCDEFGHIJKLMNOP", false, 0},
      // "--" ends the options.
      {{"--", "/d:1"}, true, "", "/d:1", false, 0},
      {{"--", "--help"}, true, "", "--help", false, 0},
      {{"/d:3", "--", "/x"}, true, "", "/x", true, 3},
      {{"--", "-h", "--"}, true, "", "--", false, 0},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    int beeps = 0;
    std::string out = run(c, cl, beeps);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    if (c.accepted) {
      EXPECT_EQ(out, "") << what;
      EXPECT_EQ(beeps, 0) << what;
      EXPECT_EQ(cl.filename, c.filename) << what;
      EXPECT_EQ(cl.has_option, c.has_option) << what;
      EXPECT_EQ(cl.download_port, c.download_port) << what;
    } else {
      EXPECT_EQ(beeps, 1) << what;
      // The two error messages start with a newline, while a bare "/d" prints the usage alone;
      // dropping that newline makes the first line comparable in both cases.
      std::string first = out.substr(out[0] == '\n' ? 1 : 0);
      first = first.substr(0, first.find('\n'));
      EXPECT_EQ(first, c.message) << what;
      EXPECT_NE(out.find("   port= 1, 2, or 3 (COM1, COM2, or Keyboard connector)\n"),
                std::string::npos);
    }
  }
}

TEST(CommandLine, UsageText) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  print_usage(out);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  std::vector<std::string> lines;
  // Each line, the last one too, has to end with a newline: that is what brings p to text.size()
  // and ends the loop.
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find('\n', p);
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Syntax: setup??? [filename] [/d:port]");
  EXPECT_EQ(lines[1].rfind("   ??? = ", 0), 0u);
  EXPECT_NE(lines[1].find("161"), std::string::npos);
  EXPECT_EQ(lines[2], "   filename = setup file to open");
  EXPECT_EQ(lines[3], "   port= 1, 2, or 3 (COM1, COM2, or Keyboard connector)");
}

}  // namespace

TEST(CommandLine, VersionAndHelpPrintWithoutBeep) {
  const std::string version = std::string("setup161 ") + kSetup161Version + "\n";
  // Help or version found before "--" wins over a bad option and over too many parameters; in the
  // last row "--version" comes after it and is only a file name.
  const struct {
    std::vector<const char*> args;
    bool version;
  } cases[] = {
      {{"--version"}, true},
      {{"KEYS.MAP", "/d:1", "--version"}, true},
      {{"a", "b", "--version"}, true},  // before the count of parameters
      {{"--help"}, false},
      {{"-h"}, false},
      {{"/x", "-h"}, false},
      {{"-h", "--", "--version"}, false},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    int beeps = 0;
    // Not accepted, because a status is returned here too; run() uses only the arguments and that
    // flag.
    const std::string out = run({c.args, false, "", "", false, 0}, cl, beeps);
    EXPECT_EQ(beeps, 0) << c.args.back();
    if (c.version) {
      EXPECT_EQ(out, version);
    } else {
      EXPECT_EQ(out.rfind("Syntax: setup??? [filename] [/d:port]\n", 0), 0u) << out;
      EXPECT_NE(out.find("--version"), std::string::npos) << out;
    }
  }
}
