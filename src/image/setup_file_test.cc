#include "image/setup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image/factory_gen.h"
#include "image/records.h"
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
  int status = exit_status_of([&] { init_file_buf(*run.ctx, f); });
  std::fclose(f);
  return status;
}

TEST(SetupFileLoad, ExactAndLongerFilesLoad) {
  ScratchDir dir;
  auto bytes = blank_file();
  bytes[bytes.size() - 1] = 7;  // strip sentinel value
  for (auto extra : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    TestRun run;
    auto file = bytes;
    file.insert(file.end(), extra.begin(), extra.end());
    ASSERT_EQ(load(run, file), -1);
    EXPECT_EQ(image_bytes(run.img()), bytes);
    EXPECT_EQ(std::memcmp(run.img().saved, run.img().working, sizeof run.img().saved), 0);
  }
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

TEST(SetupFileLoad, SlotBytesAfterLengthKeepTheirOldContents) {
  ScratchDir dir;
  TestRun run;
  auto bytes = blank_file();
  ASSERT_EQ(load(run, bytes), -1);
  run.img().working[651][5] = 0x55;  // beyond L
  ASSERT_EQ(load(run, bytes), -1);
  EXPECT_EQ(run.img().working[651][5], 0x55);
}

TEST(BackupName, ReplacesExtensionOfTheFileName) {
  EXPECT_EQ(backup_name("DEFAULT.MAP"), "DEFAULT.bak");
  EXPECT_EQ(backup_name("KEYS"), "KEYS.bak");
  EXPECT_EQ(backup_name("A.B.C"), "A.bak");
  EXPECT_EQ(backup_name("dir.v2/KEYS.MAP"), "dir.v2/KEYS.bak");
  EXPECT_EQ(backup_name("../KEYS"), "../KEYS.bak");
}

struct SaveFixture {
  ScratchDir dir;
  TestRun run;
  explicit SaveFixture(std::string_view keys = {}) : run(keys) {
    make_blank_image(run.img());
    std::strcpy(run.ctx->shell.filename1, "A.MAP");
  }
};

TEST(SetupFileSave, LoadThenSaveGivesIdenticalFiles) {
  SaveFixture f;
  auto bytes = blank_file();
  ASSERT_EQ(load(f.run, bytes), -1);
  std::strcpy(f.run.ctx->shell.filename1, "DEFAULT.MAP");
  EXPECT_EQ(save_setup(*f.run.ctx, 0), 1);
  EXPECT_EQ(read_file("DEFAULT.MAP"), bytes);
  EXPECT_EQ(read_file("DEFAULT.bak"), bytes);
}

TEST(SetupFileSave, BackupGetsTheImageAsLastLoaded) {
  SaveFixture f("<BkSp><BkSp><BkSp><BkSp><BkSp>B.MAP<Enter>");
  auto a = blank_file();
  ASSERT_EQ(load(f.run, a), -1);
  store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 200);
  ASSERT_EQ(f.run.img().modified, 1);
  EXPECT_EQ(save_setup(*f.run.ctx, 1), 1);
  EXPECT_STREQ(f.run.ctx->shell.filename1, "B.MAP");
  EXPECT_EQ(read_file("B.bak"), a);
  EXPECT_EQ(read_file("B.MAP"), image_bytes(f.run.img()));
  EXPECT_NE(read_file("B.MAP"), a);
  EXPECT_EQ(f.run.img().modified, 0);
  EXPECT_EQ(std::memcmp(f.run.img().saved, f.run.img().working, sizeof f.run.img().saved), 0);
}

TEST(SetupFileSave, SaveBoxShowsNameAndEscWritesNothing) {
  SaveFixture f("<Esc>");
  f.run.ctx->shell.filename1[0] = 0;
  EXPECT_EQ(save_setup(*f.run.ctx, 1), 27);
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
    std::strcpy(f.run.ctx->shell.filename1, c.filename);
    store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 9);
    auto saved_before = std::vector<uint8_t>(&f.run.img().saved[0][0],
                                             &f.run.img().saved[0][0] + sizeof f.run.img().saved);
    EXPECT_EQ(save_setup(*f.run.ctx, 0), 27) << c.name;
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

TEST(SetupFileSave, AtomicWriteLeavesNoTemporaryFiles) {
  ScratchDir dir;
  TestRun run;
  make_blank_image(run.img());
  ASSERT_EQ(write_setup_file_atomic("S.MAP", run.img().saved), 0);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_EQ(read_file("S.MAP"), image_bytes(run.img()));
}

struct OpenFixture {
  ScratchDir dir;
  TestRun run;
  explicit OpenFixture(std::string_view keys) : run(keys) {
    make_blank_image(run.img());
    std::strcpy(run.ctx->shell.filename1, "A.MAP");
    auto b = image_bytes(run.img());
    write_file("A.MAP", b);
    b[b.size() - 1] = 1;  // strip = yes
    write_file("B.MAP", b);
  }
};

TEST(OpenSetup, SaveQuestion) {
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
    open_setup(*f.run.ctx);
    EXPECT_STREQ(f.run.ctx->shell.filename1, c.name_after) << c.keys;
    EXPECT_EQ(f.run.img().working[rec::kStrip][2], c.strip_after) << c.keys;
    EXPECT_EQ(f.run.img().modified, c.flag_after) << c.keys;
    EXPECT_EQ(read_file("A.MAP")[read_file("A.MAP").size() - 19] == 33, c.a_saved) << c.keys;
    EXPECT_TRUE(f.run.fe.script_done()) << c.keys;
  }
}

