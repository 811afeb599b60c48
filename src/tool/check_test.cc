/*
 * Pins down check_image through the exact text of its findings. Images start blank, put or the key
 * setters change some records, and findings turns the result into lines to compare. One test takes
 * values at their limits and expects nothing, one runs a table of damaged records, and one follows
 * key code 45 through several country types.
 */
#include "tool/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "image/records.h"
#include "support/test_support.h"

namespace tool {
namespace {

// Writes the length byte and then the data, type first, without checking either, which lets a test
// build records that contradict themselves. The data must fit the record; shorter data leaves old
// bytes behind, outside the new length.
void put(SetupImage& img, int r, std::vector<uint8_t> data) {
  img.working[r][0] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), img.working[r] + 1);
}

std::vector<std::string> findings(const SetupImage& img) {
  std::vector<std::string> out;
  for (const auto& f : check_image(img)) out.push_back(finding_text(f));
  return out;
}

TEST(Check, CleanImagesGiveNothing) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  // The values from here on include the edges of what passes: hex code 0xE7, key codes 0 and 112,
  // country type 7, and 105, which the entry does store.
  set_key(*img, 0, 0x15, {31, 32, 33});
  set_group(*img, 1, {0x24, 0x2A}, {44, 31, 44});
  set_group(*img, 2, {0x01, 0x02, 0x0B, 0x0C}, {255, 0x16, 0xE7});
  set_key(*img, 3, 0x30, {0, 105, 112});
  put(*img, rec::kCountry, {0x08, 7});
  // The [0] is evaluated only when the expectation fails, so it never indexes an empty list.
  EXPECT_TRUE(findings(*img).empty()) << findings(*img)[0];
}

