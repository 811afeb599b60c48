#include "keymap/verify.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/records.h"
#include "support/test_support.h"
#include "support/typing_keyboard.h"

namespace {

using Codes = std::vector<uint8_t>;

void set_setting(SetupImage& img, int r, uint8_t value) {
  const uint8_t data[] = {2, slot(img, r)[1], value};
  store_record(img, r, data + 1, 2);
  slot(img, r)[0] = data[0];
}

struct Bench {
  Bench(int delay = 0, int null_delay = 0) {
    make_blank_image(*image);
    set_setting(*image, rec::kDelayTime, static_cast<uint8_t>(delay));
    set_setting(*image, rec::kNullDelay, static_cast<uint8_t>(null_delay));
    keyboard.delay_ms = delay;
    keyboard.null_delay_ms = null_delay;
  }
  // Presses `codes` as the keyboard plays them, `gap` ms after the last key.
  void press(const Codes& codes, int gap = 1000) {
    last = keyboard.play(codes, last + gap, &events);
  }
  VerifyResult result() const { return verify_keys(*image, events, last + 10000); }
  SetupImage& img() { return *image; }

  std::unique_ptr<SetupImage> image = std::make_unique<SetupImage>();
  TypingKeyboard keyboard;
  std::vector<KeyEvent> events;
  int64_t last = 0;
};

std::vector<Codes> arrived(const VerifyResult& r) {
  std::vector<Codes> out;
  for (const auto& k : r.keys) out.push_back(k.codes);
  return out;
}

TEST(Verify, PauseCoversTheLongestRunOfNullCodes) {
  Bench b(40, 100);
  EXPECT_EQ(pause_between_keys_ms(b.img()), 40 + kPauseMarginMs);
  set_key(b.img(), 3, 0x44, {31, 0, 32});
  EXPECT_EQ(pause_between_keys_ms(b.img()), 2 * 40 + 100 + kPauseMarginMs);
  set_key(b.img(), 1, 0x10, {0, 0, 0, 32});
  EXPECT_EQ(pause_between_keys_ms(b.img()), 4 * 40 + 3 * 100 + kPauseMarginMs);
}

// The gap rule: one key's list stays one key however it is paced within
// the keyboard's delays, and two keys are two only when the keyboard paused.
TEST(Verify, CutsWhereTheKeyboardPauses) {
  struct Case {
    const char* what;
    int delay, null_delay, hold;
    std::vector<std::pair<Codes, int>> keys;  // codes, gap before them
    std::vector<Codes> arrives;
  };
  const Case cases[] = {
      {"fastest keyboard", 0, 0, 0, {{{31, 32, 33}, 1000}}, {{31, 32, 33}}},
      {"slowest delays, null code", 255, 255, 0, {{{31, 0, 32}, 1000}}, {{31, 32}}},
      {"Shift held long after the key", 10, 0, 5000, {{{44, 31}, 1000}}, {{44, 31, 44}}},
      {"two keys within the gap are one", 0, 0, 0, {{{31}, 1000}, {{32}, 100}}, {{31, 32}}},
      {"two keys after a pause", 0, 0, 0, {{{31}, 1000}, {{32}, 151}}, {{31}, {32}}},
      {"a repeated plain key", 0, 0, 0, {{{31, 31}, 1000}}, {{31, 31}}},
  };
  for (const Case& c : cases) {
    Bench b(c.delay, c.null_delay);
    b.keyboard.hold_ms = c.hold;
    for (const auto& [codes, gap] : c.keys) {
      set_key(b.img(), 0, 0x30 + static_cast<int>(codes.size()), codes);
      b.press(codes, gap);
    }
    EXPECT_EQ(arrived(b.result()), c.arrives) << c.what;
  }
}

TEST(Verify, APlainKeyReleasedLateStaysInItsKey) {
  Bench b;
  b.events = {{0, 31, true}, {2000, 31, false}, {4000, 32, true}, {4001, 32, false}};
  EXPECT_EQ(arrived(verify_keys(b.img(), b.events, 9000)), (std::vector<Codes>{{31}, {32}}));
}

TEST(Verify, TheLastKeyWaitsForThePauseAndItsReleases) {
  Bench b;
  const std::vector<KeyEvent> held = {{0, 44, true}, {1, 31, true}, {2, 31, false}};
  bool pending = false;
  EXPECT_TRUE(cut_keys(held, 150, 100000, &pending).empty());
  EXPECT_TRUE(pending);  // Shift is still down
  const std::vector<KeyEvent> quick = {{0, 31, true}, {1, 31, false}};
  EXPECT_TRUE(cut_keys(quick, 150, 100, &pending).empty());
  EXPECT_TRUE(pending);
  EXPECT_EQ(cut_keys(quick, 150, 152, &pending), std::vector<Codes>{{31}});
  EXPECT_FALSE(pending);
}

TEST(Verify, DropsReleasesOfKeysPressedBeforeIt) {
  bool pending = false;
  const std::vector<KeyEvent> events = {{0, 44, false}, {1, 31, true}, {2, 31, false}};
  EXPECT_EQ(cut_keys(events, 150, 1000, &pending), std::vector<Codes>{{31}});
}

// What each stored list makes the PC receive, as the comparison sees it.
TEST(Verify, PlayedForm) {
  struct Case {
    Codes stored, played;
  };
  const Case cases[] = {
      {{31, 32}, {31, 32}},
      {{44, 31, 44, 32}, {44, 31, 44, 32}},
      {{44, 31}, {44, 31, 44}},              // Shift let go at the end
      {{30, 44, 31}, {30, 44, 31, 30, 44}},  // both, in key number order
      {{30, 44, 31, 44, 30}, {30, 44, 31, 30, 44}},
      {{58, 70, 58, 110, 71}, {58, 70, 58, 110, 71, 110}},
      {{31, 0, 32}, {31, 32}},    // the null code only pauses
      {{0, 0}, {}},               // nothing arrives
      {{255, 0x1E, 0x9E}, {31}},  // a make and break of A
      {{255, 0x2A, 0x1E, 0x9E, 0xAA}, {44, 31, 44}},
      {{255, 0xE0, 0x47, 0xE0, 0xC7}, {82}},  // Home, after the E0 prefix
      {{255, 0x1E}, {}},                      // A left down
      {{255, 0xE1, 0x1D, 0x45}, {}},          // no PC key's code
      {{255}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(played_codes(c.stored), c.played) << ::testing::PrintToString(c.stored);
  }
}

TEST(Verify, MatchesEveryLevelAndCountsKeyCapsOnce) {
  Bench b(5);
  set_key(b.img(), 0, 0x01, {44, 31, 44, 32});  // a Shift run
  set_key(b.img(), 1, 0x01, {44, 82, 31});      // Shift left held
  set_key(b.img(), 2, 0x02, {30, 46, 30});      // Ctrl+Z
  set_key(b.img(), 3, 0x02, {30, 44, 31});      // Ctrl+Shift+A
  set_group(b.img(), 0, {0x0A, 0x0B}, {33});    // a dual key cap
  set_key(b.img(), 0, 0x20, {0});               // cannot be seen
  VerifyResult before = b.result();
  EXPECT_EQ(before.targets.size(), 6u);
  EXPECT_EQ(verified_counter(before), "0 of 5 programmed keys verified");

  b.keyboard.hold_ms = 400;  // the operator holds each key a while
  for (const Codes& c : {Codes{44, 31, 44, 32}, Codes{44, 82, 31}, Codes{30, 46, 30},
                         Codes{30, 44, 31}, Codes{33}}) {
    b.press(c);
  }
  const VerifyResult r = b.result();
  EXPECT_EQ(verified_counter(r), "5 of 5 programmed keys verified");
  for (const VerifyArrival& a : r.keys) {
    ASSERT_EQ(a.matches.size(), 1u);
    EXPECT_EQ(a.counted, a.matches[0]);
  }
  EXPECT_EQ(r.targets[r.keys[3].counted].level, 3);
  EXPECT_EQ(r.targets[r.keys[4].counted].location, 0x0A);
}

TEST(Verify, IdenticalListsAreAmbiguousAndEachArrivalCountsOne) {
  Bench b;
  set_key(b.img(), 0, 0x05, {44, 31});
  set_key(b.img(), 2, 0x60, {44, 31, 44});  // the same to the PC
  b.press({44, 31});
  VerifyResult r = b.result();
  EXPECT_TRUE(r.targets[0].ambiguous && r.targets[1].ambiguous);
  EXPECT_EQ(r.keys[0].matches, (std::vector<int>{0, 1}));
  EXPECT_EQ(verified_counter(r), "1 of 2 programmed keys verified");
  b.press({44, 31, 44});
  b.press({44, 31});  // a third time: both already counted
  r = b.result();
  EXPECT_EQ(verified_counter(r), "2 of 2 programmed keys verified");
  EXPECT_EQ(r.keys[1].counted, 1);
  EXPECT_EQ(r.keys[2].counted, -1);
  EXPECT_EQ(r.keys[2].matches.size(), 2u);
}

// A wrong key, a missing Shift, two keys at once: what arrived, unmatched.
TEST(Verify, UnmatchedKeysAreReportedAsTheyArrived) {
  Bench b;
  set_key(b.img(), 0, 0x05, {44, 31});
  set_key(b.img(), 0, 0x06, {32});
  set_key(b.img(), 0, 0x07, {33});
  b.press({31});
  b.press({32});
  b.press({33}, 20);  // within the gap of the one before
  const VerifyResult r = b.result();
  ASSERT_EQ(arrived(r), (std::vector<Codes>{{31}, {32, 33}}));
  for (const VerifyArrival& a : r.keys) {
    EXPECT_TRUE(a.matches.empty());
    EXPECT_EQ(a.counted, -1);
  }
  EXPECT_EQ(verified_counter(r), "0 of 3 programmed keys verified");
}

}  // namespace
