/*
 * Runs the key code editor on a headless console with scripted keys and checks the list, the
 * screen, the beeps and the stored records. EntryRun prepares a blank image with a country type
 * and calls enter_key_codes; most tests are tables of key strings with the list expected from
 * each. A script that runs out throws ScriptExhausted, which the screen tests use to stop in the
 * middle of an entry and look at the display. The last tests follow an accepted list into the
 * records, through store_key_cap_codes, or check that the entry alone stores nothing.
 */
#include "keycodes/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "image/records.h"
#include "keycodes/capture.h"
#include "keycodes/legends.h"
#include "keycodes/render.h"
#include "platform/charset.h"
#include "support/scan_scripted.h"
#include "support/test_support.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

using Codes = std::vector<uint8_t>;

// The entry on a headless console. Without a factory the capture reads the
// console's keys as an ordinary terminal's: "a" is key 31, <0x0E> (Ctrl+N)
// switches code mode.
struct EntryRun {
  explicit EntryRun(std::string_view keys, uint8_t country = 0) : run(keys) {
    make_blank_image(run.img());
    store_setting(run.img(), rec::kCountry, rec::kTypeCountry, country);
    // Cleared after the setup, so that a 1 seen later comes from the entry itself.
    run.img().modified = 0;
  }
  SetupImage& img() { return run.img(); }
  CaptureState& capture() { return run.session->capture; }
  void set_hex(bool hex) { run.session->entry.mode = hex ? EntryMode::kHex : EntryMode::kKeys; }
  // The default of 20 codes includes the marker in hex mode.
  Choice entry(int i = 20) { return enter_key_codes(run.entry(), i); }
  // Meaningful after kDone only, since the count is set when the list is accepted.
  Codes list() const {
    const EntryState& e = run.session->entry;
    return Codes(e.edit_code_list, e.edit_code_list + e.edit_code_count);
  }
  int beeps() const { return run.fe.beep_count(); }
  TestRun run;
};

// The position of the count depends on the number of members before it, so it is found through the
// key cap size. The codes follow directly.
Codes record_codes(const SetupImage& img, int level, int loc) {
  const uint8_t* s = slot(img, rec::key_record(level, loc));
  int k = s[rec::kKeyCapSize];
  int c = s[rec::count_pos(k)];
  return Codes(s + rec::count_pos(k) + 1, s + rec::count_pos(k) + 1 + c);
}