// Whole lists are compared, so an extra, absent or reordered finding fails a case too.
TEST(Check, EachFaultIsOneLineWithRecordLocationLevelAndReason) {
  const struct {
    const char* what;
    std::function<void(SetupImage&)> damage;
    std::vector<std::string> expected;
  } cases[] = {
      {"key cap type 3",
       [](SetupImage& img) {
         // Record 181 is 161 for the Shift level plus 0x15 - 1. The bad size ends the check of
         // this record, so one line is all it gives.
         put(img, rec::key_record(1, 0x15), {0x11, 3, 0x15, 0});
       },
       {"record 181 (key 15 Shift): key cap type 3 (1, 2 or 4)"}},
      {"geometry",
       [](SetupImage& img) {
         set_group(img, 0, {0x24, 0x30}, {31});
       },
       // Both members say so at every level.
       {"record 35 (key 24 Normal): key cap 24 30 breaks the key cap geometry rule",
        "record 47 (key 30 Normal): key cap 24 30 breaks the key cap geometry rule",
        "record 196 (key 24 Shift): key cap 24 30 breaks the key cap geometry rule",
        "record 208 (key 30 Shift): key cap 24 30 breaks the key cap geometry rule",
        "record 357 (key 24 Ctrl): key cap 24 30 breaks the key cap geometry rule",
        "record 369 (key 30 Ctrl): key cap 24 30 breaks the key cap geometry rule",
        "record 518 (key 24 Alt): key cap 24 30 breaks the key cap geometry rule",
        "record 530 (key 30 Alt): key cap 24 30 breaks the key cap geometry rule"}},
      {"members disagree",
       [](SetupImage& img) {
         // All four levels of key 24 change alike, which keeps the comparison with the Normal
         // level quiet. Key 2A still lists itself alone and so has nothing to report.
         for (int v = 0; v < 4; ++v) {
           put(img, rec::key_record(v, 0x24), {rec::kLevelType[v], 2, 0x24, 0x2A, 0});
         }
       },
       {"record 35 (key 24 Normal): key cap 24 2A, but key 2A lists 2A",
        "record 196 (key 24 Shift): key cap 24 2A, but key 2A lists 2A",
        "record 357 (key 24 Ctrl): key cap 24 2A, but key 2A lists 2A",
        "record 518 (key 24 Alt): key cap 24 2A, but key 2A lists 2A"}},
      {"levels disagree",
       [](SetupImage& img) {
         // Both members agree at Ctrl, so only the comparison with the Normal level speaks.
         put(img, rec::key_record(2, 0x24), {0x12, 2, 0x24, 0x2A, 0});
         put(img, rec::key_record(2, 0x2A), {0x12, 2, 0x24, 0x2A, 0});
       },
       {"record 357 (key 24 Ctrl): key cap 24 2A differs from the Normal level's 24",
        "record 363 (key 2A Ctrl): key cap 24 2A differs from the Normal level's 2A"}},
      {"own location missing",
       [](SetupImage& img) {
         // Key 06 does list 06, so the partner check passes. The other levels of key 05 stay quiet
         // because cap_readable rejects a Normal record without its own key.
         put(img, 4, {0x01, 1, 0x06, 0});
       },
       {"record 4 (key 05 Normal): key cap 06 does not include key 05"}},
      {"member outside",
       [](SetupImage& img) {
         // A2 is 162, one above the last location. It clears members_ok, so no partner is looked
         // up.
         put(img, 4, {0x01, 1, 0xA2, 0});
       },
       {"record 4 (key 05 Normal): member A2 is not a key location (01..A1)",
        "record 4 (key 05 Normal): key cap A2 does not include key 05"}},
      {"count past the record",
       [](SetupImage& img) {
         put(img, 4, {0x01, 1, 0x05, 3, 31});
       },
       {"record 4 (key 05 Normal): count 3 runs past the record (length 5)"}},
      {"bytes after the codes",
       [](SetupImage& img) {
         put(img, 4, {0x01, 1, 0x05, 1, 31, 32});
       },
       {"record 4 (key 05 Normal): 1 bytes after the last key code"}},
      {"short key record",
       [](SetupImage& img) {
         put(img, 4, {0x01, 1});
       },
       {"record 4 (key 05 Normal): length 2 is too short for a key record (at least 4)"}},
      {"record type",
       [](SetupImage& img) {
         put(img, 4, {0x11, 1, 0x05, 0});
       },
       {"record 4 (key 05 Normal): record type 0x11 (0x01 for the Normal level)"}},
      {"key codes the entry refuses",
       [](SetupImage& img) {
         // Of the six codes 31 alone passes, so position 5 has no line. Code 45 is refused because
         // the blank image's country type is USA.
         set_key(img, 0, 0x05, {113, 254, 29, 45, 31, 255});
       },
       {"record 4 (key 05 Normal): key code 113 at position 1 is not a key number",
        "record 4 (key 05 Normal): key code 254 at position 2 is not a key number",
        "record 4 (key 05 Normal): key code 29 at position 3 has no key (<ERR>)",
        "record 4 (key 05 Normal): key code 45 at position 4 has no key with country type USA",
        "record 4 (key 05 Normal): hex marker 255 at position 6 (only the first code may be one)"}},
      {"21 key codes",
       [](SetupImage& img) { set_key(img, 0, 0x05, std::vector<uint8_t>(21, 31)); },
       {"record 4 (key 05 Normal): 21 key codes (at most 20)"}},
      {"quad with 20 codes",
       [](SetupImage& img) {
         // The group is set first so that the partners and the other levels carry the same quad.
         // Record 0 then holds 7 bytes and 19 codes, 26 in all, under a count of 20, and the quad
         // finding takes the place of the one about running past the record.
         set_group(img, 0, {0x01, 0x02, 0x0B, 0x0C}, {});
         put(img, 0, {0x01, 4,  0x01, 0x02, 0x0B, 0x0C, 20, 31, 31, 31, 31, 31, 31,
                      31,   31, 31,   31,   31,   31,   31, 31, 31, 31, 31, 31, 31});
       },
       {"record 0 (key 01 Normal): quad key cap with 20 key codes (at most 19 fit)"}},
      {"hex codes",
       [](SetupImage& img) {
         // Behind the marker, 0xFF is judged as a hex code and not as a second marker.
         set_key(img, 0, 0x05, {255, 0xE7, 0xE8, 0xFF});
       },
       {"record 4 (key 05 Normal): hex code 0xE8 at position 3 (hex codes go up to 0xE7)",
        "record 4 (key 05 Normal): hex code 0xFF at position 4 (hex codes go up to 0xE7)"}},
      {"20 hex codes",
       [](SetupImage& img) {
         std::vector<uint8_t> codes(21, 0x10);
         codes[0] = 255;
         set_key(img, 0, 0x05, codes);
       },
       {"record 4 (key 05 Normal): hex code list of 20 codes (at most 19)"}},
      {"reader list",
       [](SetupImage& img) {
         put(img, rec::kStripeReaderSuffix, {0x0A, 2, 31});
       },
       {"record 650 (magnetic stripe suffix): count 2 runs past the record (length 3)"}},
      {"reader list code",
       [](SetupImage& img) {
         put(img, rec::kBarCodeHeader, {0x04, 1, 200});
       },
       {"record 646 (bar code header): key code 200 at position 1 is not a key number"}},
      {"country above 7",
       [](SetupImage& img) {
         put(img, rec::kCountry, {0x08, 8});
       },
       {"record 652 (country type): country type 8 is above 7"}},
      {"settings out of range",
       [](SetupImage& img) {
         // Each value is one above the highest its setting takes.
         put(img, rec::kTracks, {0x0D, 7});
         put(img, rec::kSequence, {0x0E, 6});
         put(img, rec::kRepeat, {0x10, 2});
         put(img, rec::kStrip, {0x14, 2});
       },
       {"record 653 (tracks to read): tracks value 7 is above 6",
        "record 654 (track sequence format): sequence format 6 is above 5",
        "record 656 (repeat function): repeat value 2 is above 1",
        "record 657 (strip start and end sentinel): sentinel value 2 is above 1"}},
      {"settings form",
       [](SetupImage& img) {
         // Written as 651, 655, 645 but expected in record order. A length of 3 still holds a
         // value to judge; a length of 1 holds none.
         put(img, rec::kDelayTime, {0x09, 10, 0});
         put(img, rec::kNullDelay, {0x05, 10});
         put(img, rec::kBarCodeOptions, {0x03});
       },
       {"record 645 (bar code options): length 1 leaves no value (2 expected)",
        "record 651 (delay time): length 3 (2 expected)",
        "record 655 (Null Code delay): record type 0x05 (0x0F expected)"}},
  };
  for (const auto& c : cases) {
    // A fresh image for each case keeps one case's damage out of the next.
    auto img = std::make_unique<SetupImage>();
    make_blank_image(*img);
    c.damage(*img);
    EXPECT_EQ(findings(*img), c.expected) << c.what;
  }
}

TEST(Check, KeyFortyFiveIsAKeyOutsideTheUsaLayout) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  set_key(*img, 0, 0x05, {45});
  EXPECT_EQ(findings(*img).size(), 1u);
  // Country type 2 gives code 45 a key, so its finding goes.
  put(*img, rec::kCountry, {0x08, 2});
  EXPECT_TRUE(findings(*img).empty());
  // A country type above 7 is taken as USA.
  put(*img, rec::kCountry, {0x08, 9});
  // One finding is for the value 9 itself, the other for code 45, refused again as under USA.
  EXPECT_EQ(findings(*img).size(), 2u);
}

}  // namespace
}  // namespace tool
