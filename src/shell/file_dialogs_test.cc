/*
 * Runs the file dialogs against real files in a scratch directory, with the operator's keys given
 * to TestRun as a script. The checks compare the bytes on disk, the session's name and images, the
 * text on screen and the number of beeps. Running out of keys throws ScriptExhausted, so an
 * unexpected question fails the test, and script_done shows whether keys are left over. Expected
 * files come from blank_file and file_with_delay, which build them in separate runs and so do not
 * depend on the session under test.
 */
#include "shell/file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "image/records.h"
#include "image/settings.h"
#include "image/setup_file.h"
#include "keymap/edits.h"
#include "shell/file_names.h"
#include "support/child_run.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> blank_file() {
  TestRun run;
  make_blank_image(run.img());
  return image_bytes(run.img());
}

// Differs from blank_file only in the delay record, which lets a test tell versions of one file
// apart, such as 0, 11 and 22 in the two-copies test.
std::vector<uint8_t> file_with_delay(int delay) {
  TestRun run;
  make_blank_image(run.img());
  store_setting(run.img(), rec::kDelayTime, rec::kTypeDelayTime, static_cast<uint8_t>(delay));
  return image_bytes(run.img());
}

// Loads `bytes` as a setup file; returns the exit status (-1: loaded).
int load(TestRun& run, const std::vector<uint8_t>& bytes) {
  return exit_status_of([&] { load_setup_or_exit(*run.session, bytes); });
}

// Copies the saved image into a flat vector, so that a later state can be compared with ==. Using
// sizeof as the element count holds only while the elements are one byte wide.
std::vector<uint8_t> saved_of(SetupImage& img) {
  return std::vector<uint8_t>(&img.saved[0][0], &img.saved[0][0] + sizeof img.saved);
}

// The h or H in the final line tells the branches apart: lower case when the file stops where a
// length byte is due, upper case when it stops inside a record or a record is too long. The search
// is case-sensitive, so each case also checks which branch was taken.
TEST(SetupFileLoad, ShortFilesEndTheRunWithTheirMessage) {
  ScratchDir dir;
  auto bytes = blank_file();
  // Cut just before record 657's length byte.
  std::vector<uint8_t> ends_on_length_byte(bytes.begin(), bytes.end() - 3);
  std::vector<uint8_t> too_long = bytes;
  // The first byte is the length of the first record, and 27 is more than a slot takes.
  too_long.front() = 27;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"one byte short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
       "Hit any key to exit."},
      {"empty", {}, "hit any key to exit."},
      {"length byte missing", ends_on_length_byte, "hit any key to exit."},
      {"record longer than a slot", too_long, "Hit any key to exit."},
  };
  for (const auto& c : cases) {
    // One key answers the wait, so this run reaches the exit. The second run has no key and stops
    // at the wait, where the exception's text holds the screen.
    TestRun run("x");
    EXPECT_EQ(load(run, c.file), 1) << c.name;
    EXPECT_EQ(run.fe.beep_count(), 1) << c.name;
    // The message stands while the program waits for the key.
    TestRun waiting;
    try {
      load(waiting, c.file);
      ADD_FAILURE() << c.name << ": no wait for a key";
    } catch (const ScriptExhausted& e) {
      std::string screen = e.what();
      EXPECT_NE(screen.find("File contents error"), std::string::npos) << c.name;
      EXPECT_NE(screen.find(c.message), std::string::npos) << c.name << screen;
    }
  }
}

// dir is declared before run, so the directory exists before the session starts and outlasts it.
// The session is named A.MAP but no such file is written, so a test can check that none appears.
struct SaveFixture {
  ScratchDir dir;
  TestRun run;
  explicit SaveFixture(std::string_view keys = {}) : run(keys) {
    make_blank_image(run.img());
    run.session->shell.file_path = "A.MAP";
  }
};

