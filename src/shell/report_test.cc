/*
 * Checks the setup report and the print dialog that sends it to a file or a printer. Images are
 * built blank, from the factory file or from a fixture, turned into text and compared with
 * expected files or single rows. The dialog tests feed scripted keys to print_dialog and then look
 * at its answer, the screen, the beeps, the files on disk and what the printer received. Tests
 * that touch the disk hold a ScratchDir for their whole body or loop pass, because the dialog
 * writes its output under a fixed relative name.
 */
#include "shell/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/file_io.h"
#include "image/records.h"
#include "image/setup_file.h"
#include "platform/printer.h"
#include "platform/printer_lp.h"
#include "support/test_support.h"

namespace {

// An empty result fails the expectation here under the file's name, so a missing data file is told
// apart from a report that differs. The helper still returns, and the caller then compares against
// an empty string.
std::string expected_file(const char* name) {
  auto bytes = read_file(std::string(SETUP161_SOURCE_DIR) + "/tests/data/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return {bytes.begin(), bytes.end()};
}

// Undoes what text_file_bytes does to the report's line ends: "a\r\r\n" becomes "a\r\n". One
// expected file can thus serve both the file form and the printer form. A plain CR LF does not
// match the three-byte pattern and is copied as it is.
std::string crlf_form(std::string file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file.compare(i, 3, "\r\r\n") == 0) {
      out += "\r\n";
      // Together with the loop's own increment this steps over all three matched bytes.
      i += 2;
    } else {
      out += file[i];
    }
  }
  return out;
}

