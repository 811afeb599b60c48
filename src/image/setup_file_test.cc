/*
 * Exercises loading, saving and replacing setup files on real files in a scratch directory, then
 * the factory file generator and the functions that write single records. A typical save test
 * builds a blank image, gives it a chosen delay time so that two versions can be told apart, saves
 * under a relative name and compares the raw bytes of file and backup. Because the names are
 * relative, a ScratchDir must exist before the first file is written. Checks that need a process
 * limit or an ordinary user run in a child, which reports through its status.
 */
#include "image/setup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "image/factory_gen.h"
#include "image/records.h"
#include "support/child_run.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> blank_file() {
  // A SetupImage takes 35560 bytes (659 and 658 slots of 27 bytes, plus the flag), so the tests
  // keep it on the heap rather than the stack.
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  return image_bytes(*img);
}

// Loads `bytes` as a setup file.
SetupParse load(SetupImage& img, const std::vector<uint8_t>& bytes) {
  // The bytes go through a real file because load_setup_file reads from a FILE*. The name is
  // relative, so the calling test must already hold a ScratchDir.
  write_file("in.map", bytes);
  std::FILE* f = std::fopen("in.map", "rb");
  SetupParse result = load_setup_file(f, img);
  std::fclose(f);
  return result;
}

TEST(SetupFileLoad, ExactAndLongerFilesLoad) {
  ScratchDir dir;
  auto bytes = blank_file();
  bytes[bytes.size() - 1] = 7;  // strip sentinel value
  // The first round loads the exact file, the second the same file with three bytes after the last
  // record; both must give the same image.
  for (auto extra : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    auto img = std::make_unique<SetupImage>();
    auto file = bytes;
    file.insert(file.end(), extra.begin(), extra.end());
    ASSERT_EQ(load(*img, file), SetupParse::kOk);
    EXPECT_EQ(image_bytes(*img), bytes);
    // The size is that of `saved`, 658 slots, so the scratch slot at the end of `working` stays
    // out of the comparison.
    EXPECT_EQ(std::memcmp(img->saved, img->working, sizeof img->saved), 0);
  }
}

TEST(SetupFileLoad, SlotBytesAfterLengthKeepTheirOldContents) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  auto bytes = blank_file();
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  // A slot holds its length L in byte 0 and contents in bytes 1 to L. The second load goes into
  // the same image and copies just those bytes, so a mark beyond them has to survive.
  img->working[651][5] = 0x55;  // beyond L
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  EXPECT_EQ(img->working[651][5], 0x55);
}

TEST(BackupName, Table) {
  const struct {
    const char* name;
    const char* backup;
  } cases[] = {
      {"DEFAULT.MAP", "DEFAULT.bak"},
      {"KEYS", "KEYS.bak"},
      {"store.2024.MAP", "store.2024.bak"},  // not store.bak, which store.2025.MAP has
      {"A.B.C", "A.B.bak"},
      {"dir.v2/KEYS.MAP", "dir.v2/KEYS.bak"},
      {"dir.v2/KEYS", "dir.v2/KEYS.bak"},
      {"../KEYS", "../KEYS.bak"},
      {"KEYS.bak", "KEYS.bak"},  // the file itself: the save uses own_backup_name
  };
  // The extension is whatever follows the last dot of the last path component. In "dir.v2/KEYS"
  // the dot belongs to the directory, so ".bak" is appended; in "A.B.C" just ".C" is exchanged.
  for (const auto& c : cases) EXPECT_EQ(backup_name(c.name), c.backup) << c.name;
  EXPECT_EQ(own_backup_name("KEYS.bak"), "KEYS.bak~");
}

// A setup file of the blank image with `delay` as its delay time.
std::vector<uint8_t> file_with_delay(int delay) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  // The delay acts as a version mark: files made with different delays differ, so a byte
  // comparison shows which version ended up under a name.
  store_setting(*img, rec::kDelayTime, rec::kTypeDelayTime, static_cast<uint8_t>(delay));
  return image_bytes(*img);
}

