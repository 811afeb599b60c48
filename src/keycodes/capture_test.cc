#include "keycodes/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/records.h"
#include "keycodes/render.h"
#include "support/captured_key_text.h"
#include "support/scan_scripted.h"
#include "support/test_support.h"
#include "ui/dialog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A capture on a headless console whose scan codes come from a script.
struct CaptureRun {
  explicit CaptureRun(std::string_view keys = {}) : run(keys) {
    make_blank_image(run.img());
    capture().factory = &factory;
  }
  CaptureState& capture() { return run.session->capture; }
  void start() { start_capture(run.con, capture()); }
  void stop() { stop_capture(capture()); }
  std::string key_code(int max_digits = 3) {
    return captured_key_text(read_captured_key(run.con, capture(), run.img(), max_digits));
  }
  void feed(const Bytes& bytes) {
    for (uint8_t b : bytes) handle_scan_byte(run.con, capture(), b);
  }
  std::vector<uint16_t> queued() {
    std::vector<uint16_t> words;
    CaptureState& c = capture();
    for (int i = c.head; i != c.tail; i = (i + 1) % kQueueWords) words.push_back(c.queue[i]);
    return words;
  }
  // Every result read_captured_key gives until the script runs out.
  std::vector<std::string> results() {
    std::vector<std::string> out;
    start();
    try {
      for (;;) out.push_back(key_code());
    } catch (const ScriptExhausted&) {
    }
    stop();
    return out;
  }

  TestRun run;
  // The factory is built from the script, so the script has to be declared before it.
  ScanScript script;
  ScriptedScanFactory factory{script};
};

// The key number is the low byte and the character the high byte: word(90, 0x1B) is 0x1B5A.
uint16_t word(int key, int ch = 0) {
  return static_cast<uint16_t>(key | (ch << 8));
}

// Scan codes that follow an E0 prefix are looked up 0x80 higher: keypad Enter sends E0 1C and has
// its row at 0x9C, while the main Enter is at 0x1C.
TEST(KeyWordOfScan, EveryIndexHoldsItsKeyWord) {
  struct Row {
    int index, key, ch;
  };
  const Row rows[] = {
      {0x01, 90, 0x1B},  {0x02, 2, 0x31},   {0x03, 3, 0x32},   {0x04, 4, 0x33},  {0x05, 5, 0x34},
      {0x06, 6, 0x35},   {0x07, 7, 0x36},   {0x08, 8, 0x37},   {0x09, 9, 0x38},  {0x0A, 10, 0x39},
      {0x0B, 11, 0x30},  {0x0C, 12, 0},     {0x0D, 13, 0},     {0x0E, 15, 0x08}, {0x0F, 16, 0},
      {0x10, 17, 0},     {0x11, 18, 0},     {0x12, 19, 0},     {0x13, 20, 0},    {0x14, 21, 0},
      {0x15, 22, 0},     {0x16, 23, 0},     {0x17, 24, 0},     {0x18, 25, 0},    {0x19, 26, 0},
      {0x1A, 27, 0},     {0x1B, 28, 0},     {0x1C, 43, 0x0D},  {0x1D, 30, 0},    {0x1E, 31, 0},
      {0x1F, 32, 0},     {0x20, 33, 0},     {0x21, 34, 0},     {0x22, 35, 0},    {0x23, 36, 0},
      {0x24, 37, 0},     {0x25, 38, 0},     {0x26, 39, 0},     {0x27, 40, 0},    {0x28, 41, 0},
      {0x29, 1, 0},      {0x2A, 44, 0},     {0x2B, 14, 0},     {0x2C, 46, 0},    {0x2D, 47, 0},
      {0x2E, 48, 0},     {0x2F, 49, 0},     {0x30, 50, 0},     {0x31, 51, 0},    {0x32, 52, 0},
      {0x33, 53, 0},     {0x34, 54, 0},     {0x35, 55, 0},     {0x36, 57, 0},    {0x37, 106, 0},
      {0x38, 58, 0},     {0x39, 61, 0},     {0x3A, 64, 0},     {0x3B, 70, 0},    {0x3C, 65, 0},
      {0x3D, 71, 0},     {0x3E, 66, 0},     {0x3F, 72, 0},     {0x40, 67, 0},    {0x41, 73, 0},
      {0x42, 68, 0},     {0x43, 74, 0},     {0x44, 69, 0},     {0x45, 95, 0},    {0x46, 100, 0},
      {0x47, 91, 0x37},  {0x48, 96, 0x38},  {0x49, 101, 0x39}, {0x4A, 107, 0},   {0x4B, 92, 0x34},
      {0x4C, 97, 0x35},  {0x4D, 102, 0x36}, {0x4E, 108, 0},    {0x4F, 93, 0x31}, {0x50, 98, 0x32},
      {0x51, 103, 0x33}, {0x52, 99, 0x30},  {0x53, 104, 0},    {0x54, 105, 0},   {0x56, 45, 0},
      {0x57, 75, 0},     {0x58, 76, 0},     {0x9C, 109, 0x0D}, {0x9D, 111, 0},   {0xB5, 112, 0},
      {0xB7, 77, 0},     {0xB8, 110, 0},    {0xC5, 79, 0},     {0xC7, 82, 0},    {0xC8, 86, 0},
      {0xC9, 84, 0},     {0xCB, 88, 0},     {0xCD, 89, 0},     {0xCF, 83, 0},    {0xD0, 87, 0},
      {0xD1, 85, 0},     {0xD2, 80, 0},     {0xD3, 81, 0},
  };
  // Indexes without a row have to hold 0, so a stray entry fails as surely as a wrong one. 0x55 is
  // such an index.
  std::vector<uint16_t> expected(257, 0);
  for (const Row& r : rows) expected[r.index] = word(r.key, r.ch);
  for (int i = 0; i < 257; ++i) {
    EXPECT_EQ(key_word_of_scan[i], expected[i]) << "index 0x" << std::hex << i;
  }
}

