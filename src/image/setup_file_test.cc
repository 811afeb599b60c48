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
#include "support/test_support.h"

namespace {

std::vector<uint8_t> blank_file() {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  return image_bytes(*img);
}

// Loads `bytes` as a setup file.
SetupParse load(SetupImage& img, const std::vector<uint8_t>& bytes) {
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
  for (auto extra : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    auto img = std::make_unique<SetupImage>();
    auto file = bytes;
    file.insert(file.end(), extra.begin(), extra.end());
    ASSERT_EQ(load(*img, file), SetupParse::kOk);
    EXPECT_EQ(image_bytes(*img), bytes);
    EXPECT_EQ(std::memcmp(img->saved, img->working, sizeof img->saved), 0);
  }
}

TEST(SetupFileLoad, SlotBytesAfterLengthKeepTheirOldContents) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  auto bytes = blank_file();
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  img->working[651][5] = 0x55;  // beyond L
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  EXPECT_EQ(img->working[651][5], 0x55);
}

TEST(BackupName, ReplacesExtensionOfTheFileName) {
  EXPECT_EQ(backup_name("DEFAULT.MAP"), "DEFAULT.bak");
  EXPECT_EQ(backup_name("KEYS"), "KEYS.bak");
  EXPECT_EQ(backup_name("A.B.C"), "A.bak");
  EXPECT_EQ(backup_name("dir.v2/KEYS.MAP"), "dir.v2/KEYS.bak");
  EXPECT_EQ(backup_name("../KEYS"), "../KEYS.bak");
}

TEST(SetupFileSave, LoadThenSaveGivesIdenticalFiles) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  auto bytes = blank_file();
  ASSERT_EQ(load(*img, bytes), SetupParse::kOk);
  EXPECT_TRUE(save_setup_file(*img, "DEFAULT.MAP").saved());
  EXPECT_EQ(read_file("DEFAULT.MAP"), bytes);
  EXPECT_EQ(read_file("DEFAULT.bak"), bytes);
}

TEST(SetupFileSave, AtomicWriteLeavesNoTemporaryFiles) {
  ScratchDir dir;
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  ASSERT_EQ(write_setup_file_atomic("S.MAP", img->saved), 0);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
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
  auto normal = [&](int loc) {
    return std::vector<uint8_t>(slot(img, loc - 1), slot(img, loc - 1) + slot(img, loc - 1)[0] + 1);
  };
  EXPECT_EQ(normal(0x30), (std::vector<uint8_t>{5, 0x01, 1, 0x30, 1, 1}));
  EXPECT_EQ(normal(0x58), (std::vector<uint8_t>{5, 0x01, 1, 0x58, 1, 64}));
  EXPECT_EQ(normal(0x81), (std::vector<uint8_t>{5, 0x01, 1, 0x81, 1, 110}));
  EXPECT_EQ(normal(0x7E), (std::vector<uint8_t>{4, 0x01, 1, 0x7E, 0}));
  EXPECT_EQ(normal(0x01), (std::vector<uint8_t>{4, 0x01, 1, 0x01, 0}));
  const uint8_t* alt30 = slot(img, rec::key_record(3, 0x30));
  EXPECT_EQ(std::vector<uint8_t>(alt30, alt30 + 5), (std::vector<uint8_t>{4, 0x13, 1, 0x30, 0}));
  EXPECT_EQ(slot(img, rec::kRepeat)[2], 1);
  EXPECT_EQ(slot(img, rec::kBcrOptions)[1], 0x03);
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
  auto image = std::make_unique<SetupImage>();
  SetupImage& img = *image;
  make_blank_image(img);
  uint8_t codes[30];
  std::memset(codes, 9, sizeof codes);
  store_key_record(img, 0, 4, codes, 30, codes);
  EXPECT_EQ(slot(img, 0)[0], 26);
  EXPECT_EQ(slot(img, 0)[7], 19);
  EXPECT_EQ(slot(img, 1)[0], 4);  // the next slot is untouched
  store_code_list(img, rec::kMsrSuffix, 40, codes);
  EXPECT_EQ(slot(img, rec::kMsrSuffix)[0], 26);
  EXPECT_EQ(slot(img, rec::kMsrSuffix)[1], 0x0A);
  EXPECT_EQ(slot(img, rec::kMsrSuffix)[2], 24);
  store_code_list(img, rec::kMsrSuffix, 0x0B, 40, codes);
  EXPECT_EQ(slot(img, rec::kMsrSuffix)[0], 26);
  EXPECT_EQ(slot(img, rec::kMsrSuffix)[1], 0x0B);
  store_record(img, 2, codes, 30);
  EXPECT_EQ(slot(img, 2)[0], 26);
  EXPECT_EQ(slot(img, 2)[26], 9);
  EXPECT_EQ(slot(img, 3)[0], 4);
  img.modified = 0;
  EXPECT_FALSE(store_setting(img, rec::kRepeat, rec::kTypeRepeat, 1));
  EXPECT_EQ(img.modified, 0);
  EXPECT_TRUE(store_setting(img, rec::kRepeat, rec::kTypeRepeat, 0));
  EXPECT_EQ(img.modified, 1);
}

}  // namespace
