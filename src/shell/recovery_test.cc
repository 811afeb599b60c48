#include "shell/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "image/records.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "support/test_support.h"

namespace {

TEST(RecoveryFile, NamesStandBesideTheSetupFileAndFitTheOpenDialog) {
  struct Case {
    const char* setup;
    int n;
    const char* want;
  } cases[] = {
      {"KEYS.MAP", 0, "KEYS.sav"},
      {"KEYS.MAP", 1, "KEYS.s01"},
      {"KEYS.MAP", 99, "KEYS.s99"},
      {"DEFAULT.MAP", 0, "DEFAULT.sav"},
      {"NOEXT", 0, "NOEXT.sav"},
      {"A.B.C", 0, "A.B.sav"},
      {"shop/KEYS.MAP", 0, "shop/KEYS.sav"},
      {"a.dir/KEYS", 2, "a.dir/KEYS.s02"},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery_name(c.setup, c.n), c.want) << c.setup;
  // Any 8.3 setup file name gives recovery names the 12-character name
  // field of the open dialog takes.
  EXPECT_LE(recovery_name("ABCDEFGH.MAP", 42).size(), 12u);
}

// Recovery files only ever take a free name: an earlier one, a link there
// (to a file of the operator's, or leading nowhere) or the setup file
// itself are passed by, never written to or through.
TEST(RecoveryFile, ANameIsClaimedOnlyWhereNothingIsThere) {
  ScratchDir dir;
  TestRun t;
  make_blank_image(t.img());
  const std::vector<uint8_t> after = {0xEE, 0xFF};
  write_file("KEYS.sav", {1});
  write_file("precious.txt", {7, 7});
  ASSERT_EQ(symlink("precious.txt", "KEYS.s01"), 0);
  ASSERT_EQ(symlink("nowhere/x", "KEYS.s02"), 0);
  ASSERT_EQ(link("precious.txt", "KEYS.s03"), 0);
  std::string written;
  EXPECT_EQ(write_recovery_file("KEYS.MAP", t.img(), after, written), FileError{});
  EXPECT_EQ(written, "KEYS.s04");
  std::vector<uint8_t> want = image_bytes(t.img());
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(read_file("KEYS.s04"), want);
  EXPECT_EQ(read_file("KEYS.sav"), std::vector<uint8_t>{1});
  EXPECT_EQ(read_file("precious.txt"), (std::vector<uint8_t>{7, 7}));
  struct stat st;
  EXPECT_EQ(lstat("KEYS.s02", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(access("nowhere", F_OK), 0);
  // A setup file that is itself a recovery file is not written over, even
  // when it is not on disk.
  EXPECT_EQ(write_recovery_file("OTHER.sav", t.img(), {}, written), FileError{});
  EXPECT_EQ(written, "OTHER.s01");
  EXPECT_NE(access("OTHER.sav", F_OK), 0);
  // Every name taken: nothing is written.
  for (int n = 0; n < kRecoveryNames; ++n) write_file(recovery_name("FULL.MAP", n), {3});
  EXPECT_EQ(write_recovery_file("FULL.MAP", t.img(), {}, written), errno_error(EEXIST));
  for (int n = 0; n < kRecoveryNames; ++n)
    EXPECT_EQ(read_file(recovery_name("FULL.MAP", n)), std::vector<uint8_t>{3});
  // The newest one is the one named at start-up.
  EXPECT_EQ(existing_recovery_file("NONE.MAP"), "");
  write_file("KEYS.sav", {4});  // written last
  struct timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  utimensat(AT_FDCWD, "KEYS.sav", later, 0);
  EXPECT_EQ(existing_recovery_file("KEYS.MAP"), "KEYS.sav");
}

// A front end whose keys end with a stop request instead of running out.
class StoppingFrontend : public Headless {
 public:
  StoppingFrontend(std::string_view keys, StopRequest stop) : Headless(keys), stop_(stop) {}
  int read_key(bool wait) override {
    if (wait && script_done()) throw stop_;
    return Headless::read_key(wait);
  }

 private:
  StopRequest stop_;
};

struct StoppedRun {
  ScratchDir dir;
  std::unique_ptr<StoppingFrontend> fe;
  std::unique_ptr<Console> con;
  std::unique_ptr<Session> session;
  std::vector<uint8_t> setup_bytes;

  StoppedRun(std::string_view keys, StopRequest stop) {
    TestRun t;
    make_blank_image(t.img());
    setup_bytes = image_bytes(t.img());
    write_file("KEYS.MAP", setup_bytes);
    fe = std::make_unique<StoppingFrontend>(keys, stop);
    con = std::make_unique<Console>(*fe);
    session = std::make_unique<Session>(*con);
  }
  int run() {
    CommandLine cl;
    cl.filename = "KEYS.MAP";
    return exit_status_of([&] { run_setup161(*session, cl); });
  }
};

// SIGTERM, SIGHUP, an outside SIGINT and a terminal gone while the image
// holds an edit: the working image is in the recovery file, the setup file
// and its backup are as they were, and main is told what to report.
TEST(RecoveryFile, AStopKeepsTheUnsavedEditInARecoveryFile) {
  for (const StopRequest stop : {StopRequest{SIGTERM, false}, StopRequest{SIGHUP, false},
                                 StopRequest{SIGINT, false}, StopRequest{SIGHUP, true}}) {
    // A key for the note on the earlier run's recovery file, then main
    // menu 6: the delay time becomes 123, not saved.
    StoppedRun r("x6123<Enter>", stop);
    write_file("KEYS.sav", {9});
    EXPECT_EQ(r.run(), 128 + stop.signal);
    const SetupImage& img = r.session->image;
    ASSERT_EQ(img.modified, 1);
    EXPECT_EQ(img.working[rec::kDelayTime][2], 123);
    EXPECT_EQ(read_file("KEYS.s01"), image_bytes(img));
    EXPECT_EQ(read_file("KEYS.sav"), std::vector<uint8_t>{9});
    EXPECT_EQ(read_file("KEYS.MAP"), r.setup_bytes);
    EXPECT_NE(access("KEYS.bak", F_OK), 0);
    const RunEnd& end = r.session->shell.end;
    EXPECT_EQ(end.signal, stop.signal);
    EXPECT_EQ(end.err_line, "setup161: unsaved changes written to KEYS.s01");
    EXPECT_EQ(end.out_line, "");
  }
}

TEST(RecoveryFile, AStopWithNothingUnsavedWritesNothing) {
  StoppedRun r("", StopRequest{SIGTERM, false});
  EXPECT_EQ(r.run(), 128 + SIGTERM);
  EXPECT_NE(access("KEYS.sav", F_OK), 0);
  EXPECT_EQ(r.session->shell.end.err_line, "");
  EXPECT_EQ(r.session->shell.end.signal, SIGTERM);
}

TEST(RecoveryFile, ARecoveryFileThatCannotBeWrittenIsReported) {
  StoppedRun r("", StopRequest{SIGTERM, false});
  r.session->shell.file_path = "nodir/KEYS.MAP";
  store_setting(r.session->image, rec::kDelayTime, rec::kTypeDelayTime, 7);
  EXPECT_EQ(exit_status_of([&] {
              end_on_stop(*r.session, StopRequest{SIGTERM, false});
            }),
            128 + SIGTERM);
  EXPECT_EQ(r.session->shell.end.err_line,
            "setup161: unsaved changes lost: cannot write nodir/KEYS.sav: No such file or "
            "directory");
}

// The line goes to standard error, a terminal: the name's control
// characters are escaped as the tool's messages escape them.
TEST(RecoveryFile, TheMessageCannotDriveTheTerminal) {
  StoppedRun r("", StopRequest{SIGTERM, false});
  r.session->shell.file_path = "K\x1b[2J.MAP";
  store_setting(r.session->image, rec::kDelayTime, rec::kTypeDelayTime, 7);
  EXPECT_EQ(exit_status_of([&] { end_on_stop(*r.session, StopRequest{SIGTERM, false}); }),
            128 + SIGTERM);
  EXPECT_EQ(r.session->shell.end.err_line, "setup161: unsaved changes written to K\\x1b[2J.sav");
  EXPECT_EQ(read_file("K\x1b[2J.sav"), image_bytes(r.session->image));
}

// The next start with that setup file names the recovery file on row 25
// and goes on with a key; without one nothing is shown or read.
TEST(RecoveryFile, TheNextStartNamesIt) {
  ScratchDir dir;
  write_file("KEYS.sav", {9});
  TestRun shown;
  shown.session->shell.file_path = "KEYS.MAP";
  run_until_keys_end([&] { recovery_note(*shown.session); });
  const std::string note = " KEYS.sav holds unsaved changes of an earlier run. Hit any key...";
  EXPECT_EQ(shown.text(1, 25, static_cast<int>(note.size())), note);
  EXPECT_EQ(shown.attr(1, 25), 0x70);
  EXPECT_EQ(shown.fe.beep_count(), 1);

  TestRun key("x");
  key.session->shell.file_path = "KEYS.MAP";
  recovery_note(*key.session);
  EXPECT_TRUE(key.fe.script_done());

  TestRun none;
  none.session->shell.file_path = "OTHER.MAP";
  recovery_note(*none.session);
  EXPECT_EQ(none.fe.beep_count(), 0);
}

}  // namespace
