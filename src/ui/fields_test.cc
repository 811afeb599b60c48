#include "ui/fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/headless.h"
#include "ui/dialog.h"

namespace {

// One scripted edit: `start` is the default shown, `after` what the caller's buffer must hold at
// the end, whether or not the edit was accepted.
struct FileNameCase {
  const char* name;
  const char* start;
  const char* keys;
  NameEntry result;
  const char* after;
  int beeps;
};

class FileNameField : public testing::TestWithParam<FileNameCase> {};

// The buffer has the 16 bytes that edit_file_name expects, and is compared after every outcome, so
// a cancelled edit that changed the name would fail.
TEST_P(FileNameField, Edits) {
  const auto& c = GetParam();
  HeadlessConsole h(c.keys);
  char name[16] = {};
  std::strcpy(name, c.start);
  EXPECT_EQ(edit_file_name(h.con, name, 10, 5), c.result);
  EXPECT_STREQ(name, c.after);
  EXPECT_EQ(h.fe.beep_count(), c.beeps);
}

// DEFAULT.MAP has eleven characters: the first Backspace takes the P and ten more empty the field,
// so Enter gives kEmpty while the caller's name stays whole. With twelve characters typed, the M
// is refused with one beep and the first twelve are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameField,
    testing::Values(
        FileNameCase{"DefaultKept", "DEFAULT.MAP", "<Enter>", NameEntry::kAccepted, "DEFAULT.MAP",
                     0},
        FileNameCase{"BackspaceEditsDefault", "DEFAULT.MAP", "<BkSp><Enter>", NameEntry::kAccepted,
                     "DEFAULT.MA", 0},
        FileNameCase{"TypingReplaces", "DEFAULT.MAP", "K<Enter>", NameEntry::kAccepted, "K", 0},
        FileNameCase{"ElevenBackspaces", "DEFAULT.MAP",
                     "<BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><BkSp><Enter>",
                     NameEntry::kEmpty, "DEFAULT.MAP", 0},
        FileNameCase{"EmptyBackspaceCancels", "", "<BkSp>", NameEntry::kCancelled, "", 1},
        FileNameCase{"EmptyEnter", "", "<Enter>", NameEntry::kEmpty, "", 0},
        FileNameCase{"EscKeepsName", "OLD", "new<Esc>", NameEntry::kCancelled, "OLD", 0},
        FileNameCase{"ThirteenthCharacterBeeps", "", "ABCDEFGHIJKLM<Enter>", NameEntry::kAccepted,
                     "ABCDEFGHIJKL", 1},
        FileNameCase{"FunctionKeysRefused", "", "A<F7>B<Up><Enter>", NameEntry::kAccepted, "AB", 2},
        FileNameCase{"FunctionKeyFirstKeepsDefault", "X.MAP", "<F1><Enter>", NameEntry::kAccepted,
                     "X.MAP", 1},
        FileNameCase{"BackspaceOnEmptyTextBeeps", "", "a<BkSp><BkSp>b<Enter>", NameEntry::kAccepted,
                     "b", 1}),
    [](const auto& p) { return p.param.name; });

// The first typed character must clear the whole 12-column field, not just its own cell, or the
// tail of the default would show behind the K.
TEST(FileNameField, TypingBlanksTheShownDefault) {
  HeadlessConsole h("K");
  char name[16] = "DEFAULT.MAP";
  EXPECT_THROW(edit_file_name(h.con, name, 10, 5), ScriptExhausted);
  EXPECT_EQ(text_at(h.con, 10, 5, 12), "K           ");
  EXPECT_EQ(h.con.wherex(), 11);
}

constexpr NumberEntry value(uint8_t v) {
  return {NumberEntry::Kind::kValue, v};
}
constexpr NumberEntry kEmpty{NumberEntry::Kind::kEmpty};
constexpr NumberEntry kCancelled{NumberEntry::Kind::kCancelled};

struct NumberCase {
  const char* name;
  int max_digits;  // 0 for the hex field
  int current;     // -1: no current value
  const char* keys;
  NumberEntry result;
  int beeps;
};