// The last undo must fail and leave the 5 just loaded: an entry that survived the second load
// would put back a value belonging to the earlier file.
TEST(SetupFileLoad, TheEditHistoryStartsAtTheFileLoaded) {
  TestRun run;
  ASSERT_EQ(load(run, blank_file()), -1);
  run.session->history.apply(run.img(), "delay", [](SetupImage& img) {
    return set_setting_value(img, rec::kDelayTime, 9);
  });
  ASSERT_TRUE(run.session->history.can_undo());
  ASSERT_EQ(load(run, file_with_delay(5)), -1);
  EXPECT_FALSE(run.session->history.can_undo());
  EXPECT_FALSE(run.session->history.undo(run.img()));
  EXPECT_EQ(setting_value(run.img(), rec::kDelayTime), 5);
}

// Five backspaces remove the five characters of A.MAP before B.MAP is typed. B.MAP did not exist,
// so the backup cannot be a copy of it: B.bak receives the image as loaded, and B.MAP the one with
// delay 200.
TEST(SetupFileSave, BackupGetsTheImageAsLastLoaded) {
  SaveFixture f("<BkSp><BkSp><BkSp><BkSp><BkSp>B.MAP<Enter>");
  auto a = blank_file();
  ASSERT_EQ(load(f.run, a), -1);
  store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 200);
  ASSERT_EQ(f.run.img().modified, 1);
  EXPECT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kDone);
  EXPECT_EQ(f.run.session->shell.file_path, "B.MAP");
  EXPECT_EQ(read_file("B.bak"), a);
  EXPECT_EQ(read_file("B.MAP"), image_bytes(f.run.img()));
  EXPECT_NE(read_file("B.MAP"), a);
  EXPECT_EQ(f.run.img().modified, 0);
  EXPECT_EQ(std::memcmp(f.run.img().saved, f.run.img().working, sizeof f.run.img().saved), 0);
}

// With no session name the box offers DEFAULT.MAP. The 31-character prompt runs from column 15 to
// 45, which puts the field, one blank later, at 47.
TEST(SetupFileSave, SaveBoxShowsNameAndEscWritesNothing) {
  SaveFixture f("<Esc>");
  f.run.session->shell.file_path.clear();
  EXPECT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kCancelled);
  EXPECT_EQ(f.run.text(10, 8, 1), "┌");
  EXPECT_EQ(f.run.text(15, 10, 45), "Save setup file and generate backup file with");
  EXPECT_EQ(f.run.text(15, 13, 31), "Enter file name to be saved as:");
  EXPECT_EQ(f.run.text(47, 13, 11), "DEFAULT.MAP");
  EXPECT_EQ(f.run.attr(47, 13), 0x70);
  EXPECT_EQ(access("DEFAULT.MAP", F_OK), -1);
  EXPECT_EQ(access("DEFAULT.bak", F_OK), -1);
}

