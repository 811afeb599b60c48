/*
 * Runs the print command against a shell script that takes the place of lp and records what it
 * receives. The fixture writes a small setup file and the script and points SETUP161_LP at it; the
 * tests then compare the recorded arguments and input with the expected ones. The environment is
 * shared by the whole process, so TearDown restores SETUP161_LP and clears SETUP161_PRINT for the
 * tests that follow.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "image/records.h"
#include "shell/report.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"

namespace tool {
namespace {

std::string text_of(const std::string& path) {
  auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// print runs the print command of SETUP161_LP (here a stand-in).
class ToolPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable and an empty one are both kept as an empty old_lp_, and TearDown unsets
    // the variable in either case.
    if (const char* old = std::getenv("SETUP161_LP")) old_lp_ = old;
    make_blank_image(*img);
    slot(*img, rec::kCountry)[2] = 2;  // Germany: key 27 is Ü
    set_key(*img, 0, 1, {27, 40, 12});
    write_file("DE.MAP", image_bytes(*img));
    // The script writes one argument per line to args.txt and its input to printed.txt. It fails
    // with a message when an argument contains "nowhere", and otherwise prints a line from which
    // the command has to pick the id shop-4.
    const std::string lp =
        "#!/bin/sh\n"
        "for a in \"$@\"; do echo \"$a\"; done > args.txt\n"
        "cat > printed.txt\n"
        "case \"$*\" in *nowhere*) echo 'lp: Error - The printer or class does not exist.' >&2; "
        "exit 1;; esac\n"
        "echo 'request id is shop-4 (1 file(s))'\n";
    write_file("fake lp", {lp.begin(), lp.end()});
    chmod("fake lp", 0755);
    // The quotes keep the blank in "fake lp" inside one word, while the options after it must
    // arrive as separate arguments. The test thus covers how the command is split as well.
    setenv("SETUP161_LP", ("'" + dir.path() + "/fake lp' -o media=A4").c_str(), 1);
  }
  void TearDown() override {
    if (old_lp_.empty()) {
      unsetenv("SETUP161_LP");
    } else {
      setenv("SETUP161_LP", old_lp_.c_str(), 1);
    }
    unsetenv("SETUP161_PRINT");
  }
  ScratchDir dir;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  std::string old_lp_;
};

TEST_F(ToolPrint, SendsThePrintedReportTheTextOrThePcBytes) {
  const Result r = run({"print", "DE.MAP", "-d", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "shop-4\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(text_of("args.txt"),
            "-o\nmedia=A4\n-d\nshop\n-t\nDE.MAP\n-o\ndocument-format=application/pdf\n");
  EXPECT_EQ(text_of("printed.txt").substr(0, 5), "%PDF-");

  setenv("SETUP161_PRINT", "text", 1);
  ASSERT_EQ(run({"print", "DE.MAP", "-d", "shop"}).status, 0);
  EXPECT_EQ(text_of("args.txt"),
            "-o\nmedia=A4\n-d\nshop\n-t\nDE.MAP\n-o\ndocument-format=text/plain\n");
  EXPECT_EQ(text_of("printed.txt"), report_utf8(*img, "DE.MAP"));
  EXPECT_NE(text_of("printed.txt").find("\n\t\t 1 :ÜÖß\n"), std::string::npos);

  // No -d this time, so the recorded arguments must hold no destination at all.
  setenv("SETUP161_PRINT", "raw", 1);
  ASSERT_EQ(run({"print", "DE.MAP"}).status, 0);
  EXPECT_EQ(text_of("args.txt"), "-o\nmedia=A4\n-t\nDE.MAP\n-o\nraw\n");
  EXPECT_EQ(text_of("printed.txt"), setup_report(*img, "DE.MAP"));
}

// The three cases fail at different points: in the print command itself, on loading the setup
// file, and on the value of SETUP161_PRINT.
TEST_F(ToolPrint, RefusalsExitWithTwoAndTheReason) {
  const struct {
    std::vector<std::string> args;
    const char* print;
    std::string err;
  } cases[] = {
      {{"print", "DE.MAP", "-d", "nowhere"},
       nullptr,
       "lp: Error - The printer or class does not exist.\n"},
      {{"print", "NONE.MAP"}, nullptr, "NONE.MAP: No such file or directory\n"},
      {{"print", "DE.MAP"}, "PDF", "SETUP161_PRINT is \"PDF\"; it may be pdf, text or raw.\n"},
  };
  for (const auto& c : cases) {
    if (c.print) setenv("SETUP161_PRINT", c.print, 1);
    const Result r = run(c.args);
    // Cleared right after the run so that the next case starts from the default form.
    unsetenv("SETUP161_PRINT");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace tool