// Releases queue nothing, and each make queues one word, repeated or not; dropping repeats is left
// to the reader. Print Screen wraps its code in E0 2A and E0 AA, which must not count as the left
// Shift key. A code without a key number still queues a word of 0, which the reader skips.
TEST(HandleScanByte, ByteSequencesQueueTheirKeyWords) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {
      {"right Ctrl", {0xE0, 0x1D, 0xE0, 0x9D}, {word(111)}},
      {"right Alt", {0xE0, 0x38, 0xE0, 0xB8}, {word(110)}},
      {"keypad Enter", {0xE0, 0x1C, 0xE0, 0x9C}, {word(109, 0x0D)}},
      {"keypad slash", {0xE0, 0x35, 0xE0, 0xB5}, {word(112)}},
      {"Print Screen", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}, {word(77)}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {word(79)}},
      {"Alt+Print Screen", {0x38, 0x54, 0xD4, 0xB8}, {word(58), word(105)}},
      {"grey Up and keypad 8", {0xE0, 0x48, 0xE0, 0xC8, 0x48, 0xC8}, {word(86), word(96, 0x38)}},
      {"keypad period", {0x53, 0xD3}, {word(104)}},
      {"repeated makes", {0x1E, 0x1E, 0x1E, 0x9E}, {word(31), word(31), word(31)}},
      {"lock keys queue nothing", {0x3A, 0xBA, 0x46, 0xC6, 0x45, 0xC5}, {}},
      {"acknowledge and resend", {0xFA, 0xFE}, {}},
      {"a key without a number", {0x55, 0xD5}, {word(0)}},
      {"prefix then plain key", {0xE0, 0x2A, 0x1E}, {word(31)}},
  };
  for (const Case& c : cases) {
    CaptureRun cr;
    cr.feed(c.bytes);
    EXPECT_EQ(cr.queued(), c.words) << c.name;
    // Both sequence flags have to be down again at the end, or the next plain byte would be taken
    // as part of a sequence.
    EXPECT_FALSE(cr.capture().e0_prefix) << c.name;
    EXPECT_FALSE(cr.capture().e1_sequence) << c.name;
  }
}