TEST(OpenSetup, OpenBoxAndNotFound) {
  OpenFixture f("NONE<Enter>0<Enter>");
  std::rename("A.MAP", "DEFAULT.MAP");
  open_setup(*f.run.ctx);
  EXPECT_STREQ(f.run.ctx->shell.filename1, "DEFAULT.MAP");
  EXPECT_EQ(f.run.text(32, 9, 9), "Open File");
  EXPECT_EQ(f.run.text(15, 11, 31), "Please enter file name to open:");
  EXPECT_EQ(f.run.text(1, 24, 17), " File not found! ");
  EXPECT_EQ(f.run.text(1, 25, 49), " '0'=Re-enter file name, any other key = Cancel  ");
  EXPECT_EQ(f.run.attr(70, 25), 0x70);

  OpenFixture g("NONE<Enter>x");
  open_setup(*g.run.ctx);
  EXPECT_STREQ(g.run.ctx->shell.filename1, "A.MAP");
  EXPECT_EQ(g.run.fe.beep_count(), 1);
}

TEST(FactoryFile, GeneratorReproducesTheShippedFile) {
  std::ifstream in(std::string(SETUP161_SOURCE_DIR) + "/data/factory.txt");
  std::stringstream text;
  text << in.rdbuf();
  static uint8_t records[kRecords][kSlotSize];
  std::string error;
  ASSERT_TRUE(build_factory_image(text.str(), records, error)) << error;
  std::vector<uint8_t> bytes;
  for (auto& r : records) bytes.insert(bytes.end(), r, r + r[0] + 1);
  EXPECT_EQ(bytes, read_file(factory_file_path()));
}

TEST(FactoryFile, QwertyPortionAndSettings) {
  ScratchDir dir;
  TestRun run;
  std::FILE* f = std::fopen(factory_file_path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  init_file_buf(*run.ctx, f);
  std::fclose(f);
  auto normal = [&](int loc) {
    return std::vector<uint8_t>(slot(run.img(), loc - 1),
                                slot(run.img(), loc - 1) + slot(run.img(), loc - 1)[0] + 1);
  };
  EXPECT_EQ(normal(0x30), (std::vector<uint8_t>{5, 0x01, 1, 0x30, 1, 1}));
  EXPECT_EQ(normal(0x58), (std::vector<uint8_t>{5, 0x01, 1, 0x58, 1, 64}));
  EXPECT_EQ(normal(0x81), (std::vector<uint8_t>{5, 0x01, 1, 0x81, 1, 110}));
  EXPECT_EQ(normal(0x7E), (std::vector<uint8_t>{4, 0x01, 1, 0x7E, 0}));
  EXPECT_EQ(normal(0x01), (std::vector<uint8_t>{4, 0x01, 1, 0x01, 0}));
  const uint8_t* alt30 = slot(run.img(), rec::key_record(3, 0x30));
  EXPECT_EQ(std::vector<uint8_t>(alt30, alt30 + 5), (std::vector<uint8_t>{4, 0x13, 1, 0x30, 0}));
  EXPECT_EQ(slot(run.img(), rec::kRepeat)[2], 1);
  EXPECT_EQ(slot(run.img(), rec::kBcrOptions)[1], 0x03);
}

TEST(FactoryFile, BadDescriptionsAreRefusedWithTheirLine) {
  static uint8_t records[kRecords][kSlotSize];
  std::string error;
  EXPECT_FALSE(build_factory_image("key 30 1\nkey A2 1\n", records, error));
  EXPECT_EQ(error, "line 2: bad location");
  EXPECT_FALSE(build_factory_image("key 30 113\n", records, error));
  EXPECT_FALSE(build_factory_image("setting 651 09\n", records, error));
  EXPECT_FALSE(build_factory_image("bogus\n", records, error));
}

TEST(RecordWriters, NeverWritePastTheSlot) {
  TestRun run;
  make_blank_image(run.img());
  uint8_t codes[30];
  std::memset(codes, 9, sizeof codes);
  store_key_record(run.img(), 0, 4, codes, 30, codes);
  EXPECT_EQ(slot(run.img(), 0)[0], 26);
  EXPECT_EQ(slot(run.img(), 0)[7], 19);
  EXPECT_EQ(slot(run.img(), 1)[0], 4);  // the next slot is untouched
  store_code_list(run.img(), rec::kMsrSuffix, 40, codes);
  EXPECT_EQ(slot(run.img(), rec::kMsrSuffix)[0], 26);
  EXPECT_EQ(slot(run.img(), rec::kMsrSuffix)[1], 0x0A);
  EXPECT_EQ(slot(run.img(), rec::kMsrSuffix)[2], 24);
  store_code_list(run.img(), rec::kMsrSuffix, 0x0B, 40, codes);
  EXPECT_EQ(slot(run.img(), rec::kMsrSuffix)[0], 26);
  EXPECT_EQ(slot(run.img(), rec::kMsrSuffix)[1], 0x0B);
  store_record(run.img(), 2, codes, 30);
  EXPECT_EQ(slot(run.img(), 2)[0], 26);
  EXPECT_EQ(slot(run.img(), 2)[26], 9);
  EXPECT_EQ(slot(run.img(), 3)[0], 4);
  run.img().modified = 0;
  EXPECT_FALSE(store_setting(run.img(), rec::kRepeat, rec::kTypeRepeat, 1));
  EXPECT_EQ(run.img().modified, 0);
  EXPECT_TRUE(store_setting(run.img(), rec::kRepeat, rec::kTypeRepeat, 0));
  EXPECT_EQ(run.img().modified, 1);
}

}  // namespace