// Apart from the missing directory, each case blocks one file of a name and its backup and leaves
// the other a plain file, so the later reads prove that this one was not touched either. The first
// typed key replaces the offered A.MAP, and the final x answers the wait after the message.
TEST(SetupFileSave, AFailedSaveChangesNothingNotEvenTheName) {
  struct Case {
    const char* name;
    const char* keys;  // in the save box, over the name A.MAP
    const char* message;
  } cases[] = {
      {"missing directory", "nodir/X.MAP<Enter>", " Unable to save nodir/X.MAP: No such file"},
      {"target is a directory", "D.MAP<Enter>", " Unable to save D.MAP: Is a directory"},
      {"backup is a directory", "X.MAP<Enter>", " Unable to save X.bak: Is a directory"},
      {"target is a FIFO", "F.MAP<Enter>", " Unable to save F.MAP: Not a regular file"},
  };
  for (const auto& c : cases) {
    SaveFixture f(std::string(c.keys) + "x");
    std::filesystem::create_directory("D.MAP");
    write_file("D.bak", {4, 5});
    write_file("X.MAP", {1, 2, 3});
    std::filesystem::create_directory("X.bak");
    ASSERT_EQ(mkfifo("F.MAP", 0644), 0);
    write_file("F.bak", {4, 5});
    store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 9);
    const auto saved_before = saved_of(f.run.img());
    EXPECT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kCancelled) << c.name;
    EXPECT_EQ(f.run.session->shell.file_path, "A.MAP") << c.name;
    EXPECT_EQ(f.run.img().modified, 1) << c.name;
    EXPECT_EQ(saved_of(f.run.img()), saved_before) << c.name;
    EXPECT_EQ(read_file("X.MAP"), (std::vector<uint8_t>{1, 2, 3})) << c.name;
    EXPECT_EQ(read_file("D.bak"), (std::vector<uint8_t>{4, 5})) << c.name;
    EXPECT_EQ(read_file("F.bak"), (std::vector<uint8_t>{4, 5})) << c.name;
    EXPECT_EQ(access("A.MAP", F_OK), -1) << c.name;
    // One beep means the failure message alone; a question before saving would have added another.
    EXPECT_EQ(f.run.fe.beep_count(), 1) << c.name;
    // A backward search from position 0 can match only at the start of the row, so this is a
    // prefix test and the rest of the row is left open.
    EXPECT_EQ(row_text(f.run.con, 25).rfind(c.message, 0), 0u)
        << c.name << ": " << row_text(f.run.con, 25);
  }
}

// A directory of mode 0555 lets no file be created in it, while existing files of mode 0666 can
// still be written. With both files present the save goes into them; without X.bak the backup
// cannot be created, and X.MAP must stay as it was.
TEST(SetupFileSave, UnwritableDirectorySavesIntoTheFilesOrNotAtAll) {
  for (bool backup_exists : {true, false}) {
    ScratchDir dir;
    write_file("X.MAP", blank_file());
    if (backup_exists) write_file("X.bak", {4, 5});
    chmod("X.MAP", 0666);
    // Fails without effect in the round that has no backup.
    chmod("X.bak", 0666);
    // Root is not held back by permission bits, so the save runs in a child as an ordinary user.
    // The child reports by its status: 10 to 13 tell which step failed, and 0 is success.
    const ChildResult r = as_ordinary_user(dir.path(), [&] {
      if (chmod(".", 0555) != 0) return 10;
      TestRun run("x");
      run.session->shell.file_path = "X.MAP";
      if (load(run, blank_file()) != -1) return 11;
      store_setting(run.img(), rec::kDelayTime, rec::kTypeDelayTime, 9);
      const Choice got = save_dialog(*run.session, SaveName::kCurrent);
      if (got != (backup_exists ? Choice::kDone : Choice::kCancelled)) return 12;
      if (!backup_exists &&
          row_text(run.con, 25).rfind(" Unable to save X.bak: Permission denied", 0) != 0) {
        return 13;
      }
      return 0;
    });
    // Gives the owner write access back, without which the files in the directory could not be
    // removed.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 0) << backup_exists;
    EXPECT_EQ(read_file("X.MAP"), backup_exists ? file_with_delay(9) : blank_file());
    if (backup_exists) {
      EXPECT_EQ(read_file("X.bak"), blank_file());
    }
  }
}