// With all flags set beforehand, a release that clears the wrong one shows up. The E0 AA that ends
// Print Screen must leave key 44 alone, and E0 9D must clear 111 and not the left Ctrl key 30.
TEST(HandleScanByte, ReleasesClearOnlyTheirOwnPressFlag) {
  struct Case {
    const char* name;
    Bytes release;
    int key;
  };
  const Case cases[] = {
      {"Print Screen", {0xE0, 0xB7, 0xE0, 0xAA}, 77},
      {"right Ctrl", {0xE0, 0x9D}, 111},
      {"letter a", {0x9E}, 31},
      {"keypad 8", {0xC8}, 96},
  };
  for (const Case& c : cases) {
    CaptureRun cr;
    for (uint8_t& f : cr.capture().pressed) f = 1;
    cr.feed(c.release);
    for (int k = 0; k < 257; ++k) {
      EXPECT_EQ(cr.capture().pressed[k], k == c.key ? 0 : 1) << c.name << " key " << k;
    }
  }
}

// A lock switches on the make that finds its key up, and lock_keys_down remembers the key until
// its release. Caps on, then Num and Scroll on, gives 0x40 + 0x20 + 0x10 = 0x70; the second press
// of Caps takes that to 0x30.
TEST(HandleScanByte, LockKeysSwitchOncePerPress) {
  CaptureRun cr;
  CaptureState& c = cr.capture();
  cr.feed({0x3A});
  EXPECT_EQ(c.locks_on, lock::kCaps);
  cr.feed({0x3A, 0x3A});  // held: typematic makes do not switch again
  EXPECT_EQ(c.locks_on, lock::kCaps);
  // Scroll Lock switches with the E0 prefix too, which is what Ctrl+Pause sends.
  cr.feed({0xBA, 0x45, 0xC5, 0xE0, 0x46, 0xE0, 0xC6});
  EXPECT_EQ(c.locks_on, lock::kCaps | lock::kNum | lock::kScroll);
  EXPECT_EQ(c.lock_keys_down, 0);
  cr.feed({0x3A, 0xBA});
  EXPECT_EQ(c.locks_on, lock::kNum | lock::kScroll);
}

TEST(HandleScanByte, FullQueueBeepsAndDropsTheKey) {
  CaptureRun cr;
  // The makes 0x10 to 0x1E are the keys 17 to 31, which fill the 15 usable places.
  for (int i = 0; i < 15; ++i) cr.feed({static_cast<uint8_t>(0x10 + i)});
  EXPECT_EQ(cr.run.fe.beep_count(), 0);
  cr.feed({0x2C});  // z, the 16th
  EXPECT_EQ(cr.run.fe.beep_count(), 1);
  // The key that found no room is the one lost; the 15 older ones stay in order.
  std::vector<uint16_t> q = cr.queued();
  ASSERT_EQ(q.size(), 15u);
  EXPECT_EQ(q.front(), word(17));
  EXPECT_EQ(q.back(), word(31));
  // Pause dropped on a full queue keeps its flag as it was.
  cr.capture().pressed[79] = 1;
  cr.feed({0xE1, 0x1D, 0x45});
  EXPECT_EQ(cr.run.fe.beep_count(), 2);
  EXPECT_EQ(cr.capture().pressed[79], 1);
}

