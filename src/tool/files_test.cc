// The tool's files: what it reads (bounded, regular files only), what it
// writes (through the editor's writer, "-" standard output), and how it
// names them in messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/records.h"
#include "support/child_run.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "tool/output.h"

namespace tool {
namespace {

// Built from the range, not from a C string, so zero bytes in a setup file survive the comparison.
std::string as_text(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// The built program, for tests that need a process of its own: real standard input and output, or
// its peak memory.
std::string tool_path() {
  return std::string(SETUP161_BINARY_DIR) + "/setup161-tool";
}

// Gives each test a valid K.MAP, a BAD.MAP with one wrong value, and K.TXT, the text form of
// K.MAP. K.TXT is made by the export command itself; if that fails, the ASSERT in SetUp keeps the
// test body from running.
class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    make_blank_image(*img);
    set_key(*img, 1, 0x15, {31, 32, 33});
    write_file("K.MAP", image_bytes(*img));
    auto faulty = std::make_unique<SetupImage>(*img);
    // Byte 0 is the length and byte 1 the type, so byte 2 is the country value. This one byte is
    // all that sets BAD.MAP apart from K.MAP, and it gives check and diff something to print.
    faulty->working[rec::kCountry][2] = 9;
    write_file("BAD.MAP", image_bytes(*faulty));
    ASSERT_EQ(run({"export", "K.MAP", "-o", "K.TXT"}).status, 0);
  }
  ScratchDir dir;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
};

TEST_F(ToolFiles, ImportThroughALinkWritesTheFileItLeadsTo) {
  std::filesystem::create_directory("shared");
  // The old content is no valid setup file; import has to replace it without reading it as one.
  // The unusual mode 0640 shows later whether the mode was carried over.
  write_file("shared/SHOP.MAP", {1, 2, 3});
  ASSERT_EQ(chmod("shared/SHOP.MAP", 0640), 0);
  ASSERT_EQ(symlink("shared/SHOP.MAP", "MINE.MAP"), 0);
  const Result r = run({"import", "K.TXT", "-o", "MINE.MAP"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  // lstat looks at the link itself: a writer that renames a new file over the name given would
  // leave a regular file here.
  ASSERT_EQ(lstat("MINE.MAP", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file("shared/SHOP.MAP"), read_file("K.MAP"));
  ASSERT_EQ(stat("shared/SHOP.MAP", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // What it held is kept as the editor's save keeps it, beside the file.
  EXPECT_EQ(read_file("shared/SHOP.bak"), (std::vector<uint8_t>{1, 2, 3}));
  // The backup is named after the file the link leads to, not after the link.
  EXPECT_FALSE(std::filesystem::exists("MINE.bak"));
  ASSERT_EQ(stat("shared/SHOP.bak", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A setup file whose mode makes it read-only is refused with status 2 and
// a message naming --force, which then writes it (keeping the mode).
TEST_F(ToolFiles, ImportRefusesAReadOnlySetupFileUnlessForced) {
  write_file("RO.MAP", {1, 2, 3});
  ASSERT_EQ(chmod("RO.MAP", 0444), 0);
  const Result refused = run({"import", "K.TXT", "-o", "RO.MAP"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "RO.MAP: cannot write: read-only (--force writes it all the same)\n");
  // The refusal has to come before anything is opened for writing, so the three old bytes are
  // still there.
  EXPECT_EQ(read_file("RO.MAP"), (std::vector<uint8_t>{1, 2, 3}));
  const Result forced = run({"import", "K.TXT", "-o", "RO.MAP", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file("RO.MAP"), read_file("K.MAP"));
  struct stat st;
  ASSERT_EQ(stat("RO.MAP", &st), 0);
  // --force gets past the read-only mode without clearing it: the new file is 0444 again.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(ToolFiles, OutputsThatAreNoRegularFileAreRefusedBeforeWriting) {
  std::filesystem::create_directory("DIR");
  // Nobody reads from this FIFO, so a plain open for writing would block and the test would hang.
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  // Root can replace or change a device node, so it gets a private one and the real /dev/full is
  // out of reach. Other users cannot make nodes and use a link.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod("DEV", S_IFCHR | 0666, makedev(1, 7)), 0);  // a /dev/full of our own
  } else {
    ASSERT_EQ(symlink("/dev/full", "DEV"), 0);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A name that leads to an open pipe, as /dev/stdout does in a shell pipeline. Both ends stay
  // open until the checks are done, so the link keeps resolving.
  ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), "STDOUT"), 0);
  const struct {
    const char* target;
    const char* reason;
  } targets[] = {
      {"DIR", "Is a directory"},
      {"FIFO", "Not a regular file"},
      {"DEV", "Not a regular file"},
      {"STDOUT", "Not a regular file"},
  };
  for (const auto& t : targets) {
    for (std::vector<std::string> args : {std::vector<std::string>{"export", "K.MAP", "-o"},
                                          {"report", "K.MAP", "-o"},
                                          {"import", "K.TXT", "-o"}}) {
      // The same inode and mode before and after show that the target was neither replaced nor
      // changed. lstat is used so that for DEV and STDOUT a link is compared itself, not what it
      // leads to.
      struct stat before, after;
      ASSERT_EQ(lstat(t.target, &before), 0);
      args.push_back(t.target);
      const Result r = run(args);
      EXPECT_EQ(r.status, 2) << args[0] << " " << t.target;
      EXPECT_NE(r.err.find(std::string(t.target) + ": cannot write: " + t.reason),
                std::string::npos)
          << r.err;
      ASSERT_EQ(lstat(t.target, &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << args[0] << " " << t.target;
      EXPECT_EQ(after.st_mode, before.st_mode) << args[0] << " " << t.target;
    }
  }
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ToolFiles, DashIsStandardOutputForEveryFileWritten) {
  // The import case is also a round trip: K.TXT must give back K.MAP byte for byte.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"export", "K.MAP", "-o", "-"}, as_text(read_file("K.TXT"))},
      {{"report", "K.MAP", "-o", "-"}, run({"report", "K.MAP"}).out},
      {{"import", "K.TXT", "-o", "-"}, as_text(read_file("K.MAP"))},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // "-" must not be taken for a file name as well.
    EXPECT_EQ(access("-", F_OK), -1) << c.args[0];
  }
}

TEST_F(ToolFiles, NamesInMessagesCannotDriveTheTerminal) {
  // Escape, newline, a C1 control in UTF-8 and a lone Latin-1 byte are shown as \x and two hex
  // digits per byte, while the valid é stays as it is. The C1 literal is split because the hex
  // escape would otherwise take in the 1 after it.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"A\x1b[2JB.MAP", "A\\x1b[2JB.MAP"},
      {"line\nbreak", "line\\x0abreak"},
      {"c1\xc2\x9b"
       "1m",
       "c1\\xc2\\x9b1m"},
      {"latin1\xe9", "latin1\\xe9"},
      {"caf\xc3\xa9.MAP", "caf\xc3\xa9.MAP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_path(c.name), c.shown);
    const Result r = run({"check", c.name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.shown + ": No such file or directory\n");
    // The name serves as input and output here, so both of import's messages about it are covered.
    const Result i = run({"import", c.name, "-o", c.name});
    EXPECT_EQ(i.err.find('\x1b'), std::string::npos) << i.err;
  }
  // Nor in the report for a terminal, which names the file in its text.
  const std::string sneaky = "A\x1b[2JB.MAP";
  write_file(sneaky, read_file("K.MAP"));
  // The file is opened under its raw name and only shown in the escaped form, so the report
  // succeeds.
  const Result r = run({"report", sneaky, "--utf8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("A\\x1b[2JB.MAP"), std::string::npos);
}

TEST_F(ToolFiles, InputIsBoundedAndOnlyRegularFilesAreRead) {
  std::filesystem::create_directory("DIR");
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  {
    // The inner block closes the stream, which flushes it, before the tool reads the file.
    std::ofstream big("BIG.TXT", std::ios::binary);
    // (4 << 20) + 1 is 4194305 bytes, one more than the 4 MiB allowed.
    big << std::string((4u << 20) + 1, '#');
  }
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"check", "DIR"}, "DIR: Is a directory\n"},
      {{"check", "FIFO"}, "FIFO: Not a regular file\n"},  // no wait for a writer
      {{"check", "/dev/zero"}, "/dev/zero: Not a regular file\n"},
      {{"import", "FIFO", "-o", "X.MAP"}, "FIFO: Not a regular file\n"},
      {{"import", "BIG.TXT", "-o", "X.MAP"},
       "BIG.TXT: longer than 4 MiB, more than any form of a setup file\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // None of the refused imports may leave a file behind, not even an empty one.
  EXPECT_EQ(access("X.MAP", F_OK), -1);
  // Standard input that never ends is read up to the bound.
  const ChildResult r =
      run_program({tool_path(), "import", "-", "-o", "Y.MAP"}, "/dev/zero", "/dev/null");
  // /dev/zero is refused by name above but is read when it is standard input, so here the byte
  // limit alone ends the reading. The message carries the program's name because this is the real
  // program, not run().
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "setup161-tool: -: longer than 4 MiB, more than any form of a setup file\n");
}

TEST_F(ToolFiles, MalformedJsonIsAMessageNeverAnAbort) {
  std::string form = as_text(read_file("K.TXT"));
  ASSERT_EQ(run({"export", "K.MAP", "--format", "json", "-o", "K.JSON"}).status, 0);
  const std::string json = as_text(read_file("K.JSON"));
  std::string big_number = json;
  // 12 is the length of "version": 1 with its quotes. The text has to match the export's spacing
  // exactly: when find fails, replace throws.
  big_number.replace(big_number.find("\"version\": 1"), 12, "\"version\": 1e400");
  // 1e400 is beyond the range of a double, about 1.8e308, and the 30-digit number is beyond 64
  // bits. They stand at the top, nested and in an otherwise valid form, as a parser may fail at a
  // different point for each. The rest are an unclosed object, a byte that is not UTF-8, and empty
  // input.
  const std::string cases[] = {
      "1e400",
      "-1e400",
      "[1e400]",
      "{\"format\": 1e400}",
      "123456789012345678901234567890",
      big_number,
      "{",
      "\xff",
      "",
  };
  for (const auto& text : cases) {
    write_file("IN.JSON", std::vector<uint8_t>(text.begin(), text.end()));
    const Result r = run({"import", "IN.JSON", "--format", "json", "-o", "X.MAP"});
    // An exception that escaped would not give this status with both messages: the reason under
    // the input's name, and the note that the output was not written.
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find("IN.JSON: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("X.MAP: not written"), std::string::npos) << r.err;
  }
  EXPECT_EQ(access("X.MAP", F_OK), -1);
}

TEST_F(ToolFiles, AHugeFileIsReadWithinAFewMegabytes) {
  // A valid image and 300 MB of zeros after it, sparse: it costs no disk.
  const int fd = open("BIG.MAP", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> bytes = read_file("K.MAP");
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Extends the file to 314572800 bytes with a hole that reads as zeros.
  ASSERT_EQ(ftruncate(fd, 300 << 20), 0);
  close(fd);
  // The small file gives the baseline, which holds the program and its libraries. Each check is a
  // process of its own, so that one run's peak does not count for the other.
  const ChildResult small = run_program({tool_path(), "check", "K.MAP"}, "/dev/null", "/dev/null");
  const ChildResult big = run_program({tool_path(), "check", "BIG.MAP"}, "/dev/null", "/dev/null");
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_EQ(big.status, 0) << big.err;
  // Peak resident sets in kB: the huge file adds what the small one does.
  EXPECT_LT(big.max_rss_kb, small.max_rss_kb + 4096)
      << "small " << small.max_rss_kb << " kB, big " << big.max_rss_kb << " kB";
}

TEST_F(ToolFiles, AFullStandardOutputIsAFailureWithTheReason) {
  // Every command here has something to print; one without output would never notice the full
  // device.
  const std::vector<std::string> cases[] = {
      {"export", "K.MAP"},
      {"export", "K.MAP", "-o", "-"},
      {"report", "K.MAP"},
      {"import", "K.TXT", "-o", "-"},
      {"diff", "K.MAP", "BAD.MAP"},
      {"check", "BAD.MAP"},
      {"ports"},
      {"--help"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Writes to /dev/full fail with ENOSPC. With buffered output the error may appear only at the
    // flush, so the status has to be settled after that, for --help too.
    const ChildResult r = run_program(argv, "/dev/null", "/dev/full");
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("standard output: cannot write: No space left on device\n"),
              std::string::npos)
        << args[0] << ": " << r.err;
  }
}

}  // namespace
}  // namespace tool