// Both sessions open the file at delay 0 before either saves, so A's save puts B's record of the
// disk out of date. A has no keys, so a question would end its run; B has one key for each of the
// two questions it should get.
TEST(SetupFileSave, TwoCopiesNeverLoseAnUpdateSilently) {
  ScratchDir dir;
  write_file("SHOP.MAP", file_with_delay(0));
  TestRun a("");
  TestRun b(
      "0"
      "1");
  for (TestRun* run : {&a, &b}) ASSERT_TRUE(open_setup_path(*run->session, "SHOP.MAP"));
  store_setting(a.img(), rec::kDelayTime, rec::kTypeDelayTime, 11);
  ASSERT_EQ(save_dialog(*a.session, SaveName::kCurrent), Choice::kDone);
  EXPECT_EQ(a.fe.beep_count(), 0);

  // B's save finds A's on disk and asks; '0' keeps A's and writes nothing.
  store_setting(b.img(), rec::kDelayTime, rec::kTypeDelayTime, 22);
  EXPECT_EQ(save_dialog(*b.session, SaveName::kCurrent), Choice::kCancelled);
  EXPECT_EQ(row_text(b.con, 25).rfind(
                " SHOP.MAP was changed by another program: 1=Overwrite, 0=Cancel", 0),
            0u)
      << row_text(b.con, 25);
  EXPECT_EQ(b.fe.beep_count(), 1);
  EXPECT_EQ(b.img().modified, 1);
  EXPECT_EQ(read_file("SHOP.MAP"), file_with_delay(11));
  EXPECT_EQ(read_file("SHOP.bak"), file_with_delay(0));

  // '1' overwrites; the backup keeps A's version.
  EXPECT_EQ(save_dialog(*b.session, SaveName::kCurrent), Choice::kDone);
  EXPECT_EQ(read_file("SHOP.MAP"), file_with_delay(22));
  EXPECT_EQ(read_file("SHOP.bak"), file_with_delay(11));
  EXPECT_TRUE(b.fe.script_done());

  // B's own save is no change by another program.
  EXPECT_EQ(save_dialog(*b.session, SaveName::kCurrent), Choice::kDone);
  // Two beeps in all, one per question: the third save asked nothing, and no key was left to
  // answer it.
  EXPECT_EQ(b.fe.beep_count(), 2);
}

// A setup file whose mode lets its owner not write it is not replaced
// unseen: row 25 says "read-only" and asks; '0' writes nothing, '1' saves
// and the file keeps its mode.
TEST(SetupFileSave, AReadOnlyFileIsSavedOnlyWhenTheOperatorSaysSo) {
  ScratchDir dir;
  write_file("RO.MAP", file_with_delay(0));
  ASSERT_EQ(chmod("RO.MAP", 0444), 0);
  TestRun run("01");
  ASSERT_TRUE(open_setup_path(*run.session, "RO.MAP"));
  store_setting(run.img(), rec::kDelayTime, rec::kTypeDelayTime, 5);
  EXPECT_EQ(save_dialog(*run.session, SaveName::kCurrent), Choice::kCancelled);
  EXPECT_EQ(row_text(run.con, 25).rfind(" RO.MAP is read-only: 1=Save all the same, 0=Cancel", 0),
            0u)
      << row_text(run.con, 25);
  EXPECT_EQ(run.fe.beep_count(), 1);
  EXPECT_EQ(read_file("RO.MAP"), file_with_delay(0));
  // The refusal comes before anything is written, so not even a backup appears.
  EXPECT_NE(access("RO.bak", F_OK), 0);
  EXPECT_EQ(run.img().modified, 1);

  EXPECT_EQ(save_dialog(*run.session, SaveName::kCurrent), Choice::kDone);
  EXPECT_EQ(read_file("RO.MAP"), file_with_delay(5));
  struct stat st;
  ASSERT_EQ(stat("RO.MAP", &st), 0);
  // The mask drops the file type bits and keeps the permission bits, which must still be 0444
  // although the content is new.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_TRUE(run.fe.script_done());
}

