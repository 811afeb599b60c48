/*
 * Checks how the differences between two setup images are told, as lines from diff_images and as
 * Change parts from diff_changes. A test fills a blank image, copies it and edits the copy, so the
 * expected result holds just what the later edits did. Keys are set through set_key and set_group,
 * other records byte by byte through put. Comparisons cover the whole result, so an extra, missing
 * or misplaced change fails too.
 */
#include "tool/diff.h"

#include <gtest/gtest.h>

#include <functional>

#include "image/records.h"
#include "support/test_support.h"

namespace tool {
namespace {

// Replaces a record as it lies in the image: the length in byte 0, the data from byte 1. For
// example {0x09, 200} is stored as 02 09 C8. Older bytes past the new length stay where they are,
// and the caller must keep the data within the row and the length within one byte.
void put(SetupImage& img, int r, std::vector<uint8_t> data) {
  img.working[r][0] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), img.working[r] + 1);
}

TEST(Diff, SameImagesHaveNoDifferences) {
  auto a = std::make_unique<SetupImage>();
  make_blank_image(*a);
  set_key(*a, 1, 0x15, {31, 32, 33});
  auto b = std::make_unique<SetupImage>(*a);
  // Bytes after a record's length are no part of it.
  b->working[0][10] = 0x77;
  EXPECT_TRUE(diff_images(*a, *b).empty());
}

TEST(Diff, OneFieldChangedIsOneLineInTheOperatorsTerms) {
  // `before` runs on the blank image that both sides share and `after` on the copy alone, so a
  // case with an empty `before` compares against the blank defaults.
  const struct {
    const char* what;
    std::function<void(SetupImage&)> before, after;
    std::vector<std::string> expected;
  } cases[] = {
      {"key codes",
       [](SetupImage& img) {
         set_key(img, 1, 0x15, {31, 32, 33});
       },
       [](SetupImage& img) {
         // The pair of 44s around 33 turns d into D: 31 32 44 33 44 reads asD.
         set_key(img, 1, 0x15, {31, 32, 44, 33, 44});
       },
       {"key 15 Shift: asd -> asD"}},
      {"programmed",
       [](SetupImage&) {},
       [](SetupImage& img) { set_key(img, 0, 0x05, {2}); },
       {"key 05 Normal: <Empty> -> 1"}},
      {"same text, other codes",
       [](SetupImage& img) {
         // Both sides read A, as the closing 44 adds nothing to the text. The line would show no
         // difference, so the codes follow in hex: 44 is 2C and 31 is 1F.
         set_key(img, 0, 0x05, {44, 31, 44});
       },
       [](SetupImage& img) {
         set_key(img, 0, 0x05, {44, 31});
       },
       {"key 05 Normal: A (2C 1F 2C) -> A (2C 1F)"}},
      {"single to dual",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // No codes are given, so the change of the key cap is the one line expected.
         set_group(img, 0, {0x24, 0x2A}, {});
       },
       {"key 24: single -> dual 24 2A"}},
      {"new dual key cap told once",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // The group covers locations 24 and 2A, but both lines name the first one only; nothing
         // is repeated for 2A.
         set_group(img, 0, {0x24, 0x2A}, {31});
       },
       {"key 24: single -> dual 24 2A", "key 24 Normal: <Empty> -> a"}},
      {"dual codes told once",
       [](SetupImage& img) {
         set_group(img, 0, {0x24, 0x2A}, {31});
       },
       [](SetupImage& img) {
         set_group(img, 0, {0x24, 0x2A}, {32});
       },
       {"key 24 Normal: a -> s"}},
      {"delay time",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kDelayTime, {0x09, 200});
       },
       {"delay time: 0 ms -> 200 ms"}},
      {"country",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kCountry, {0x08, 2});
       },
       {"country type: USA -> GERMANY"}},
      {"repeat",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kRepeat, {0x10, 0});
       },
       {"repeat function: on -> off"}},
      {"null code delay",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kNullDelay, {0x0F, 5});
       },
       {"Null Code delay: 0 ms -> 5 ms"}},
      {"tracks",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kTracks, {0x0D, 4});
       },
       {"tracks to read: any -> 1&2"}},
      {"value without a name",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // 7 has no name among the track settings, so the number itself is shown instead of the
         // change being dropped.
         put(img, rec::kTracks, {0x0D, 7});
       },
       {"tracks to read: any -> value 7"}},
      {"bar code option",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kBarCodeOptions, {0x03, 0x08});
       },
       {"bar code send check digit: no -> yes"}},
      {"reader list",
       [](SetupImage&) {},
       [](SetupImage& img) {
         put(img, rec::kStripeReaderSuffix, {0x0A, 1, 43});
       },
       {"magnetic stripe suffix: <Empty> -> <Entr>"}},
      {"uninterpreted record",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // The bytes shown start after the length byte: 0B is the first data byte.
         put(img, 644, {0x0B, 0x01});
       },
       {"record 644: [0B 00] -> [0B 01]"}},
      {"record type only",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // Location, level and codes stay as they were and only the first byte goes from 01 to 05.
         // No key text can show that, so the line falls back to the raw record.
         put(img, 4, {0x05, 1, 0x05, 0});
       },
       {"record 4 (key 05 Normal): [01 01 05 00] -> [05 01 05 00]"}},
      {"setting form only",
       [](SetupImage&) {},
       [](SetupImage& img) {
         // The delay still reads 0 ms; only the extra byte differs, and it must not go unreported.
         put(img, rec::kDelayTime, {0x09, 0, 0});
       },
       {"record 651 (delay time): [09 00] -> [09 00 00]"}},
  };
  for (const auto& c : cases) {
    auto a = std::make_unique<SetupImage>();
    make_blank_image(*a);
    c.before(*a);
    auto b = std::make_unique<SetupImage>(*a);
    c.after(*b);
    EXPECT_EQ(diff_images(*a, *b), c.expected) << c.what;
  }
}