// The first line where two reports differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  // After the loop this is the index of the first unequal byte, or the length of the shorter
  // string when one is a prefix of the other.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // The excerpt begins at the start of the line, so the label shows along with the wrong value.
  // The bytes before the difference are equal, so one offset serves both strings. With a
  // difference at byte 100 in a line that starts at 90, the length is 100 - 90 + 40 = 50 bytes.
  size_t start = a.rfind('\n', i);
  start = start == std::string::npos ? 0 : start + 1;
  return "at byte " + std::to_string(i) + ": got [" + a.substr(start, i - start + 40) + "] want [" +
         b.substr(start, i - start + 40) + "]";
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper but not the test that called it, which goes on with whatever the image then
// holds.
void load_factory(TestRun& run) {
  std::FILE* f = std::fopen(factory_file_path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(load_setup_file(f, run.img()), SetupParse::kOk);
  std::fclose(f);
}

// Dual and quad key caps, hex lists, long lists and settings values that no
// dialog stores.
void make_fixture(SetupImage& img) {
  // The blank image has to come first, since the stores below are laid over it. The expected
  // fixture file depends on all of these values, so a change to one of them needs a matching
  // change in report_fixture.prt.
  make_blank_image(img);
  // The number after the image is the level, counted as in the report: 0 Normal, 1 Shift, 2 Ctrl,
  // 3 Alt. A group gives one list of codes to the two or four locations named together.
  set_group(img, 0, {0x10, 0x11}, {44, 31, 44, 32});
  set_group(img, 1, {0x10, 0x11}, {30, 46, 30});
  set_group(img, 0, {0x40, 0x41, 0x50, 0x51}, {58, 70});
  set_group(img, 3, {0x40, 0x41, 0x50, 0x51}, {255, 0x16, 0x1E});
  set_key(img, 0, 0x05, {255});
  set_key(img, 2, 0x06, std::vector<uint8_t>(20, 80));
  // Two codes followed by 18 more make 20, the same length as the list stored for location 0x06
  // above.
  std::vector<uint8_t> worst = {44, 30};
  worst.insert(worst.end(), 18, 80);
  set_key(img, 1, 0x07, worst);
  // 0xA1 is 161, the last location, so the final row under a level heading has content too.
  set_key(img, 0, 0xA1, {0, 2});
  set_key(img, 3, 0xA1, {255, 0x00, 0xE7});
  const uint8_t header[] = {255, 0x0D}, suffix[] = {43}, stripe_reader_header[] = {44, 31, 44},
                stripe_reader_suffix[] = {255};
  // The number before each array is its count of codes and has to be kept in step with the array
  // by hand.
  store_code_list(img, rec::kBarCodeHeader, 2, header);
  store_code_list(img, rec::kBarCodeSuffix, 1, suffix);
  store_code_list(img, rec::kStripeReaderHeader, 3, stripe_reader_header);
  store_code_list(img, rec::kStripeReaderSuffix, 1, stripe_reader_suffix);
  store_setting(img, rec::kBarCodeOptions, rec::kTypeBarCodeOptions, 0xA8);
  store_setting(img, rec::kDelayTime, rec::kTypeDelayTime, 255);
  store_setting(img, rec::kNullDelay, rec::kTypeNullDelay, 17);
  store_setting(img, rec::kRepeat, rec::kTypeRepeat, 0);
  store_setting(img, rec::kCountry, rec::kTypeCountry, 9);
  store_setting(img, rec::kTracks, rec::kTypeTracks, 7);
  store_setting(img, rec::kSequence, rec::kTypeSequence, 6);
  store_setting(img, rec::kStrip, rec::kTypeStrip, 2);
}

// Each image is checked in its file form, and the printer form is checked against the same data
// with the extra CR taken out. The difference text is built only when a comparison fails, because
// the streamed part of the macro is evaluated only then.
TEST(SetupReport, MatchesTheExpectedFiles) {
  {
    TestRun run;
    load_factory(run);
    std::string want = expected_file("report_factory.prt");
    std::string got = text_file_bytes(setup_report(run.img(), "DEFAULT.MAP"));
    EXPECT_EQ(got, want) << first_difference(got, want);
    EXPECT_EQ(setup_report(run.img(), "DEFAULT.MAP"), crlf_form(want));
  }
  {
    TestRun run;
    make_fixture(run.img());
    std::string want = expected_file("report_fixture.prt");
    std::string got = text_file_bytes(setup_report(run.img(), "SHOP.MAP"));
    EXPECT_EQ(got, want) << first_difference(got, want);
  }
}

// Takes a plain function pointer, so the lambda passed in cannot capture anything.
std::string report_of(void (*change)(SetupImage&)) {
  TestRun run;
  make_blank_image(run.img());
  change(run.img());
  return setup_report(run.img(), "X.MAP");
}

// The rows also fix the padding. General labels are filled to 16 columns and stripe reader labels
// to 24, so "Delay time" gets six blanks before its colon. "Strip start and end sentinel" has 28
// characters and is left unpadded. Some reader values end in a blank of their own, which belongs
// to the expected text.
TEST(SetupReport, SettingsLines) {
  const struct {
    int r;
    uint8_t value;
    const char* line;
  } cases[] = {
      {rec::kCountry, 0, "Country type    : USA\r\n"},
      {rec::kCountry, 1, "Country type    : UK\r\n"},
      {rec::kCountry, 2, "Country type    : GERMANY\r\n"},
      {rec::kCountry, 3, "Country type    : ITALY\r\n"},
      {rec::kCountry, 4, "Country type    : FRANCE\r\n"},
      {rec::kCountry, 5, "Country type    : SWITZERLAND\r\n"},
      {rec::kCountry, 6, "Country type    : BELGIUM\r\n"},
      {rec::kCountry, 7, "Country type    : SPAIN\r\n"},
      {rec::kCountry, 8, "Country type    : USA\r\n"},
      {rec::kCountry, 255, "Country type    : USA\r\n"},
      {rec::kRepeat, 1, "Repeat function : ON\r\n"},
      {rec::kRepeat, 200, "Repeat function : ON\r\n"},
      {rec::kTracks, 4, "Track(s) to read        : 1 & 2 \r\n"},
      {rec::kTracks, 6, "Track(s) to read        : All \r\n"},
      {rec::kSequence, 5, "Track(s) sequence format: 3-2-1 \r\n"},
      {rec::kStrip, 1, "Strip start and end sentinel: Yes \r\n"},
      {rec::kDelayTime, 200, "Delay time      : 200 ms\r\n"},
  };
  for (const auto& c : cases) {
    TestRun run;
    make_blank_image(run.img());
    // The value is byte 2 of the record. Writing it directly lets the table use numbers outside
    // the known choices: country types 8 and 255 print as USA, and a repeat value of 200 prints as
    // ON.
    slot(run.img(), c.r)[2] = c.value;
    std::string report = setup_report(run.img(), "X.MAP");
    // The two tabs tie the match to the start of a row.
    EXPECT_NE(report.find(std::string("\t\t") + c.line), std::string::npos) << c.line;
  }
  // With all eight bits set some options read YES and others NO, so a set bit does not mean the
  // same for each option. bar_code_option_on settles which way round an option is.
  const std::string all_set = report_of([](SetupImage& img) { slot(img, 645)[2] = 0xFF; });
  EXPECT_NE(all_set.find("UPC/EAN     : NO\r\n\t\tSend check digit                : YES\r\n"
                         "\t\tEnable check digit verification : YES\r\n"
                         "\t\tEnable Code 39 Full ASCII       : NO\r\n"
                         "\t\tSend UPC/EAN supplemental code  : YES\r\n"),
            std::string::npos);
}

TEST(SetupReport, EntriesUseTheStoredLegends) {
  TestRun run;
  make_blank_image(run.img());
  // Country type 2 is GERMANY, and it must be stored before the report is made because the
  // renderings take their legends from it.
  store_setting(run.img(), rec::kCountry, rec::kTypeCountry, 2);
  set_key(run.img(), 0, 0x0A, {22, 46, 80});
  set_key(run.img(), 1, 0x0B, {97});  // a rendering with a space second
  set_key(run.img(), 2, 0x0C, {61});
  std::string report = setup_report(run.img(), "X.MAP");
  // Locations print in hex, two columns wide, so 0x0A appears as " A". The line ends around the
  // text make the whole row count, not just a part of it.
  EXPECT_NE(report.find("\r\n\t\t A :zy<Einfg>\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n\t\t B :< 5 >\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n\t\t C :<SP>\r\n"), std::string::npos);
  EXPECT_NE(report.find("Setup file name : X.MAP\r\n"), std::string::npos);
}

// Damaged records render inside their bounds and the report still ends.
TEST(SetupReport, DamagedKeyRecordsStayInside) {
  // Two kinds of damage in one image: a key cap size that puts the first code out of reach, and a
  // code count that is too large. The report takes the size from the Normal-level record for all
  // four levels, so the bad size at location 0x20 reaches the other levels' rows as well.
  TestRun run;
  make_blank_image(run.img());
  uint8_t* s = slot(run.img(), rec::key_record(0, 0x20));
  s[0] = 26;
  s[2] = 200;  // a key cap size no record can hold
  uint8_t* t = slot(run.img(), rec::key_record(1, 0x21));
  // The code that is there still renders, as "a", and the overlong count then shows as <ERR> in
  // place of bytes from beyond the record.
  t[0] = 5;
  t[4] = 9;  // a count that runs past the record
  t[5] = 31;
  std::string report = setup_report(run.img(), "X.MAP");
  EXPECT_NE(report.find("\r\n\t\t20 :\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n\t\t21 :a<ERR>\r\n"), std::string::npos);
  // The 71 bytes are two line ends and a tab (5), 64 equals signs and a closing line end (2).
  // Finding them at the end shows that the report ran through to its closing rule.
  EXPECT_EQ(report.substr(report.size() - 71), "\r\n\r\n\t" + std::string(64, '=') + "\r\n");
}

// Records the job; polls with the given run times, then answers `result`.
class FakePrinter : public Printer {
 public:
  // Copies the job's parts so that tests can look at them after the dialog has returned.
  PrintResult print(const PrintJob& job, const PrintPoll& poll) override {
    title = job.title;
    text = job.text;
    pc = job.pc;
    // The PDF maker has to be called during print, since it refers to variables in the dialog's
    // own frame. "(none)" records that no maker was supplied.
    pdf = job.pdf ? job.pdf() : "(none)";
    ++calls;
    for (int t : run_ms) {
      if (!poll(t)) return {PrintResult::kCancelled, "", "", ""};
      // Runs after the poll has returned true, so a test sees the screen as that poll left it, and
      // keys added here are first read by the next poll.
      if (polled) polled(t);
    }
    return result;
  }
  std::string title, text, pc, pdf;
  int calls = 0;
  // By default there is one poll at 0 ms. A poll reads and drops waiting keys, so a test whose
  // script holds a key for a later message empties this list.
  std::vector<int> run_ms{0};
  std::function<void(int)> polled;
  PrintResult result{PrintResult::kPrinted, "shop-1", "", ""};
};

TEST(PrintDialog, DrawsTheBox) {
  ScratchDir dir;
  TestRun run;
  make_blank_image(run.img());
  run.session->shell.file_path = "SHOP.MAP";
  // The script has no keys, so the dialog draws its box and then throws at its first read. That
  // leaves the finished screen for the checks below.
  EXPECT_THROW(print_dialog(*run.session), ScriptExhausted);
  const struct {
    int x, y;
    const char* text;
  } lines[] = {
      {30, 9, "Print Setup Data"},
      {30, 10, "> SHOP.MAP"},
      {15, 12, "You can either print the setup data into a file"},
      {15, 13, "(SETUP.PRT), or to the printer."},
      {15, 15, "Select output file:"},
      {15, 16, "(0=File  1=Printer  Esc=Cancel)"},
  };
  for (const auto& l : lines) EXPECT_EQ(run.text(l.x, l.y, std::strlen(l.text)), l.text);
  EXPECT_EQ(run.text(10, 8, 1), "┌");
  // The picture is 59 columns by 10 rows with its corner at column 10, row 8, so its last cell is
  // at 10 + 59 - 1 = 68 and 8 + 10 - 1 = 17.
  EXPECT_EQ(run.text(68, 17, 1), "┘");
  EXPECT_EQ(run.attr(40, 12), 0x70);
  // The dialog places the cursor at 26, 8 inside the box, which on the screen is 10 + 26 - 1 = 35
  // and 8 + 8 - 1 = 15.
  EXPECT_EQ(run.con.screen_x(), 35);
  EXPECT_EQ(run.con.screen_y(), 15);
}

TEST(PrintDialog, OutputChoice) {
  struct Case {
    const char* name;
    const char* keys;
    Choice result;
    int beeps;
  } cases[] = {
      {"Esc", "<Esc>", Choice::kCancelled, 0},
      {"refused keys beep", "x2<Enter><Esc>", Choice::kCancelled, 3},
      {"file", "0", Choice::kDone, 0},
      {"file after a refused key", "90", Choice::kDone, 1},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // The old content shows whether the file was touched: Esc has to leave it, and "0" has to
    // replace it whole.
    write_file(kReportFileName, {'o', 'l', 'd'});
    TestRun run(c.keys);
    make_fixture(run.img());
    // Cleared after the fixture's stores, so the check at the end of the loop speaks for the
    // dialog alone.
    run.img().modified = 0;
    run.session->shell.file_path = "SHOP.MAP";
    EXPECT_EQ(print_dialog(*run.session), c.result) << c.name;
    EXPECT_EQ(run.fe.beep_count(), c.beeps) << c.name;
    EXPECT_TRUE(run.fe.script_done()) << c.name;
    auto bytes = read_file(kReportFileName);
    std::string file(bytes.begin(), bytes.end());
    EXPECT_EQ(file, c.result == Choice::kCancelled ? "old" : expected_file("report_fixture.prt"))
        << c.name;
    EXPECT_EQ(run.img().modified, 0) << c.name;
  }
}

// A disk with no room left.
class FullDisk : public DiskCalls {
 public:
  // Creating the object puts it in place of the normal disk calls, and destroying it takes it out
  // again. Copying is deleted because the destructor of a copy would remove the hook while the
  // first object was still in use.
  FullDisk() { set_disk_calls(this); }
  ~FullDisk() override { set_disk_calls(nullptr); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ssize_t pwrite(int, const void*, size_t, off_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST(PrintDialog, FileFailuresAreShown) {
  struct Case {
    const char* name;
    void (*make)();
    bool full;
    const char* message;
  } cases[] = {
      {"a directory", [] { ASSERT_EQ(mkdir(kReportFileName, 0755), 0); }, false,
       " Unable to create print file! Hit any key..."},
      // A device node of our own needs root; a link to one would be replaced.
      {"a device",
       [] {
         if (geteuid() == 0) {
           ASSERT_EQ(mknod(kReportFileName, S_IFCHR | 0666, makedev(1, 7)), 0);
         } else {
           ASSERT_EQ(mkfifo(kReportFileName, 0644), 0);
         }
       },
       false, " Unable to create print file! Hit any key..."},
      {"a FIFO", [] { ASSERT_EQ(mkfifo(kReportFileName, 0644), 0); }, false,
       " Unable to create print file! Hit any key..."},
      {"disk full",
       [] {
         write_file(kReportFileName, {'o', 'l', 'd'});
       },
       true, " Unable to write print file! Hit any key..."},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    c.make();
    struct stat before;
    // lstat looks at the directory entry itself. Its inode number is kept because a file replaced
    // whole would come back with a different one.
    ASSERT_EQ(lstat(kReportFileName, &before), 0);
    {
      // The full disk is set up after the case has made its file and goes away at the end of this
      // block, before the final checks. It is declared ahead of the test runs, so it outlives
      // them.
      std::unique_ptr<FullDisk> full;
      if (c.full) full = std::make_unique<FullDisk>();
      TestRun run("0");
      make_blank_image(run.img());
      // The message waits for a key: the script has none left.
      EXPECT_THROW(print_dialog(*run.session), ScriptExhausted) << c.name;
      // Comparing all 80 columns also shows that the rest of the row was cleared.
      EXPECT_EQ(run.text(1, 25, 80), c.message + std::string(80 - std::strlen(c.message), ' '))
          << c.name;
      EXPECT_EQ(run.fe.beep_count(), 1) << c.name;
      // The same failure with a key to answer the message: the dialog then returns kDone, as it
      // does after a success.
      TestRun again("0 ");
      make_blank_image(again.img());
      EXPECT_EQ(print_dialog(*again.session), Choice::kDone) << c.name;
      EXPECT_TRUE(again.fe.script_done()) << c.name;
    }
    // Nothing was replaced: the old file, the device or the FIFO is still there.
    struct stat after;
    ASSERT_EQ(lstat(kReportFileName, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    if (c.full) {
      EXPECT_EQ(read_file(kReportFileName), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
  }
}

// "SETUP.PRT" is the program's own name: a link there (symbolic or hard)
// is replaced by the report, what it led to stays; a file there keeps its
// mode.
TEST(PrintDialog, TheReportReplacesALinkAndKeepsAFilesMode) {
  // One pass each for a symbolic and a hard link. The regular file type rules out a symbolic link
  // still in place, and a link count of 1 rules out a hard link still shared with the victim file.
  for (const bool hard : {false, true}) {
    ScratchDir dir;
    mkdir("elsewhere", 0755);
    write_file("elsewhere/victim.txt", {'o', 'l', 'd'});
    if (hard) {
      ASSERT_EQ(link("elsewhere/victim.txt", kReportFileName), 0);
    } else {
      ASSERT_EQ(symlink("elsewhere/victim.txt", kReportFileName), 0);
    }
    TestRun run("0");
    make_fixture(run.img());
    run.session->shell.file_path = "SHOP.MAP";
    EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
    struct stat st;
    ASSERT_EQ(lstat(kReportFileName, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << hard;
    EXPECT_EQ(st.st_nlink, 1u) << hard;
    EXPECT_EQ(read_file("elsewhere/victim.txt"), (std::vector<uint8_t>{'o', 'l', 'd'})) << hard;
    const auto bytes = read_file(kReportFileName);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected_file("report_fixture.prt"));
  }
  ScratchDir dir;
  write_file(kReportFileName, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(kReportFileName, 0600), 0);
  TestRun run("0");
  make_fixture(run.img());
  EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
  struct stat st;
  ASSERT_EQ(stat(kReportFileName, &st), 0);
  // The mask keeps the permission bits and drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Location 1 sends Ü Ö ß on the German layout; location 2 sends nothing.
void make_german(SetupImage& img) {
  // The second location is stored with an empty list, which gives a row that ends right after its
  // colon.
  make_blank_image(img);
  slot(img, rec::kCountry)[2] = 2;
  set_key(img, 0, 1, {27, 40, 12});
  set_key(img, 0, 2, {});
}

TEST(Report, Utf8FormHasTheLegendsAndLfLineEnds) {
  TestRun run;
  load_factory(run);
  // Without national legends the text form is the printer's with LF ends.
  const std::string pc = setup_report(run.img(), "DEFAULT.MAP");
  std::string lf = pc;
  // Removes the CR of one pair at a time and stops when no pair is left.
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(report_utf8(run.img(), "DEFAULT.MAP"), lf);

  make_german(run.img());
  // The name is given in UTF-8 and has to come out unchanged. report_utf8 builds the report with
  // an empty name and inserts this one afterwards, so its bytes do not pass through the character
  // conversion.
  const std::string text = report_utf8(run.img(), "Läden.MAP");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("\t               Setup file name : Läden.MAP\n"), std::string::npos);
  EXPECT_NE(text.find("\t\tCountry type    : GERMANY\n"), std::string::npos);
  EXPECT_NE(text.find("\n\t\t 1 :ÜÖß\n\t\t 2 :\n"), std::string::npos) << text;
  // A tab, 64 equals signs and one LF make 66 bytes.
  EXPECT_EQ(text.substr(text.size() - 66), "\t" + std::string(64, '=') + "\n");
}

TEST(PrintDialog, PrinterGetsBothFormsAndTheTitle) {
  ScratchDir dir;
  FakePrinter printer;
  TestRun run("1");
  make_fixture(run.img());
  run.session->shell.file_path = "SHOP.MAP";
  run.session->shell.printer = &printer;
  EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
  EXPECT_EQ(printer.calls, 1);
  EXPECT_EQ(printer.title, "SHOP.MAP");
  // The printer form keeps plain CR LF ends, because text_file_bytes is applied on the way to the
  // file and not for the printer.
  EXPECT_EQ(printer.pc, crlf_form(expected_file("report_fixture.prt")));
  EXPECT_EQ(printer.text, report_utf8(run.img(), "SHOP.MAP"));
  EXPECT_EQ(printer.pdf, "(none)");
  EXPECT_TRUE(run.fe.script_done());
  // An empty read here means that choosing the printer left no report file behind.
  EXPECT_TRUE(read_file(kReportFileName).empty());
  EXPECT_EQ(run.fe.beep_count(), 0);
}

// The printed report comes from the maker main hands down, for the file and
// title printed; a note of the printer (another form went) is shown.
TEST(PrintDialog, PrinterGetsThePrintedReportAndItsNoteIsShown) {
  ScratchDir dir;
  FakePrinter printer;
  printer.result.note = "The queue takes no PDF: the report went as text.";
  printer.run_ms = {};  // keys typed while the command runs are dropped
  TestRun run("1 ");
  make_fixture(run.img());
  run.session->shell.file_path = "shops/SHOP.MAP";
  run.session->shell.printer = &printer;
  run.session->shell.report_pdf = [&](const SetupImage& img, const std::string& path,
                                      const std::string& title) {
    // Comparing addresses shows that the maker receives the session's own image and not a copy.
    EXPECT_EQ(&img, &run.img());
    return "%PDF " + path + " " + title;
  };
  EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
  EXPECT_EQ(printer.pdf, "%PDF shops/SHOP.MAP " + printer.title);
  // A note goes through the same row-25 line as a failure, key prompt included, though the report
  // was printed. The blank in the script answers it.
  EXPECT_EQ(run.text(1, 25, 66),
            " The queue takes no PDF: the report went as text. Hit any key...  ");
  EXPECT_TRUE(run.fe.script_done());
}

TEST(PrintDialog, PrintFailuresAreOneWholeLine) {
  const std::string long_words =
      "lp: Error - the scheduler at printserver.example.org:631 took too long to answer the "
      "request";
  const struct {
    std::string message;
    std::string row;
  } cases[] = {
      {"lp: Error - No default destination.",
       " lp: Error - No default destination. Hit any key..."},
      {"lp: Error - The printer or class does not exist.",
       " lp: Error - The printer or class does not exist. Hit any key..."},
      // In the operator's language; a character the PC set lacks shows as '?'.
      {"lp: Fehler – Kein Standardziel verfügbar.",
       " lp: Fehler ? Kein Standardziel verfügbar. Hit any key..."},
      // Too long for the key prompt: the message keeps the row.
      {std::string(70, 'x'), " " + std::string(70, 'x')},
      // Too long for the row: whole words, then "...".
      {long_words, " lp: Error - the scheduler at printserver.example.org:631 took too long to..."},
  };
  // A line may take 79 columns. The 70 x's need 1 + 70 + 15 = 86 with the prompt, so the prompt is
  // left out and 71 remain. The long message is cut at the last blank up to index 76, which is 74,
  // just before "answer", and the dots bring it to 77.
  for (const auto& c : cases) {
    FakePrinter printer;
    printer.result = {PrintResult::kFailed, "", c.message, ""};
    printer.run_ms = {};  // keys typed while the command runs are dropped
    TestRun run("1 ");
    make_blank_image(run.img());
    run.session->shell.printer = &printer;
    EXPECT_EQ(print_dialog(*run.session), Choice::kDone) << c.message;
    EXPECT_TRUE(run.fe.script_done()) << c.message;
    EXPECT_EQ(run.fe.beep_count(), 1) << c.message;
    EXPECT_EQ(row_text(run.con, 25).substr(0, c.row.size()), c.row) << c.message;
    // The last column stays blank because the line is limited to one less than the screen width.
    EXPECT_EQ(text_at(run.con, 80, 25, 1), " ") << c.message;
  }
  // A session with no printer set gets its own message, and the dialog still ends with kDone.
  TestRun run("1 ");
  make_blank_image(run.img());
  EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
  EXPECT_EQ(run.text(1, 25, 40), " No printer is set up. Hit any key...   ");
}

TEST(PrintDialog, WhilePrintingEscCancelsAndRow25SaysSo) {
  {
    // A print command still running after a second: row 25 tells how to stop it.
    FakePrinter printer;
    // The times lie on both sides of the limit and exactly on it. The row is still blank at 500,
    // the notice appears at 1000, and at 1500 it stands unchanged.
    printer.run_ms = {0, 500, kPrintNoticeMs, 1500};
    std::vector<std::string> rows;
    TestRun run("1");
    printer.polled = [&](int) { rows.push_back(run.text(1, 25, 30)); };
    make_blank_image(run.img());
    run.session->shell.printer = &printer;
    EXPECT_EQ(print_dialog(*run.session), Choice::kDone);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], std::string(30, ' '));
    EXPECT_EQ(rows[2], " Printing... Esc=Cancel       ");
    EXPECT_EQ(rows[3], rows[2]);
    EXPECT_EQ(run.fe.beep_count(), 0);
  }
  {
    // Keys other than Esc are dropped; Esc ends the print without a message.
    FakePrinter printer;
    printer.run_ms = {0, 50, 100};
    // The x and F1 are dropped by the poll at 0 ms. Esc is added after the poll at 50 has passed,
    // so the poll at 100 finds it and ends the print. All of this is well under the notice time,
    // so row 25 stays blank.
    TestRun run("1x<F1>");
    printer.polled = [&](int t) {
      if (t == 50) run.fe.keys("<Esc>");
    };
    make_blank_image(run.img());
    run.session->shell.printer = &printer;
    EXPECT_EQ(print_dialog(*run.session), Choice::kCancelled);
    EXPECT_TRUE(run.fe.script_done());
    EXPECT_EQ(run.fe.beep_count(), 0);
    EXPECT_EQ(run.text(1, 25, 30), std::string(30, ' '));
  }
}

// The real print command against stand-ins that never end: Esc, or the time
// limit with a message, brings the menu back.
TEST(PrintDialog, AHangingPrintCommandNeverFreezesTheScreen) {
  ScratchDir dir;
  const std::string hangs = dir.path() + "/hangs";
  // exec replaces the shell with sleep, so ending that one process leaves nothing running behind
  // it.
  const std::string body = "#!/bin/sh\nexec sleep 600\n";
  write_file(hangs, {body.begin(), body.end()});
  chmod(hangs.c_str(), 0755);
  LpPrinter::Settings s;
  s.command = {hangs};
  // This limit is the source of the "0.3 s" in the message checked below.
  s.time_limit_ms = 300;
  LpPrinter printer(s);
  {
    // Esc is already waiting when the command starts, so a poll finds it and the print ends as
    // cancelled, without a message to answer.
    TestRun run("1<Esc>");
    make_blank_image(run.img());
    run.session->shell.printer = &printer;
    EXPECT_EQ(print_dialog(*run.session), Choice::kCancelled);
    EXPECT_TRUE(run.fe.script_done());
  }
  {
    // The message waits for a key.
    TestRun run("1");
    make_blank_image(run.img());
    run.session->shell.printer = &printer;
    run_until_keys_end([&] { print_dialog(*run.session); });
    EXPECT_EQ(row_text(run.con, 25).substr(0, 19), " Printing stopped: ");
    EXPECT_NE(row_text(run.con, 25).find(" did not finish in 0.3 s."), std::string::npos);
    EXPECT_EQ(run.fe.beep_count(), 1);
  }
}

}  // namespace