TEST(ReadCapturedKey, ResultsOfKeySequences) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"held key returned once", {{0x1E}, {0x1E}, {0x1E}, {0x9E}, {0x1E}}, {"key 31", "key 31"}},
      {"Pause on every press",
       {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {0xE1, 0x1D, 0x45}},
       {"key 79", "key 79"}},
      {"Print Screen then its release",
       {{0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}, {0xE0, 0x2A, 0xE0, 0x37}},
       {"key 77", "key 77"}},
      {"Alt+Print Screen", {{0x38}, {0x54}}, {"key 58", "key 105"}},
      {"modifiers alone, left and right",
       {{0x2A}, {0x36}, {0x1D}, {0xE0, 0x1D}, {0x38}, {0xE0, 0x38}},
       {"key 44", "key 57", "key 30", "key 111", "key 58", "key 110"}},
      {"Caps Lock twice", {{0x3A}, {0xBA}, {0x3A}, {0xBA}}, {"key 64", "key 64"}},
      {"Scroll Lock", {{0x46}, {0xC6}}, {"key 100"}},
      {"Ctrl+Pause acts as Scroll Lock", {{0xE0, 0x46, 0xE0, 0xC6}}, {"key 100"}},
      {"Esc, Enter, Backspace control",
       {{0x01}, {0x81}, {0x1C}, {0x9C}, {0x0E}, {0x8E}},
       {"cancel", "done", "delete last"}},
      {"keypad Enter is a key", {{0xE0, 0x1C}}, {"key 109"}},
      {"scan code without number ignored", {{0x55}, {0x1E}}, {"key 31"}},
      {"Num Lock switches to code mode: 6 5 Enter",
       {{0x45, 0xC5, 0x07, 0x87, 0x06, 0x86, 0x1C, 0x9C}},
       {"number 65"}},
      {"code mode 2 2 7 Enter is done",
       {{0x45, 0xC5}, {0x03, 0x83}, {0x03, 0x83}, {0x08, 0x88}, {0x1C, 0x9C}},
       {"done"}},
      {"code mode 253, 254 and 255",
       {{0x45, 0xC5, 0x03, 0x06, 0x04, 0x1C, 0x03, 0x06, 0x05, 0x1C, 0x03, 0x06, 0x06, 0x1C}},
       {"number 253", "delete last", "cancel"}},
      {"code mode keypad digits",
       {{0x45, 0xC5, 0x4F, 0xCF, 0x52, 0xD2, 0xE0, 0x1C}},
       {"number 10"}},
      {"code mode Enter and Esc alone", {{0x45, 0xC5}, {0x1C}, {0x01}}, {"done", "cancel"}},
      {"code mode 0 Enter is the null code", {{0x45, 0xC5}, {0x0B}, {0x1C}}, {"number 0"}},
      {"code mode Backspace drops a digit",
       {{0x45, 0xC5, 0x02, 0x03, 0x0E, 0x04, 0x1C}},
       {"number 13"}},
      {"code mode Esc drops the digits",
       {{0x45, 0xC5, 0x02, 0x03, 0x01, 0x05, 0x1C}},
       {"number 4"}},
      {"code mode above 255 refused",
       {{0x45, 0xC5, 0x0A, 0x0A, 0x0A, 0x1C, 0x03, 0x1C}},
       {"number 2"}},
      {"Num Lock back to direct mode", {{0x45, 0xC5, 0x45, 0xC5, 0x1E}}, {"key 31"}},
      {"Caps Lock in code mode is not reported",
       {{0x45, 0xC5, 0x3A, 0xBA, 0x45, 0xC5}, {0x1E}},
       {"key 31"}},
  };
  for (const Case& c : cases) {
    CaptureRun cr;
    for (const Bytes& b : c.chunks) cr.script.add(b);
    EXPECT_EQ(cr.results(), c.results) << c.name;
  }
}

// A refused key beeps and yields no result, so the reader keeps waiting until the script ends. The
// limit of three digits comes from the default argument of key_code.
TEST(ReadCapturedKey, CodeModeRefusalsBeep) {
  struct Case {
    const char* name;
    Bytes bytes;
    int beeps;
  };
  const Case cases[] = {
      {"fourth digit", {0x45, 0xC5, 0x02, 0x03, 0x04, 0x05}, 1},
      {"a letter", {0x45, 0xC5, 0x1E}, 1},
      {"Backspace with no digit", {0x45, 0xC5, 0x0E}, 1},
      {"above 255", {0x45, 0xC5, 0x0A, 0x0A, 0x0A, 0x1C}, 1},
      {"digits and erase", {0x45, 0xC5, 0x02, 0x0E}, 0},
  };
  for (const Case& c : cases) {
    CaptureRun cr;
    cr.script.add(c.bytes);
    // None of these inputs completes a number, hence no results at all.
    EXPECT_TRUE(cr.results().empty()) << c.name;
    EXPECT_EQ(cr.run.fe.beep_count(), c.beeps) << c.name;
  }
}

