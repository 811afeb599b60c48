#include "shell/file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "image/records.h"
#include "image/setup_file.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> blank_file() {
  TestRun run;
  make_blank_image(run.img());
  return image_bytes(run.img());
}

// Loads `bytes` as a setup file; returns the exit status (-1: loaded).
int load(TestRun& run, const std::vector<uint8_t>& bytes) {
  write_file("in.map", bytes);
  std::FILE* f = std::fopen("in.map", "rb");
  int status = exit_status_of([&] { load_setup_or_exit(*run.session, f); });
  std::fclose(f);
  return status;
}

TEST(SetupFileLoad, ShortFilesEndTheRunWithTheirMessage) {
  ScratchDir dir;
  auto bytes = blank_file();
  // Cut just before record 657's length byte.
  std::vector<uint8_t> ends_on_length_byte(bytes.begin(), bytes.end() - 3);
  std::vector<uint8_t> too_long = bytes;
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

struct SaveFixture {
  ScratchDir dir;
  TestRun run;
  explicit SaveFixture(std::string_view keys = {}) : run(keys) {
    make_blank_image(run.img());
    std::strcpy(run.session->shell.file_name, "A.MAP");
  }
};

TEST(SetupFileSave, BackupGetsTheImageAsLastLoaded) {
  SaveFixture f("<BkSp><BkSp><BkSp><BkSp><BkSp>B.MAP<Enter>");
  auto a = blank_file();
  ASSERT_EQ(load(f.run, a), -1);
  store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 200);
  ASSERT_EQ(f.run.img().modified, 1);
  EXPECT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kDone);
  EXPECT_STREQ(f.run.session->shell.file_name, "B.MAP");
  EXPECT_EQ(read_file("B.bak"), a);
  EXPECT_EQ(read_file("B.MAP"), image_bytes(f.run.img()));
  EXPECT_NE(read_file("B.MAP"), a);
  EXPECT_EQ(f.run.img().modified, 0);
  EXPECT_EQ(std::memcmp(f.run.img().saved, f.run.img().working, sizeof f.run.img().saved), 0);
}

TEST(SetupFileSave, SaveBoxShowsNameAndEscWritesNothing) {
  SaveFixture f("<Esc>");
  f.run.session->shell.file_name[0] = 0;
  EXPECT_EQ(save_dialog(*f.run.session, SaveName::kAsk), Choice::kCancelled);
  EXPECT_EQ(f.run.text(10, 8, 1), "┌");
  EXPECT_EQ(f.run.text(15, 10, 45), "Save setup file and generate backup file with");
  EXPECT_EQ(f.run.text(15, 13, 31), "Enter file name to be saved as:");
  EXPECT_EQ(f.run.text(47, 13, 11), "DEFAULT.MAP");
  EXPECT_EQ(f.run.attr(47, 13), 0x70);
  EXPECT_EQ(access("DEFAULT.MAP", F_OK), -1);
  EXPECT_EQ(access("DEFAULT.bak", F_OK), -1);
}

TEST(SetupFileSave, FailedSaveChangesNothing) {
  if (geteuid() == 0) {
    // root writes into read-only directories; the missing directory still fails.
  }
  struct Case {
    const char* name;
    const char* filename;
    bool read_only_dir;
  } cases[] = {
      {"missing directory", "nodir/X.MAP", false},
      {"read-only directory", "X.MAP", true},
  };
  for (const auto& c : cases) {
    if (c.read_only_dir && geteuid() == 0) continue;
    SaveFixture f("<Enter>");
    write_file("X.MAP", {1, 2, 3});
    write_file("X.bak", {4, 5});
    if (c.read_only_dir) chmod(".", 0555);
    std::strcpy(f.run.session->shell.file_name, c.filename);
    store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 9);
    auto saved_before = std::vector<uint8_t>(&f.run.img().saved[0][0],
                                             &f.run.img().saved[0][0] + sizeof f.run.img().saved);
    EXPECT_EQ(save_dialog(*f.run.session, SaveName::kCurrent), Choice::kCancelled) << c.name;
    if (c.read_only_dir) chmod(".", 0755);
    EXPECT_EQ(f.run.img().modified, 1) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(&f.run.img().saved[0][0],
                                   &f.run.img().saved[0][0] + sizeof f.run.img().saved),
              saved_before);
    EXPECT_EQ(read_file("X.MAP"), (std::vector<uint8_t>{1, 2, 3})) << c.name;
    EXPECT_EQ(read_file("X.bak"), (std::vector<uint8_t>{4, 5})) << c.name;
    EXPECT_EQ(f.run.fe.beep_count(), 1) << c.name;
    EXPECT_NE(row_text(f.run.con, 25).find(" Unable to save"), std::string::npos) << c.name;
    EXPECT_NE(row_text(f.run.con, 25).find(c.filename[0] == 'n' ? "nodir/X.bak" : "X.bak"),
              std::string::npos)
        << row_text(f.run.con, 25);
  }
}

struct OpenFixture {
  ScratchDir dir;
  TestRun run;
  explicit OpenFixture(std::string_view keys) : run(keys) {
    make_blank_image(run.img());
    std::strcpy(run.session->shell.file_name, "A.MAP");
    auto b = image_bytes(run.img());
    write_file("A.MAP", b);
    b[b.size() - 1] = 1;  // strip = yes
    write_file("B.MAP", b);
  }
};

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
    store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 33);
    open_dialog(*f.run.session);
    EXPECT_STREQ(f.run.session->shell.file_name, c.name_after) << c.keys;
    EXPECT_EQ(f.run.img().working[rec::kStrip][2], c.strip_after) << c.keys;
    EXPECT_EQ(f.run.img().modified, c.flag_after) << c.keys;
    EXPECT_EQ(read_file("A.MAP")[read_file("A.MAP").size() - 19] == 33, c.a_saved) << c.keys;
    EXPECT_TRUE(f.run.fe.script_done()) << c.keys;
  }
}

TEST(OpenDialog, OpenBoxAndNotFound) {
  OpenFixture f("NONE<Enter>0<Enter>");
  std::rename("A.MAP", "DEFAULT.MAP");
  open_dialog(*f.run.session);
  EXPECT_STREQ(f.run.session->shell.file_name, "DEFAULT.MAP");
  EXPECT_EQ(f.run.text(32, 9, 9), "Open File");
  EXPECT_EQ(f.run.text(15, 11, 31), "Please enter file name to open:");
  EXPECT_EQ(f.run.text(1, 24, 17), " File not found! ");
  EXPECT_EQ(f.run.text(1, 25, 49), " '0'=Re-enter file name, any other key = Cancel  ");
  EXPECT_EQ(f.run.attr(70, 25), 0x70);

  OpenFixture g("NONE<Enter>x");
  open_dialog(*g.run.session);
  EXPECT_STREQ(g.run.session->shell.file_name, "A.MAP");
  EXPECT_EQ(g.run.fe.beep_count(), 1);
}

}  // namespace