Codes record_members(const SetupImage& img, int level, int loc) {
  const uint8_t* s = slot(img, rec::key_record(level, loc));
  return Codes(s + rec::kKeyMembers, s + rec::kKeyMembers + s[rec::kKeyCapSize]);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(KeyCodeEntry, CancelAndAcceptOutcomes) {
  struct Case {
    const char* name;
    std::string keys;
    bool hex;
    Choice result;
    Codes list;
  };
  // The first closing Enter ends the list and the second accepts it. In code and hex mode one more
  // comes before them, to finish the number. "A" yields three codes because the Shift it leaves
  // pressed is released at the end. In the last row the first Esc drops 0x11, and the second finds
  // only the marker and cancels.
  const Case cases[] = {
      {"Esc first cancels", "<Esc>", false, Choice::kCancelled, {}},
      {"a key, Esc, Esc cancels", "a<Esc><Esc>", false, Choice::kCancelled, {}},
      {"a list accepted", "ab<Enter><Enter>", false, Choice::kDone, {31, 50}},
      {"Shift comes with a capital", "A<Enter><Enter>", false, Choice::kDone, {44, 31, 44}},
      {"empty list accepted", "<Enter><Enter>", false, Choice::kDone, {}},
      {"Backspace removes the last code",
       "abc<BkSp><Enter><Enter>",
       false,
       Choice::kDone,
       {31, 50}},
      {"Esc at the confirmation restarts",
       "a<Enter><Esc>b<Enter><Enter>",
       false,
       Choice::kDone,
       {50}},
      {"Esc empties the list", "ab<Esc>c<Enter><Enter>", false, Choice::kDone, {48}},
      {"code mode null code", "<0x0E>0<Enter><Enter><Enter>", false, Choice::kDone, {0}},
      {"code mode Esc, Enter, Backspace as codes",
       "<0x0E>90<Enter>43<Enter>15<Enter><Enter><Enter>",
       false,
       Choice::kDone,
       {90, 43, 15}},
      {"code mode and back to direct",
       "<0x0E>65<Enter><0x0E>a<Enter><Enter>",
       false,
       Choice::kDone,
       {65, 31}},
      {"hex Esc first cancels", "<Esc>", true, Choice::kCancelled, {}},
      {"hex e7 and a single digit",
       "e7<Enter>5<Enter><Enter><Enter>",
       true,
       Choice::kDone,
       {255, 0xE7, 0x05}},
      {"hex empty list is the marker alone", "<Enter><Enter>", true, Choice::kDone, {255}},
      {"hex Backspace removes the last code",
       "11<Enter>22<Enter><BkSp><Enter><Enter>",
       true,
       Choice::kDone,
       {255, 0x11}},
      {"hex Backspace erases a pending digit",
       "1<BkSp>2<Enter><Enter><Enter>",
       true,
       Choice::kDone,
       {255, 0x02}},
      {"hex Esc empties the list",
       "11<Enter><Esc>22<Enter><Enter><Enter>",
       true,
       Choice::kDone,
       {255, 0x22}},
      {"hex code then Esc, Esc cancels", "11<Enter><Esc><Esc>", true, Choice::kCancelled, {}},
  };
  for (const Case& c : cases) {
    EntryRun e(c.keys);
    e.set_hex(c.hex);
    EXPECT_EQ(e.entry(), c.result) << c.name;
    // The editor must use up the script exactly; a key left over means it returned too early.
    EXPECT_TRUE(e.run.fe.script_done()) << c.name;
    // Cancelling must not mark the image as changed, even after codes had been entered.
    EXPECT_EQ(e.img().modified, c.result == Choice::kDone ? 1 : 0) << c.name;
    // A cancelled entry sets no count, so there is no list to compare.
    if (c.result == Choice::kDone) {
      EXPECT_EQ(e.list(), c.list) << c.name;
    }
    // The capture has to be over on both outcomes.
    EXPECT_FALSE(e.capture().source) << c.name << ": capture still running";
  }
}

// Each script holds exactly one refused key among accepted ones, so a single beep shows that
// nothing else was refused.
TEST(KeyCodeEntry, RefusalsBeepAndLeaveTheListAlone) {
  struct Case {
    const char* name;
    std::string keys;
    bool hex;
    uint8_t country;
    Codes list;
  };
  // Keys 29 and 113 are tried with country type 2, which accepts key 45, so the country is not the
  // reason for their refusal. For "123" the third digit beeps and 0x12 is kept. Other keys at the
  // confirmation beep and the question stays open.
  const Case cases[] = {
      {"45 refused for USA", "<0x0E>45<Enter><Enter><Enter>", false, 0, {}},
      {"29 is no key", "<0x0E>29<Enter><Enter><Enter>", false, 2, {}},
      {"113 is no key", "<0x0E>113<Enter><Enter><Enter>", false, 2, {}},
      {"Backspace on an empty list", "<BkSp><Enter><Enter>", false, 0, {}},
      {"hex e8", "e8<Enter><Enter><Enter>", true, 0, {255}},
      {"hex Backspace on an empty list", "<BkSp><Enter><Enter>", true, 0, {255}},
      {"hex not a digit", "g<Enter><Enter>", true, 0, {255}},
      {"hex third digit", "123<Enter><Enter><Enter>", true, 0, {255, 0x12}},
      {"other key at the confirmation", "<Enter>x<Enter>", false, 0, {}},
      {"function key at the confirmation", "<Enter><F1><Enter>", false, 0, {}},
  };
  for (const Case& c : cases) {
    EntryRun e(c.keys, c.country);
    e.set_hex(c.hex);
    EXPECT_EQ(e.entry(), Choice::kDone) << c.name;
    EXPECT_EQ(e.list(), c.list) << c.name;
    EXPECT_EQ(e.beeps(), 1) << c.name;
  }
}

// Country type 0 refuses the key and leaves the list empty; types 1 to 7 take it.
TEST(KeyCodeEntry, CountryDecidesKey45) {
  for (uint8_t country = 0; country < 8; ++country) {
    EntryRun e("<0x0E>45<Enter><Enter><Enter>", country);
    ASSERT_EQ(e.entry(), Choice::kDone);
    EXPECT_EQ(e.list(), country == 0 ? Codes{} : Codes{45}) << "country " << int(country);
  }
}

TEST(KeyCodeEntry, LimitEndsEntryWithoutEnter) {
  // The key after the last code lands at the confirmation, which beeps.
  struct Case {
    const char* name;
    bool hex;
    int limit;
    std::string keys;
    size_t count;
  };
  // No Enter ends these lists: "x" arrives at the confirmation, and the last Enter accepts. The
  // hex row types 19 codes, and with the marker the count reaches the limit of 20.
  const Case cases[] = {
      {"20 key codes", false, 20, repeat("a", 20) + "x<Enter>", 20},
      {"19 for a quad key cap", false, 19, repeat("a", 19) + "x<Enter>", 19},
      {"19 raw codes and the marker", true, 20, repeat("1<Enter>", 19) + "x<Enter>", 20},
  };
  for (const Case& c : cases) {
    EntryRun e(c.keys);
    e.set_hex(c.hex);
    EXPECT_EQ(e.entry(c.limit), Choice::kDone) << c.name;
    EXPECT_EQ(e.list().size(), c.count) << c.name;
    // The one beep is the "x" at the confirmation. If the list had not ended by itself, "x" would
    // have been taken as input instead.
    EXPECT_EQ(e.beeps(), 1) << c.name;
  }
}

// The accepted list as the screens render it, in the run's country.
std::string rendered(EntryRun& e) {
  const Codes codes = e.list();
  // Overwrites the scratch slot with the accepted list, because contents_text renders from a slot.
  uint8_t* s = slot(e.img(), rec::kScratch);
  s[0] = static_cast<uint8_t>(codes.size());
  std::copy(codes.begin(), codes.end(), s + 1);
  char text[kContentsMax];
  contents_text(e.img(), rec::kScratch, 1, country_type(e.img()), text);
  return text;
}

TEST(KeyCodeEntry, TypedTextIsStoredAsTheKeysThatTypeIt) {
  // The console's keys are an ordinary terminal's: characters, not key
  // presses. Each occurrence of a modifier's number presses or releases it.
  struct Case {
    const char* name;
    std::string keys;
    Codes list;
    const char* text;
  };
  // The codes show where units begin and end. In "aBc" the units are 31, then 44 50, then 44 48,
  // so two Backspaces leave 31. With 61 between two capitals they are 44 31, 44 61 and 44 50: two
  // Backspaces leave the first, and the end adds its release. In the last row Ctrl entered as 30
  // is still held, so the typed 1 adds just its own code 2.
  const Case cases[] = {
      {"capitals share one Shift", "ABC", {44, 31, 50, 48, 44}, "ABC"},
      {"Shift only where it changes", "aAb", {31, 44, 31, 44, 50}, "aAb"},
      {"a word", "Hello", {44, 36, 44, 19, 39, 39, 25}, "Hello"},
      {"shifted punctuation", "!~", {44, 2, 1, 44}, "!~"},
      {"Ctrl combinations, each on its own",
       "<0x03><0x16>",
       {30, 48, 30, 30, 49, 30},
       "{<CTRL>c}{<CTRL>v}"},
      {"a named key releases Shift", "A<Home>b", {44, 31, 44, 82, 50}, "A<Home>b"},
      {"space bar and Tab", "a <Tab>A", {31, 61, 16, 44, 31, 44}, "a<SP><Tab>A"},
      {"Backspace takes a whole character back", "aBc<BkSp><BkSp>", {31}, "a"},
      {"the Shift a capital left pressed is released at the end", "Ab<BkSp>", {44, 31, 44}, "A"},
      {"Esc empties the list", "AB<Esc>c", {48}, "c"},
      {"a code after a capital comes after the Shift release",
       "A<0x0E>61<Enter><0x0E>",
       {44, 31, 44, 61},
       "A<SP>"},
      {"Backspace takes the code and that release back",
       "A<0x0E>61<Enter><0x0E>B<BkSp><BkSp>",
       {44, 31, 44},
       "A"},
      {"Shift typed as a code is kept as typed", "<0x0E>44<Enter><0x0E>", {44}, " <SHFT>"},
      {"a Shift typed as a code serves a capital", "<0x0E>44<Enter><0x0E>A", {44, 31}, "A"},
      {"Ctrl typed as a code holds over typed keys",
       "<0x0E>30<Enter><0x0E>1<0x0E>30<Enter><0x0E>",
       {30, 2, 30},
       "{<CTRL>1}"},
  };
  for (const Case& c : cases) {
    // Ends and accepts the list; the release of an open Shift is added at the first Enter.
    EntryRun e(c.keys + "<Enter><Enter>");
    ASSERT_EQ(e.entry(), Choice::kDone) << c.name;
    EXPECT_TRUE(e.run.fe.script_done()) << c.name;
    EXPECT_EQ(e.list(), c.list) << c.name;
    // The rendering has to turn the codes back into what was typed, without showing the Shifts
    // that were added.
    EXPECT_EQ(rendered(e), c.text) << c.name;
    // Even the Backspaces find something to remove, so none of these keys is refused.
    EXPECT_EQ(e.beeps(), 0) << c.name;
  }
}

TEST(KeyCodeEntry, LimitCountsEveryCodeATypedKeyNeeds) {
  // A typed key that does not fit with all its codes, and the release of
  // the Shift it leaves pressed, beeps and leaves the list as it was. A key
  // after the list filled up lands at the confirmation, which beeps.
  struct Case {
    const char* name;
    int limit;
    std::string keys;
    Codes tail;  // after the q's
    int qs;
  };
  // With 18 q's an "A" needs two codes and its later release, 18 + 3 = 21, and is refused; with 17
  // it makes exactly 20. "AB" after 16 shares one Shift: 16 + 2 + 1 and the release are 20. Ctrl+C
  // takes three codes of its own, so it fits after 17 and not after 18. In the last row 61 brings
  // the release with it: 18 + 2 = 20.
  const Case cases[] = {
      {"19 q, then A: no room for Shift, a and the release", 20, "A<Enter><Enter>", {}, 19},
      {"18 q, then A: no room for the release", 20, "A<Enter><Enter>", {}, 18},
      {"17 q, then A fills the list", 20, "Ax<Enter>", {44, 31, 44}, 17},
      {"Shift held over capitals to the last code", 20, "ABx<Enter>", {44, 31, 50, 44}, 16},
      {"a quad key cap holds 19", 19, "Ax<Enter>", {44, 31, 44}, 16},
      {"18 q, then Ctrl+C: no room for three codes", 20, "<0x03><Enter><Enter>", {}, 18},
      {"17 q, then Ctrl+C fills the list", 20, "<0x03>x<Enter>", {30, 48, 30}, 17},
      {"a code after a capital, with the release, fills the list",
       20,
       "A<0x0E>61<Enter>x<Enter>",
       {44, 31, 44, 61},
       16},
  };
  for (const Case& c : cases) {
    EntryRun e(repeat("q", c.qs) + c.keys);
    ASSERT_EQ(e.entry(c.limit), Choice::kDone) << c.name;
    EXPECT_TRUE(e.run.fe.script_done()) << c.name;
    // 17 is the code of the q key for country type 0.
    Codes want(c.qs, 17);
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(e.list(), want) << c.name;
    // Either the refused key beeps, or the "x" that reaches the confirmation after the list filled
    // up.
    EXPECT_EQ(e.beeps(), 1) << c.name;
  }
}

TEST(KeyCodeEntry, CountryDecidesWhichKeyACharacterIs) {
  struct Case {
    const char* name;
    uint8_t country;
    std::string keys;
    Codes list;
    const char* text;
    int beeps;
  };
  // Z and Y change places between the layouts: "zy" is 22, 46 for Germany and 46, 22 for the USA.
  // The French row needs Shift for the digit, and its "a" is the key that types q on the USA
  // layout. A character the layout lacks beeps and adds nothing, so "@a" leaves 31 alone.
  const Case cases[] = {
      {"Germany", 2, "zyöß-", {22, 46, 40, 12, 55}, "zyÖß-", 0},
      {"Germany, capitals", 2, "ZÖ", {44, 22, 40, 44}, "ZÖ", 0},
      {"Germany, key 45", 2, "<lt>>", {45, 44, 45, 44}, "<>{<SHFT><>}", 0},
      {"Germany has no @", 2, "@a", {31}, "a", 1},
      // The apostrophe is Shift+#; the acute key beside it, whose legend
      // shows one, would send a dead accent that waits for the next key.
      {"Germany, the apostrophe", 2, "P's", {44, 26, 14, 44, 32}, "P's", 0},
      {"Germany, the accents alone are the dead key", 2, "´`^", {13, 44, 13, 44, 1}, "'`^", 0},
      {"UK", 1, "#\\", {14, 1}, "#\\", 0},
      {"UK has no grave accent", 1, "`", {}, "", 1},
      {"USA as before", 0, "zy#\\", {46, 22, 44, 4, 44, 14}, "zy#\\", 0},
      {"country 9 as USA", 9, "zy#\\", {46, 22, 44, 4, 44, 14}, "zy#\\", 0},
      {"USA has no é", 0, "é", {}, "", 1},
      {"France", 4, "a1", {17, 44, 2, 44}, "a1", 0},
  };
  for (const Case& c : cases) {
    EntryRun e(c.keys + "<Enter><Enter>", c.country);
    ASSERT_EQ(e.entry(), Choice::kDone) << c.name;
    EXPECT_EQ(e.list(), c.list) << c.name;
    // The screen text is in the console's character set, so the expected UTF-8 is converted first.
    // Letters such as ö appear as the capital on the key's legend.
    EXPECT_EQ(rendered(e), pc::from_utf8(c.text)) << c.name;
    EXPECT_EQ(e.beeps(), c.beeps) << c.name;
  }
}

TEST(KeyCodeEntry, EveryLegendCharacterTypedRendersAsItself) {
  // Every character of every country's legends, typed, renders as that
  // legend. A key whose legends are one capital twice types the small
  // letter too, shown by the capital. Key 45's "<>" is a name, not a pair.
  for (uint8_t country : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
    for (int x = 1; x <= keycode::kLast; ++x) {
      const std::string_view legend = legend_of(static_cast<uint8_t>(x), country);
      // Two characters mean one for the plain key and one with Shift. Longer or shorter legends
      // are names or unused keys.
      if (legend.size() != 2 || x == keycode::kExtra) continue;
      for (int level = 0; level < 2; ++level) {
        const uint8_t b = static_cast<uint8_t>(legend[level]);
        // The legend byte is turned into the Unicode character a terminal would deliver.
        std::vector<char32_t> typed = {pc::kToUnicode[b]};
        const bool capital = typed[0] >= U'À' && typed[0] <= U'Þ';
        // From À to Þ the small letter lies 0x20 above the capital: Ö is U+00D6 and ö is U+00F6.
        // Both must render as the capital.
        if (level == 0 && legend[0] == legend[1] && capital) typed.push_back(typed[0] + 0x20);
        for (char32_t ch : typed) {
          std::string key;
          pc::append_utf8(key, ch);
          // A bare "<" would start a key name in the script.
          if (key == "<") key = "<lt>";
          EntryRun e(key + "<Enter><Enter>", country);
          ASSERT_EQ(e.entry(), Choice::kDone);
          const std::string where = "country " + std::to_string(country) + " key " +
                                    std::to_string(x) + " level " + std::to_string(level) +
                                    " typed " + key;
          EXPECT_EQ(rendered(e), std::string(1, static_cast<char>(b))) << where;
          EXPECT_EQ(e.beeps(), 0) << where;
        }
      }
    }
  }
}

TEST(KeyCodeEntry, ScreenWhileEntering) {
  EntryRun e("ab");
  // Both rows are drawn before the entry, as its callers do, since it edits the prompt in place.
  message_line(e.run.con, 24, " caller prompt", attr::kBox);
  message_line(e.run.con, 25, " Enter=Done, ESC=Cancel, '0'=Null Code, Num-Lock=Toggle Mode  ");
  // The script ends without Enter, so the exception leaves the screen as it was while waiting for
  // the third key.
  EXPECT_THROW(e.entry(), ScriptExhausted);
  char text[kContentsMax];
  contents_text(e.img(), rec::kScratch, 1, 0, text);
  // 14 is the length of "New contents :"; the list follows it without a gap.
  EXPECT_EQ(e.run.text(1, 23, 14 + static_cast<int>(std::string(text).size())),
            std::string("New contents :") + text);
  EXPECT_EQ(e.run.attr(1, 23), attr::kScreen);
  EXPECT_EQ(e.run.text(67, 24, 14), " Mode: Direct ");
  EXPECT_EQ(e.run.attr(67, 24), attr::kMode);
  // The console's keys cannot show Num Lock: the prompt names Ctrl+N.
  EXPECT_EQ(row_text(e.run.con, 25).substr(0, 64),
            " Enter=Done, ESC=Cancel, '0'=Null Code, Ctrl+N=Toggle Mode      ");

  // The 4 is still pending in the field, with no Enter to make it a code.
  EntryRun code("<0x0E>4");
  EXPECT_THROW(code.entry(), ScriptExhausted);
  EXPECT_EQ(code.run.text(67, 24, 14), " Mode: Code   ");
  EXPECT_EQ(code.run.text(60, 23, 12), "Enter Code:4");
}

TEST(KeyCodeEntry, ConfirmationScreenAndRestart) {
  EntryRun e("a<Enter>");
  message_line(e.run.con, 24, " caller prompt", attr::kBox);
  // One Enter ends the list and the script stops at the question, so the confirmation is still on
  // screen.
  EXPECT_THROW(e.entry(), ScriptExhausted);
  EXPECT_EQ(row_text(e.run.con, 25).substr(0, 42), " Accept it ?    [Enter]=Ok    [ESC]=Cancel");
  EXPECT_EQ(e.run.attr(1, 23), attr::kContents);
  EXPECT_EQ(e.run.attr(1, 25), attr::kBox);
  // The capture has to be over before the question is answered from the console.
  EXPECT_FALSE(e.capture().source);

  // Esc brings back the caller's rows 24 and 25 and an empty list.
  EntryRun r("a<Enter><Esc>");
  message_line(r.run.con, 24, " caller prompt", attr::kBox);
  message_line(r.run.con, 25, " caller row 25", attr::kBox);
  // Stops in the second round, after Esc has put the rows back and the editor waits for its first
  // key.
  EXPECT_THROW(r.entry(), ScriptExhausted);
  // Just the start of the row is compared, because the second round has already written its mode
  // field at column 67.
  EXPECT_EQ(r.run.text(1, 24, 14), " caller prompt");
  EXPECT_EQ(r.run.text(1, 25, 14), " caller row 25");
  // The blanks show that the "a" of the first round is gone from the screen.
  EXPECT_EQ(r.run.text(1, 23, 20), "New contents :      ");
}

TEST(KeyCodeEntry, HexProgrammingScreen) {
  const Picture& pic = hex_code_picture();
  // An empty string means the picture has no layout problem to report.
  EXPECT_EQ(pic.problem(), "");
  EntryRun e("1");
  e.set_hex(true);
  EXPECT_THROW(e.entry(), ScriptExhausted);
  EXPECT_EQ(e.run.text(26, 2, 20), "HEX CODE PROGRAMMING");
  // The picture has 21 rows, so its bottom edge lies above the entry row.
  EXPECT_EQ(e.run.text(1, 21, 1), "└");
  EXPECT_EQ(e.run.attr(2, 2), attr::kScreen);
  // A single digit waits in the field for a second one or for Enter.
  EXPECT_EQ(e.run.text(56, 23, 16), "Enter hex code:1");
  EXPECT_EQ(row_text(e.run.con, 25).substr(0, 51),
            " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code");
}

TEST(KeyCodeEntry, ScannedKeysFromASource) {
  EntryRun e("<Enter>");
  ScanScript script;
  ScriptedScanFactory factory(script);
  // With a factory set, the keys come from scan codes; the console script is left with just the
  // Enter for the confirmation.
  e.capture().factory = &factory;
  message_line(e.run.con, 25, " x, Num-Lock=Toggle Mode");
  // Print Screen sends a Shift prefix of its own, E0 2A, which must not enter the list as a Shift.
  script.add({0xE0, 0x2A, 0xE0, 0x37});  // Print Screen
  script.add({0xE0, 0xB7, 0xE0, 0xAA});
  script.add({0x36, 0xB6});  // right Shift alone
  // Pause sends make and break in one burst and has to count as one key.
  script.add({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
  // Scan code 1C is Enter, which ends the list here and is not recorded.
  script.add({0x1C});
  ASSERT_EQ(e.entry(), Choice::kDone);
  // Three keys give three codes: the breaks add nothing, and right Shift pressed alone counts as a
  // key of its own.
  EXPECT_EQ(e.list(), (Codes{77, 57, 79}));
  EXPECT_EQ(script.starts, 1);
  EXPECT_EQ(script.stops, 1);
  // A source that sees Num Lock leaves the prompt as it is.
  EXPECT_EQ(row_text(e.run.con, 25).substr(0, 24), " Accept it ?    [Enter]=");
}

TEST(KeyCodeEntry, CaptureStopsWhenTheEntryIsLeftByAnException) {
  EntryRun e("");
  ScanScript script;
  ScriptedScanFactory factory(script);
  e.capture().factory = &factory;
  // One key is accepted, then the source runs dry and throws while the capture is running.
  script.add({0x1E});
  EXPECT_THROW(e.entry(), ScriptExhausted);
  // Nothing in the entry catches the exception, so the stop has to come from unwinding.
  EXPECT_EQ(script.stops, 1);
  EXPECT_FALSE(script.running);
}

TEST(StoreKeyCapCodes, DualKeyCapAtShiftKeepsTheOtherLevels) {
  EntryRun e("c<Enter><Enter>", 2);
  SetupImage& img = e.img();
  // The two locations start with different codes on different levels, so that a mix-up of location
  // or level would show.
  set_key(img, 0, 0x10, {31});
  set_key(img, 0, 0x11, {48});
  set_key(img, 2, 0x10, {46, 47});
  set_key(img, 1, 0x11, {20});
  const KeyCap dual{2, {0x10, 0x11}};
  ASSERT_EQ(enter_codes_for_key_cap(e.run.entry(), dual, 20), Choice::kDone);
  // The editor has only accepted the list; this call writes it, for level 1.
  store_key_cap_codes(img, 1, dual, e.run.entry().entry);
  for (int level = 0; level < 4; ++level) {
    for (int loc : {0x10, 0x11}) {
      EXPECT_EQ(record_members(img, level, loc), (Codes{0x10, 0x11})) << level << " " << loc;
      const uint8_t* s = slot(img, rec::key_record(level, loc));
      // The length byte counts the two members, the codes, and three more bytes: type, key cap
      // size and code count.
      EXPECT_EQ(s[0], 2 + record_codes(img, level, loc).size() + 3);
      EXPECT_EQ(s[1], rec::kLevelType[level]);
    }
  }
  // On the other levels each location keeps its own codes though the key cap is now shared: 31 and
  // 48 stay apart on level 0.
  EXPECT_EQ(record_codes(img, 0, 0x10), Codes{31});
  EXPECT_EQ(record_codes(img, 0, 0x11), Codes{48});
  EXPECT_EQ(record_codes(img, 1, 0x10), Codes{48});
  // The old code 20 is replaced, because both locations take the new list at the edited level.
  EXPECT_EQ(record_codes(img, 1, 0x11), Codes{48});
  EXPECT_EQ(record_codes(img, 2, 0x10), (Codes{46, 47}));
  // A location without codes on a level stays empty there and does not take over its neighbour's.
  EXPECT_EQ(record_codes(img, 2, 0x11), Codes{});
  EXPECT_EQ(record_codes(img, 3, 0x10), Codes{});
  EXPECT_EQ(img.modified, 1);
}

TEST(StoreKeyCapCodes, NoRecordOutgrowsItsSlot) {
  // A quad key cap is held to 19 codes; the prompt says so.
  EntryRun e(repeat("a", 19) + "<Enter>");
  const KeyCap quad{4, {0x01, 0x02, 0x16, 0x17}};
  // The list ends by itself at 19, so the one Enter in the script is the acceptance, although 20
  // codes were asked for.
  ASSERT_EQ(enter_codes_for_key_cap(e.run.entry(), quad, 20), Choice::kDone);
  store_key_cap_codes(e.img(), 0, quad, e.run.entry().entry);
  EXPECT_EQ(record_codes(e.img(), 0, 0x17).size(), 19u);
  // 4 members, 19 codes and 3 further bytes fill the record to its 26 data bytes.
  EXPECT_EQ(slot(e.img(), rec::key_record(0, 0x17))[0], 26);
  EXPECT_EQ(e.run.text(1, 24, 37), " Enter key codes to be sent. (max 19)");

  // A damaged record on another level is read only within its slot.
  EntryRun d("<Enter><Enter>");
  uint8_t* s = slot(d.img(), rec::key_record(2, 5));
  // A key cap size of 200 would put the count far outside the slot.
  s[rec::kKeyCapSize] = 200;
  ASSERT_EQ(enter_codes_for_key_cap(d.run.entry(), KeyCap{1, {5}}, 20), Choice::kDone);
  store_key_cap_codes(d.img(), 0, KeyCap{1, {5}}, d.run.entry().entry);
  // Storing at level 0 also rewrites level 2, which ends up with a valid key cap and no codes.
  EXPECT_EQ(record_members(d.img(), 2, 5), Codes{5});
  EXPECT_EQ(record_codes(d.img(), 2, 5), Codes{});

  // The limit has to leave room for members and the three fixed bytes at each key cap size.
  for (int k : {1, 2, 4}) EXPECT_LE(k + key_code_limit(k, 20) + 3, rec::kMaxLength) << k;
  EXPECT_EQ(key_code_limit(1, 20), 20);
  // The record has room for 21 codes with two members, so here `max_codes` decides and not the
  // record.
  EXPECT_EQ(key_code_limit(2, 20), 20);
}

TEST(EditCodesOfKey, ShowsTheCurrentContentsAndLeavesTheListToTheCaller) {
  // The Enters finish the number and end the list. None is left for the confirmation, so the entry
  // stops there with row 24 still showing the old contents.
  EntryRun e("<0x0E>70<Enter><Enter>");
  set_key(e.img(), 3, 0x20, {31, 48});
  EXPECT_THROW(edit_codes_of_key(e.run.entry(), 3, 0x20, 20), ScriptExhausted);
  EXPECT_NE(row_text(e.run.con, 24).find("Current contents"), std::string::npos);

  // The third Enter accepts the list.
  EntryRun m("<0x0E>70<Enter><Enter><Enter>");
  set_key(m.img(), 3, 0x20, {31, 48});
  ASSERT_EQ(edit_codes_of_key(m.run.entry(), 3, 0x20, 20), Choice::kDone);
  EXPECT_EQ(m.run.entry().entry.edit_code_count, 1);
  EXPECT_EQ(m.run.entry().entry.edit_code_list[0], 70);
  // The record still has its old codes: accepting fills the entry state alone.
  EXPECT_EQ(record_codes(m.img(), 3, 0x20), (Codes{31, 48}));
}

}  // namespace