// One PC byte becomes two UTF-8 bytes, so the typed é turns into C3 A9 in the session's path and
// in the names of both files.
TEST(SetupFileSave, NamesTypedInThePcSetAreUtf8OnDisk) {
  // 0x82 is é in the PC set.
  SaveFixture f("<0x82>T<0x82>.MAP<Enter>");
  ASSERT_EQ(load(f.run, blank_file()), -1);
  ASSERT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kDone);
  EXPECT_EQ(f.run.session->shell.file_path, "\xC3\xA9T\xC3\xA9.MAP");
  EXPECT_EQ(read_file("\xC3\xA9T\xC3\xA9.MAP"), blank_file());
  EXPECT_EQ(access("\xC3\xA9T\xC3\xA9.bak", F_OK), 0);

  // Typed again in the open box, the name finds the file.
  TestRun other("<0x82>T<0x82>.MAP<Enter>");
  // f is still alive, so this second session works in the same scratch directory. The absence of a
  // beep rules out both the save question and the not-found message.
  open_dialog(*other.session);
  EXPECT_EQ(other.session->shell.file_path, "\xC3\xA9T\xC3\xA9.MAP");
  EXPECT_EQ(other.fe.beep_count(), 0);
}

// The path has 23 characters and the field takes 15, so it shows three dots and the last 12.
// Reading 16 columns checks that a blank follows. Enter on this unchanged text must save under the
// whole path.
TEST(SetupFileSave, ALongNameIsShownByItsEndAndSavedWhole) {
  SaveFixture f("<Enter>");
  std::filesystem::create_directories("keys/shop");
  const std::string path = "keys/shop/SHOP-2024.MAP";
  f.run.session->shell.file_path = path;
  ASSERT_EQ(load(f.run, blank_file()), -1);
  ASSERT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kDone);
  EXPECT_EQ(f.run.text(47, 13, 16), "...HOP-2024.MAP ");
  EXPECT_EQ(read_file(path), blank_file());
  EXPECT_EQ(f.run.session->shell.file_path, path);

  // Backspace cannot edit what the field does not hold: it blanks the field.
  SaveFixture g("<BkSp>N.MAP<Enter>");
  g.run.session->shell.file_path = path;
  ASSERT_EQ(save_dialog(*g.run.session, SaveName::kAsk), Choice::kDone);
  EXPECT_EQ(g.run.session->shell.file_path, "N.MAP");
  EXPECT_EQ(g.run.fe.beep_count(), 0);
}

// The last column says whether the field can hold the path exactly. ../keys/SHOP.MAP has 16
// characters, one too many, and is cut to three dots and its last 12; ABCDEFGHIJK.MAP has exactly
// 15 and fits. What has no PC form becomes one question mark, whether it took three bytes on disk
// or one.
TEST(FileNames, BetweenThePcSetAndTheDisk) {
  const struct {
    const char* path;
    const char* shown;
    bool fits;
  } cases[] = {
      {"SHOP.MAP", "SHOP.MAP", true},
      {"\xC3\xA9.MAP", "\x82.MAP", true},
      {"\xE6\x97\xA5.MAP", "?.MAP", false},            // no PC character
      {"\xE9.MAP", "?.MAP", false},                    // Latin-1, no UTF-8
      {"\xE2\x98\xBA.MAP", "?.MAP", false},            // a PC glyph of a control byte
      {"../keys/SHOP.MAP", "...eys/SHOP.MAP", false},  // longer than 15
      {"ABCDEFGHIJK.MAP", "ABCDEFGHIJK.MAP", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_name(c.path), c.shown) << c.path;
    EXPECT_EQ(name_fits_field(c.path), c.fits) << c.path;
  }
  // The other direction turns each of these PC bytes into a two-byte UTF-8 sequence. A slash
  // passes through, so a typed name can include a directory.
  EXPECT_EQ(name_on_disk("\x82\x9B"), "\xC3\xA9\xC2\xA2");
  EXPECT_EQ(name_on_disk("a/b.MAP"), "a/b.MAP");
}

