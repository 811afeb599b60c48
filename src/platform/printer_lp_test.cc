#include "platform/printer_lp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

// A stand-in for lp in the scratch directory.
std::string fake_lp(const ScratchDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.path() + "/" + name;
  std::string text = "#!/bin/sh\n" + body + "\n";
  write_file(path, {text.begin(), text.end()});
  chmod(path.c_str(), 0755);
  return path;
}

std::string file_text(const std::string& path) {
  auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

TEST(LpPrinter, HandsTheBytesToTheCommandAsRawData) {
  ScratchDir dir;
  // A name with a space: the command is never split by a shell.
  std::string lp = fake_lp(dir, "my lp",
                           "[ \"$#:$1:$2:$3\" = '3:-o:raw:-' ] || exit 3\n"
                           "cat > printed.bin\necho 'request id is fake-1 (1 file(s))'");
  std::string report = "\r\n\tLine one\r\n";
  for (int i = 0; i < 20000; ++i) report += "\t\t 1 :{<SHFT><Home>}\r\n";
  report += std::string(
      "\x9C\xF5\x15\x00"
      "end",
      7);
  LpPrinter printer(lp);
  std::string error;
  EXPECT_TRUE(printer.print(report, error)) << error;
  EXPECT_EQ(error, "");
  std::string printed = file_text("printed.bin");
  EXPECT_EQ(printed.size(), report.size());
  EXPECT_TRUE(printed == report);
}

TEST(LpPrinter, FailuresBecomeOneLine) {
  ScratchDir dir;
  std::string big(1 << 20, 'x');
  const struct {
    const char* name;
    std::string command;
    std::string input;
    std::string error;
  } cases[] = {
      {"refused",
       fake_lp(dir, "refuses",
               "cat >/dev/null\n"
               "echo 'lp: Error - no default destination.' >&2\n"
               "echo 'second line' >&2\nexit 1"),
       "report", "Printing failed: lp: Error - no default destination."},
      {"status only", fake_lp(dir, "status", "cat >/dev/null; exit 2"), "report",
       "Printing failed: " + dir.path() + "/status ended with status 2."},
      {"quits without reading", fake_lp(dir, "quits", "exit 0"), big,
       "Printing failed: " + dir.path() + "/quits did not take the whole report."},
      {"killed", fake_lp(dir, "killed", "kill -9 $$"), "report",
       "Printing failed: " + dir.path() + "/killed ended by signal 9."},
      {"missing", dir.path() + "/no-such-lp", "report",
       "Cannot start " + dir.path() + "/no-such-lp: No such file or directory"},
  };
  for (const auto& c : cases) {
    LpPrinter printer(c.command);
    std::string error;
    EXPECT_FALSE(printer.print(c.input, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(LpPrinter, CommandComesFromTheEnvironmentOrPath) {
  const char* old = std::getenv("SETUP161_LP");
  std::string saved = old ? old : "";
  setenv("SETUP161_LP", "/opt/fake/lp", 1);
  EXPECT_EQ(LpPrinter().command(), "/opt/fake/lp");
  EXPECT_EQ(LpPrinter("/bin/other").command(), "/bin/other");
  unsetenv("SETUP161_LP");
  EXPECT_EQ(LpPrinter().command(), "lp");
  if (old) setenv("SETUP161_LP", saved.c_str(), 1);
}

}  // namespace