TEST(ReadCapturedKey, ModeLineFollowsNumLock) {
  CaptureRun cr;
  uint8_t* scratch = slot(cr.run.img(), rec::kScratch);
  // The scratch slot starts with its count, here one code, followed by the code 31.
  scratch[0] = 1;
  scratch[1] = 31;
  cr.script.add({0x45, 0xC5});
  cr.script.add({0x03});
  cr.start();
  // The exception comes out of the reader while it waits for more; the capture is still running,
  // so the screen can be checked as the user would see it.
  EXPECT_THROW(cr.key_code(3), ScriptExhausted);
  EXPECT_EQ(cr.run.text(67, 24, 14), " Mode: Code   ");
  EXPECT_EQ(cr.run.attr(67, 24), attr::kMode);
  EXPECT_EQ(cr.run.text(60, 23, 12), "Enter Code:2");

  // The same capture goes on from here: 0x83 releases the 2 typed above, then Num Lock switches
  // back. Direct mode has to show the contents of the scratch slot again.
  cr.script.add({0x83, 0x45, 0xC5});
  EXPECT_THROW(cr.key_code(3), ScriptExhausted);
  char text[kContentsMax];
  contents_text(cr.run.img(), rec::kScratch, 1, country_type(cr.run.img()), text);
  EXPECT_EQ(cr.run.text(67, 24, 14), " Mode: Direct ");
  std::string line = std::string("New contents :") + text;
  EXPECT_EQ(cr.run.text(1, 23, static_cast<int>(line.size())), line);
  EXPECT_EQ(cr.run.text(static_cast<int>(line.size()) + 1, 23, 10), std::string(10, ' '));
  cr.stop();
}

TEST(ReadCapturedKey, LockStateComesFromTheSourceWhenItCanTell) {
  CaptureRun cr;
  cr.script.locks_known = true;
  cr.script.locks.num = true;
  cr.script.add({0x07, 0x87, 0x1C});
  EXPECT_EQ(cr.results(), std::vector<std::string>{"number 6"});

  // A source that cannot tell keeps the state the lock keys left.
  CaptureRun keep;
  keep.capture().locks_on = lock::kNum;
  keep.script.add({0x07, 0x1C});
  EXPECT_EQ(keep.results(), std::vector<std::string>{"number 6"});
}

// A second start or stop has no effect, so callers need not keep track of whether the source runs.
TEST(Capture, SourceRunsBetweenStartAndStop) {
  CaptureRun cr;
  cr.start();
  cr.start();
  EXPECT_EQ(cr.script.starts, 1);
  EXPECT_TRUE(cr.script.running);
  cr.stop();
  cr.stop();
  EXPECT_EQ(cr.script.stops, 1);
  EXPECT_FALSE(cr.script.running);
  {
    // The guard stops the capture when its scope ends, which covers early returns and exceptions.
    CaptureGuard guard(cr.capture());
    cr.start();
  }
  EXPECT_FALSE(cr.script.running);
}

TEST(Capture, ConsoleKeysAreTypedKeys) {
  // Without a factory the console's keys are read as an ordinary
  // terminal's: what was typed, in the legends of the country; Ctrl+N
  // stands for Num Lock.
  struct Case {
    const char* name;
    const char* keys;
    uint8_t country;
    std::vector<std::string> results;
    int beeps;
  };
  const Case cases[] = {
      {"characters and named keys",
       "aA<F5><Home><Tab>",
       0,
       {"typed 31", "typed 31 Shift", "typed 72", "typed 82", "typed 16"},
       0},
      {"control results", "<Enter><BkSp><Esc>", 0, {"done", "delete last", "cancel"}, 0},
      {"Ctrl and a letter", "<0x03>", 0, {"typed 48 Ctrl"}, 0},
      {"code mode by Ctrl+N", "<0x0E>65<Enter><0x0E>a", 0, {"number 65", "typed 31"}, 0},
      {"code mode refuses a letter", "<0x0E>x<Enter>", 0, {"done"}, 1},
      {"the country's keys", "zZö", 2, {"typed 22", "typed 22 Shift", "typed 40"}, 0},
      {"a character no key of the country types", "@é", 2, {}, 2},
      {"country 9 is USA", "zy", 9, {"typed 46", "typed 22"}, 0},
  };
  for (const Case& c : cases) {
    CaptureRun cr(c.keys);
    store_setting(cr.run.img(), rec::kCountry, rec::kTypeCountry, c.country);
    cr.capture().factory = nullptr;
    std::vector<std::string> out;
    cr.start();
    try {
      for (;;) out.push_back(cr.key_code());
    } catch (const ScriptExhausted&) {
    }
    cr.stop();
    EXPECT_EQ(out, c.results) << c.name;
    EXPECT_EQ(cr.run.fe.beep_count(), c.beeps) << c.name;
  }
}

}  // namespace