TEST(Diff, EachChangeCarriesItsParts) {
  auto a = std::make_unique<SetupImage>();
  make_blank_image(*a);
  // Code lists, key cap, setting, reader list and raw records are changed in one pair of images,
  // so that the order across kinds is tested along with the parts.
  set_key(*a, 2, 0x15, {31, 32});
  auto b = std::make_unique<SetupImage>(*a);
  set_key(*b, 2, 0x15, {44, 31, 44, 32});
  set_group(*b, 0, {0x24, 0x2A}, {});
  put(*b, rec::kDelayTime, {0x09, 200});
  put(*b, rec::kStripeReaderSuffix, {0x0A, 1, 43});
  put(*b, 644, {0x0B, 0x01});
  put(*b, 4, {0x05, 1, 0x05, 0});
  using K = Change::Kind;
  // Parts that do not apply keep their defaults: a key cap change has record -1 and level -1, and
  // settings and key caps have no raw codes. Record 4 sorts by its location 05, after the settings
  // and before key 15.
  const struct {
    K kind;
    std::string subject;
    int record, location, level;
    std::string from, to;
    std::vector<uint8_t> from_raw, to_raw;
  } expected[] = {
      {K::kRecord, "record 644", 644, 0, -1, "0B 00", "0B 01", {0x0B, 0x00}, {0x0B, 0x01}},
      {K::kList, "magnetic stripe suffix", 650, 0, -1, "<Empty>", "<Entr>", {}, {43}},
      {K::kSetting, "delay time", 651, 0, -1, "0 ms", "200 ms", {}, {}},
      {K::kRecord,
       "record 4 (key 05 Normal)",
       4,
       0x05,
       0,
       "01 01 05 00",
       "05 01 05 00",
       {0x01, 0x01, 0x05, 0x00},
       {0x05, 0x01, 0x05, 0x00}},
      {K::kCodes,
       "key 15 Ctrl",
       rec::key_record(2, 0x15),
       0x15,
       2,
       "as",
       "As",
       {31, 32},
       {44, 31, 44, 32}},
      {K::kKeyCap, "key 24", -1, 0x24, -1, "single", "dual 24 2A", {}, {}},
  };
  const std::vector<Change> changes = diff_changes(*a, *b);
  // This must be an ASSERT: the loop below indexes `expected` by the number of changes found.
  ASSERT_EQ(changes.size(), std::size(expected)) << diff_images(*a, *b)[0];
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    const auto& e = expected[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.subject, e.subject);
    EXPECT_EQ(c.record, e.record);
    EXPECT_EQ(c.location, e.location);
    EXPECT_EQ(c.level, e.level);
    EXPECT_EQ(c.from, e.from);
    EXPECT_EQ(c.to, e.to);
    EXPECT_EQ(c.from_raw, e.from_raw);
    EXPECT_EQ(c.to_raw, e.to_raw);
  }
}

TEST(Diff, LegendsFollowEachSidesCountry) {
  auto a = std::make_unique<SetupImage>();
  make_blank_image(*a);
  // Code 22 reads y under USA and code 46 reads y under Germany, so each side has to be read with
  // its own country. The codes still differ, which is why the line adds 16 and 2E.
  set_key(*a, 0, 0x15, {22});
  auto b = std::make_unique<SetupImage>(*a);
  put(*b, rec::kCountry, {0x08, 2});
  set_key(*b, 0, 0x15, {46});
  // Germany swaps y and z: what the key sends reads the same.
  EXPECT_EQ(diff_images(*a, *b), (std::vector<std::string>{"country type: USA -> GERMANY",
                                                           "key 15 Normal: y (16) -> y (2E)"}));
}

}  // namespace
}  // namespace tool