// B.MAP differs from A.MAP only in its last byte, the value of record 657, so the strip setting in
// the working image tells which file is loaded.
struct OpenFixture {
  ScratchDir dir;
  TestRun run;
  explicit OpenFixture(std::string_view keys) : run(keys) {
    make_blank_image(run.img());
    run.session->shell.file_path = "A.MAP";
    auto b = image_bytes(run.img());
    write_file("A.MAP", b);
    b[b.size() - 1] = 1;  // strip = yes
    write_file("B.MAP", b);
  }
};

// The first valid key answers the save question and the rest goes to the open box. Esc at the
// question keeps the mark, 0 drops it, and 1 writes delay 33 to A.MAP before B.MAP is opened. In
// the last case x is no answer, so the question waits for the 0.
TEST(OpenDialog, SaveQuestion) {
  struct Case {
    const char* keys;
    const char* name_after;
    int strip_after;  // record 657 value
    int flag_after;
    bool a_saved;
  } cases[] = {
      {"<Esc>", "A.MAP", 0, 1, false},
      {"0B.MAP<Enter>", "B.MAP", 1, 0, false},
      {"1B.MAP<Enter>", "B.MAP", 1, 0, true},
      {"x0<Esc>", "A.MAP", 0, 0, false},  // '0' clears the mark even when the open is cancelled
  };
  for (const auto& c : cases) {
    OpenFixture f(c.keys);
    // Sets the modified mark, without which open_dialog would go straight to the open box.
    store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 33);
    open_dialog(*f.run.session);
    EXPECT_EQ(f.run.session->shell.file_path, c.name_after) << c.keys;
    EXPECT_EQ(f.run.img().working[rec::kStrip][2], c.strip_after) << c.keys;
    EXPECT_EQ(f.run.img().modified, c.flag_after) << c.keys;
    // The delay value lies 19 bytes before the end of the file, so it reads 33 only if A.MAP was
    // saved.
    EXPECT_EQ(read_file("A.MAP")[read_file("A.MAP").size() - 19] == 33, c.a_saved) << c.keys;
    EXPECT_TRUE(f.run.fe.script_done()) << c.keys;
  }
}

// NONE is not found, 0 brings the box back, and a bare Enter picks the default name, which the
// rename has given a file. In the second run x gives up and the session keeps A.MAP.
TEST(OpenDialog, OpenBoxAndNotFound) {
  OpenFixture f("NONE<Enter>0<Enter>");
  std::rename("A.MAP", "DEFAULT.MAP");
  open_dialog(*f.run.session);
  EXPECT_EQ(f.run.session->shell.file_path, "DEFAULT.MAP");
  EXPECT_EQ(f.run.text(32, 9, 9), "Open File");
  EXPECT_EQ(f.run.text(15, 11, 31), "Please enter file name to open:");
  // The message has 16 characters; the seventeenth column is the blank after it.
  EXPECT_EQ(f.run.text(1, 24, 17), " File not found! ");
  EXPECT_EQ(f.run.text(1, 25, 49), " '0'=Re-enter file name, any other key = Cancel  ");
  // Column 70 lies past the 49-character message, so the attribute must cover the row beyond the
  // text too.
  EXPECT_EQ(f.run.attr(70, 25), 0x70);

  OpenFixture g("NONE<Enter>x");
  open_dialog(*g.run.session);
  EXPECT_EQ(g.run.session->shell.file_path, "A.MAP");
  EXPECT_EQ(g.run.fe.beep_count(), 1);
}

// Opening a FIFO for reading normally waits until something opens it for writing, so reaching the
// message also shows that the dialog does not hang on one. The x then cancels.
TEST(OpenDialog, WhatIsNoRegularFileIsNotFound) {
  for (const char* name : {"SUB", "FIFO"}) {
    OpenFixture f(std::string(name) + "<Enter>x");
    std::filesystem::create_directory("SUB");
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    open_dialog(*f.run.session);
    EXPECT_EQ(f.run.text(1, 24, 17), " File not found! ") << name;
    EXPECT_EQ(f.run.session->shell.file_path, "A.MAP") << name;
  }
}

}  // namespace