// Loads `name`, sets the delay time and saves under `save_as`.
SaveResult load_edit_save(const std::string& name, int delay, const std::string& save_as) {
  auto img = std::make_unique<SetupImage>();
  std::vector<uint8_t> bytes;
  // EXPECT is used here because gtest's ASSERT macros return without a value and do not compile in
  // a function that returns a SaveResult.
  EXPECT_EQ(read_setup_file(name, "", bytes), FileError{}) << name;
  EXPECT_EQ(load_setup_bytes(bytes, *img), SetupParse::kOk);
  store_setting(*img, rec::kDelayTime, rec::kTypeDelayTime, static_cast<uint8_t>(delay));
  return save_setup_file(*img, save_as);
}

TEST(SetupFileSave, BackupStandsBesideTheFileALinkLeadsTo) {
  ScratchDir dir;
  std::filesystem::create_directory("shared");
  write_file("shared/SHOP.MAP", file_with_delay(1));
  ASSERT_EQ(symlink("shared/SHOP.MAP", "MINE.MAP"), 0);
  ASSERT_TRUE(load_edit_save("MINE.MAP", 2, "MINE.MAP").saved());
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show whether the save had
  // replaced the link with a regular file.
  ASSERT_EQ(lstat("MINE.MAP", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file("shared/SHOP.MAP"), file_with_delay(2));
  EXPECT_EQ(read_file("shared/SHOP.bak"), file_with_delay(1));
  EXPECT_EQ(access("MINE.bak", F_OK), -1);
}

// The backup is a name of the program's own: a link planted there, to a
// file of the operator's or to the setup file itself, is replaced by the
// backup; what it led to keeps its contents.
TEST(SetupFileSave, ABackupNameThatIsALinkIsReplacedNotWrittenThrough) {
  const struct {
    const char* name;
    const char* target;
    bool hard;
  } cases[] = {
      {"symbolic link to another file", "precious.txt", false},
      {"hard link to another file", "precious.txt", true},
      {"symbolic link to the setup file", "KEYS.MAP", false},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, since the links and files of the previous one would make
    // link or symlink fail on an existing name.
    ScratchDir dir;
    write_file("precious.txt", {'m', 'i', 'n', 'e'});
    write_file("KEYS.MAP", file_with_delay(1));
    ASSERT_EQ(c.hard ? link(c.target, "KEYS.bak") : symlink(c.target, "KEYS.bak"), 0);
    ASSERT_TRUE(load_edit_save("KEYS.MAP", 2, "KEYS.MAP").saved()) << c.name;
    struct stat st;
    ASSERT_EQ(lstat("KEYS.bak", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    // A link count of 1 shows that the backup is a new file. Had the hard link been kept, the
    // count would be 2 and precious.txt would share the backup's bytes.
    EXPECT_EQ(st.st_nlink, 1u) << c.name;
    EXPECT_EQ(read_file("KEYS.bak"), file_with_delay(1)) << c.name;
    EXPECT_EQ(read_file("KEYS.MAP"), file_with_delay(2)) << c.name;
    EXPECT_EQ(read_file("precious.txt"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'})) << c.name;
  }
}

// Bytes after record 657 belong to the file: a save keeps them in the file
// and the backup, as the tool's export and import do.
TEST(SetupFileSave, BytesAfterTheRecordsAreKept) {
  ScratchDir dir;
  const std::vector<uint8_t> after = {0xDE, 0xAD, 0x00, 0x0A};
  std::vector<uint8_t> file = file_with_delay(1);
  file.insert(file.end(), after.begin(), after.end());
  write_file("KEYS.MAP", file);
  auto img = std::make_unique<SetupImage>();
  // Stands for what the program last saw on disk: the resolved name and the whole file with its
  // trailing bytes. The plan compares the disk with it, so an unchanged file leaves
  // changed_elsewhere false.
  DiskCopy last{canonical_name("KEYS.MAP"), file};
  ASSERT_EQ(load_setup_bytes(file, *img), SetupParse::kOk);
  store_setting(*img, rec::kDelayTime, rec::kTypeDelayTime, 2);
  SavePlan plan;
  // The plan has to come before the save, which takes both the plan and `last`.
  ASSERT_TRUE(plan_setup_save("KEYS.MAP", last, plan).saved());
  EXPECT_FALSE(plan.changed_elsewhere);
  ASSERT_TRUE(save_setup_file(*img, plan, last).saved());
  std::vector<uint8_t> want = file_with_delay(2);
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(read_file("KEYS.MAP"), want);
  EXPECT_EQ(read_file("KEYS.bak"), file);
  EXPECT_EQ(bytes_after_records(want), after);
  // {1, 2} is one record, length 1 and one byte of contents, far short of 658 records, so nothing
  // can follow them and the result is empty.
  EXPECT_EQ(bytes_after_records({1, 2}), std::vector<uint8_t>{});
}

TEST(SetupFileSave, ABackupThatWouldBeTheFileItselfTakesItsOwnName) {
  ScratchDir dir;
  write_file("KEYS.bak", file_with_delay(1));
  // KEYS.bak would be its own backup name, and the old contents would be lost under the new ones;
  // the save falls back to KEYS.bak~.
  ASSERT_TRUE(load_edit_save("KEYS.bak", 2, "KEYS.bak").saved());
  EXPECT_EQ(read_file("KEYS.bak"), file_with_delay(2));
  EXPECT_EQ(read_file("KEYS.bak~"), file_with_delay(1));
  // Two files with the same base name keep backups of their own.
  write_file("store.2024.MAP", file_with_delay(24));
  write_file("store.2025.MAP", file_with_delay(25));
  ASSERT_TRUE(load_edit_save("store.2024.MAP", 3, "store.2024.MAP").saved());
  ASSERT_TRUE(load_edit_save("store.2025.MAP", 4, "store.2025.MAP").saved());
  EXPECT_EQ(read_file("store.2024.bak"), file_with_delay(24));
  EXPECT_EQ(read_file("store.2025.bak"), file_with_delay(25));
}

TEST(SetupFileSave, AFullDiskLeavesBothFilesAndTheImages) {
  // The kernel's file size limit between the sizes of the two new files:
  // the backup's fits, the setup file's does not.
  ScratchDir dir;
  // The size limit and the ignored signal last as long as the process, so they are set in a child.
  // Each return code names the check that failed.
  const ChildResult r = as_ordinary_user(dir.path(), [] {
    auto img = std::make_unique<SetupImage>();
    make_blank_image(*img);
    const std::vector<uint8_t> old_file = image_bytes(*img);
    write_file("BIG.MAP", old_file);
    write_file("BIG.bak", {1, 2, 3});
    // Six codes lengthen the record: a key record has length 4 with no code and 5 with one, so six
    // codes give 10. The new file is then 6 bytes longer than the old, over the limit of 2 more
    // set below.
    set_key(*img, 0, 0x15, {31, 32, 33, 34, 35, 36});
    img->modified = 1;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // save can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t size = old_file.size() + 2;
    rlimit lim{size, size};
    // The limit comes after both old files are written and applies to the writes of the save.
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
    const SaveResult result = save_setup_file(*img, "BIG.MAP");
    if (result.error != errno_error(EFBIG) || result.failed_path != "BIG.MAP") return 11;
    // A failed save must leave the image marked as modified and still holding the edit, so that
    // the user can save again elsewhere.
    if (img->modified != 1 || image_bytes(*img) == old_file) return 12;
    if (read_file("BIG.MAP") != old_file) return 13;
    // The new backup would have fitted, yet the old one must still be there: a backup may not take
    // its place unless the setup file is written too.
    if (read_file("BIG.bak") != std::vector<uint8_t>{1, 2, 3}) return 14;
    return 0;
  });
  EXPECT_EQ(r.status, 0);
}

// A file made elsewhere (the tool's import) replaces the setup file as a
// save does: what was there, whatever it holds, becomes the backup whole.
TEST(SetupFileReplace, WhatTheFileHeldBecomesItsBackup) {
  ScratchDir dir;
  std::vector<uint8_t> not_a_setup_file(100000, 0xEE);  // longer than any setup file
  // Read as records, this is a length of 1, one byte, then a length of 0xEE, or 238, while a slot
  // holds at most 26. The replace must not depend on the old file being parseable.
  not_a_setup_file[0] = 1;
  const struct {
    const char* name;
    std::vector<uint8_t> before;  // empty: no file
    const char* backup;           // nullptr: none written
  } cases[] = {
      {"KEYS.MAP", file_with_delay(1), "KEYS.bak"},
      {"ODD.MAP", not_a_setup_file, "ODD.bak"},
      {"EMPTY.MAP", {}, nullptr},
      {"SELF.bak", file_with_delay(3), "SELF.bak~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) write_file(c.name, c.before);
    ASSERT_TRUE(replace_setup_file_keeping_backup(c.name, file_with_delay(9)).saved());
    EXPECT_EQ(read_file(c.name), file_with_delay(9));
    if (c.backup != nullptr) {
      EXPECT_EQ(read_file(c.backup), c.before);
    }
  }
  EXPECT_FALSE(std::filesystem::exists("EMPTY.bak"));
}

TEST(SetupFileReplace, ARefusedReplaceWritesNeitherFile) {
  ScratchDir dir;
  // Run as an ordinary user because root may write a file whatever its mode bits say, and the
  // refusal would not occur.
  const ChildResult r = as_ordinary_user(dir.path(), [] {
    write_file("RO.MAP", file_with_delay(1));
    if (chmod("RO.MAP", 0444) != 0) return 10;
    if (replace_setup_file_keeping_backup("RO.MAP", file_with_delay(2)).error != kReadOnly) {
      return 11;
    }
    if (read_file("RO.MAP") != file_with_delay(1) || std::filesystem::exists("RO.bak")) return 12;
    // Too large to keep whole: not replaced at all.
    std::ofstream("HUGE.MAP").seekp(kBackupLimit) << 'x';
    const SaveResult big = replace_setup_file_keeping_backup("HUGE.MAP", file_with_delay(2));
    if (big.error != errno_error(EFBIG) || big.failed_path != "HUGE.MAP") return 13;
    // One byte written at offset kBackupLimit gives a size of kBackupLimit + 1, the smallest size
    // over the limit.
    if (std::filesystem::file_size("HUGE.MAP") != kBackupLimit + 1) return 14;
    if (std::filesystem::exists("HUGE.bak")) return 15;
    // With the last argument true the same read-only file is replaced, and its old contents still
    // become the backup.
    if (!replace_setup_file_keeping_backup("RO.MAP", file_with_delay(2), true).saved()) return 16;
    return read_file("RO.bak") == file_with_delay(1) ? 0 : 17;
  });
  EXPECT_EQ(r.status, 0);
}

TEST(SetupFileSave, LoadThenSaveGivesIdenticalFiles) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  auto bytes = blank_file();
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  EXPECT_TRUE(save_setup_file(*img, "DEFAULT.MAP").saved());
  EXPECT_EQ(read_file("DEFAULT.MAP"), bytes);
  // No DEFAULT.MAP existed before this save, yet a backup is written with the loaded contents.
  // replace_setup_file_keeping_backup differs: with no old file it writes none.
  EXPECT_EQ(read_file("DEFAULT.bak"), bytes);
}

TEST(SetupFileSave, AtomicWriteLeavesNoTemporaryFiles) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  ASSERT_EQ(replace_setup_file("S.MAP", img->saved), FileError{});
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  // The setup file must be the sole entry; a temporary file left behind would make it two.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(read_file("S.MAP"), image_bytes(*img));
}

TEST(FactoryFile, GeneratorReproducesTheShippedFile) {
  std::ifstream in(std::string(SETUP161_SOURCE_DIR) + "/data/factory.txt");
  std::stringstream text;
  text << in.rdbuf();
  static uint8_t records[kRecords][kSlotSize];
  std::string error;
  ASSERT_TRUE(build_factory_image(text.str(), records, error)) << error;
  std::vector<uint8_t> bytes;
  // A record contributes its length byte and that many bytes of contents, so one of length 4 adds
  // 5 bytes; the unused rest of the slot is not part of the file.
  for (auto& r : records) bytes.insert(bytes.end(), r, r + r[0] + 1);
  EXPECT_EQ(bytes, read_file(factory_file_path()));
}

TEST(FactoryFile, QwertyPortionAndSettings) {
  ScratchDir dir;
  auto image = std::make_unique<SetupImage>();
  SetupImage& img = *image;
  std::FILE* f = std::fopen(factory_file_path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(load_setup_file(f, img), SetupParse::kOk);
  std::fclose(f);
  // Copies the used part of a location's record. Locations count from 1 and slots from 0, so
  // location 0x30 is slot 47.
  auto normal = [&](int loc) {
    return std::vector<uint8_t>(slot(img, loc - 1), slot(img, loc - 1) + slot(img, loc - 1)[0] + 1);
  };
  // In order: length 5, type 0x01, one location, 0x30, one code, 1. A key without codes has a
  // count of 0 and length 4, as 0x7E below.
  EXPECT_EQ(normal(0x30), (std::vector<uint8_t>{5, 0x01, 1, 0x30, 1, 1}));
  EXPECT_EQ(normal(0x58), (std::vector<uint8_t>{5, 0x01, 1, 0x58, 1, 64}));
  EXPECT_EQ(normal(0x81), (std::vector<uint8_t>{5, 0x01, 1, 0x81, 1, 110}));
  EXPECT_EQ(normal(0x7E), (std::vector<uint8_t>{4, 0x01, 1, 0x7E, 0}));
  EXPECT_EQ(normal(0x01), (std::vector<uint8_t>{4, 0x01, 1, 0x01, 0}));
  const uint8_t* alt30 = slot(img, rec::key_record(3, 0x30));
  EXPECT_EQ(std::vector<uint8_t>(alt30, alt30 + 5), (std::vector<uint8_t>{4, 0x13, 1, 0x30, 0}));
  EXPECT_EQ(slot(img, rec::kRepeat)[2], 1);
  EXPECT_EQ(slot(img, rec::kBarCodeOptions)[1], 0x03);
}

TEST(FactoryFile, BadDescriptionsAreRefusedWithTheirLine) {
  static uint8_t records[kRecords][kSlotSize];
  std::string error;
  // The last location is 161, or A1, so A2 is one too far. The valid first line proves that the
  // message counts lines from 1 and names the bad one.
  EXPECT_FALSE(build_factory_image("key 30 1\nkey A2 1\n", records, error));
  EXPECT_EQ(error, "line 2: bad location");
  EXPECT_FALSE(build_factory_image("key 30 113\n", records, error));
  EXPECT_FALSE(build_factory_image("setting 651 09\n", records, error));
  EXPECT_FALSE(build_factory_image("bogus\n", records, error));
}

TEST(RecordWriters, NeverWritePastTheSlot) {
  auto image = std::make_unique<SetupImage>();
  SetupImage& img = *image;
  make_blank_image(img);
  uint8_t codes[30];
  std::memset(codes, 9, sizeof codes);
  store_key_record(img, 0, 4, codes, 30, codes);
  // Contents end at byte 26. Type, location count, 4 locations and code count fill bytes 1 to 7,
  // which leaves bytes 8 to 26 for codes: 19 of the 30 are kept and the stored count says 19.
  EXPECT_EQ(slot(img, 0)[0], 26);
  EXPECT_EQ(slot(img, 0)[7], 19);
  EXPECT_EQ(slot(img, 1)[0], 4);  // the next slot is untouched
  store_code_list(img, rec::kStripeReaderSuffix, 40, codes);
  EXPECT_EQ(slot(img, rec::kStripeReaderSuffix)[0], 26);
  EXPECT_EQ(slot(img, rec::kStripeReaderSuffix)[1], 0x0A);
  // A code list has just a type and a count before its codes, so 26 - 2 = 24 of the 40 fit.
  EXPECT_EQ(slot(img, rec::kStripeReaderSuffix)[2], 24);
  store_code_list(img, rec::kStripeReaderSuffix, 0x0B, 40, codes);
  EXPECT_EQ(slot(img, rec::kStripeReaderSuffix)[0], 26);
  EXPECT_EQ(slot(img, rec::kStripeReaderSuffix)[1], 0x0B);
  store_record(img, 2, codes, 30);
  EXPECT_EQ(slot(img, 2)[0], 26);
  EXPECT_EQ(slot(img, 2)[26], 9);
  EXPECT_EQ(slot(img, 3)[0], 4);
  img.modified = 0;
  // Repeat is already 1 in the blank image. Storing an equal value returns false and leaves
  // `modified` alone; a different value, as below, returns true and sets it.
  EXPECT_FALSE(store_setting(img, rec::kRepeat, rec::kTypeRepeat, 1));
  EXPECT_EQ(img.modified, 0);
  EXPECT_TRUE(store_setting(img, rec::kRepeat, rec::kTypeRepeat, 0));
  EXPECT_EQ(img.modified, 1);
}

}  // namespace