class NumberField : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberField, Outcome) {
  const auto& c = GetParam();
  HeadlessConsole h(c.keys);
  h.con.gotoxy(30, 10);
  const NumberEntry r =
      c.max_digits == 0 ? read_hex_number(h.con)
      : c.current < 0   ? read_decimal_number(h.con, c.max_digits)
                        : edit_decimal_number(h.con, c.max_digits, static_cast<uint8_t>(c.current));
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(h.fe.beep_count(), c.beeps);
  EXPECT_TRUE(h.fe.script_done());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberField,
    testing::Values(NumberCase{"HexLower", 0, -1, "a<Enter>", value(10), 0},
                    NumberCase{"HexTwoDigits", 0, -1, "1A<Enter>", value(26), 0},
                    NumberCase{"HexIgnoresG", 0, -1, "G1<Enter>", value(1), 0},
                    NumberCase{"HexThirdDigitBeeps", 0, -1, "123<Enter>", value(0x12), 1},
                    NumberCase{"HexEmpty", 0, -1, "<Enter>", kEmpty, 0},
                    NumberCase{"HexFF", 0, -1, "FF<Enter>", value(255), 0},
                    NumberCase{"HexZero", 0, -1, "0<Enter>", value(0), 0},
                    NumberCase{"HexEsc", 0, -1, "1<Esc>", kCancelled, 0},
                    NumberCase{"HexBackspace", 0, -1, "<BkSp>12<BkSp>3<Enter>", value(0x13), 1},
                    // F7's scan code is 'A': it must not become a digit.
                    NumberCase{"HexFunctionKeyIgnored", 0, -1, "<F7><Enter>", kEmpty, 0},
                    NumberCase{"DecimalAbove255", 3, -1, "300<Enter><Enter>", kEmpty, 1},
                    NumberCase{"Decimal255", 3, -1, "255<Enter>", value(255), 0},
                    NumberCase{"DecimalZero", 3, -1, "0<Enter>", value(0), 0},
                    NumberCase{"DecimalEmpty", 3, -1, "<Enter>", kEmpty, 0},
                    NumberCase{"DecimalFourthDigitBeeps", 3, -1, "1234<Enter>", value(123), 1},
                    NumberCase{"DecimalIgnoresLetters", 3, -1, "1x2<Enter>", value(12), 0},
                    NumberCase{"DecimalEsc", 3, -1, "12<Esc>", kCancelled, 0},
                    NumberCase{"CurrentEnter", 3, 10, "<Enter>", value(10), 0},
                    NumberCase{"CurrentReplaced", 3, 10, "7<Enter>", value(7), 0},
                    NumberCase{"CurrentBackspaceEmpties", 3, 42, "1<BkSp><Enter>", kEmpty, 0},
                    NumberCase{"CurrentEsc", 3, 42, "<Esc>", kCancelled, 0}),
    [](const auto& p) { return p.param.name; });

TEST(NumberField, FieldIsBlankAfterwards) {
  HeadlessConsole h("1A<Enter>");
  h.con.gotoxy(30, 10);
  EXPECT_EQ(read_hex_number(h.con), value(26));
  EXPECT_EQ(text_at(h.con, 30, 10, 2), "  ");
  EXPECT_EQ(h.con.wherex(), 30);
}

TEST(NumberField, CurrentValueShownInYellowOnBrownThenErased) {
  HeadlessConsole h("7");
  h.con.gotoxy(36, 12);
  // Starts in another colour, so that the 0x1E found below must have been set by the field itself.
  h.con.textattr(0x70);
  EXPECT_THROW(edit_decimal_number(h.con, 3, 10), ScriptExhausted);
  // The 7 replaced both digits and is typed in yellow on blue.
  EXPECT_EQ(text_at(h.con, 36, 12, 2), "7 ");
  EXPECT_EQ(attr_at(h.con, 36, 12), 0x1E);
  EXPECT_EQ(h.con.wherex(), 37);

  // With no keys at all the field stops at its first read, before the value is erased. 255 fills
  // columns 36 to 38, so column 38 holds its last digit.
  HeadlessConsole shown("");
  shown.con.gotoxy(36, 12);
  EXPECT_THROW(edit_decimal_number(shown.con, 3, 255), ScriptExhausted);
  EXPECT_EQ(text_at(shown.con, 36, 12, 3), "255");
  EXPECT_EQ(attr_at(shown.con, 38, 12), 0x6E);
}

TEST(WarnBeep, ToneAndWait) {
  HeadlessConsole h;
  warn_beep(h.con);
  ASSERT_EQ(h.fe.beep_count(), 1);
  EXPECT_EQ(h.fe.beeps()[0].hz, 515);
  EXPECT_EQ(h.fe.beeps()[0].ms, 180);
  // The clock has moved by the one delay of 180 ms; the tone adds nothing to it.
  EXPECT_EQ(h.fe.now_ms(), 180u);
}

}  // namespace
