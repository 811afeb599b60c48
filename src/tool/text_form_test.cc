/*
 * Carries setup images through the text and JSON forms and back, and compares the resulting setup
 * file bytes with the ones that went in. An image becomes a model, the model becomes text, and the
 * way back parses the text into a model and builds an image from it. The images are random ones
 * fixed by a seed, the factory file, or a blank image with a few records set by hand. The import
 * tests start from exported factory text or JSON, change or add a little, and check either the
 * records that result or the wording and line of the messages.
 */
#include "tool/text_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "image/records.h"
#include "keymap/layout.h"
#include "support/test_support.h"
#include "tool/key_names.h"
#include "tool/load.h"
#include "tool/model.h"

namespace tool {
namespace {

std::unique_ptr<SetupImage> blank() {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  return img;
}

// Byte 0 of a record holds the number of data bytes and the data follows, so {0x08, 2} is stored
// as 2, 0x08, 2. The data has to fit the record: callers here pass at most 26 bytes. Bytes behind
// the new data keep their old values.
void put(SetupImage& img, int r, std::vector<uint8_t> data) {
  img.working[r][0] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), img.working[r] + 1);
}

enum class Form { kText, kJson };

// Export then import: the setup file bytes that come back.
std::vector<uint8_t> round_trip(const SetupImage& img, const std::vector<uint8_t>& trailing,
                                Form form, std::vector<std::string>* errors_out = nullptr) {
  const SetupModel m = model_of(img, trailing);
  const std::string text = form == Form::kText ? text_of(m) : json_of(m);
  SetupModel back;
  std::vector<std::string> errors;
  auto out = std::make_unique<SetupImage>();
  std::vector<uint8_t> out_trailing;
  // The && keeps image_of from running on a model whose parse failed, so the messages then come
  // from the parse alone.
  const bool ok =
      (form == Form::kText ? parse_text(text, back, errors) : parse_json(text, back, errors)) &&
      image_of(back, *out, out_trailing, errors);
  if (errors_out) *errors_out = errors;
  EXPECT_TRUE(ok) << (errors.empty() ? "" : errors[0]) << "\n" << text;
  // The bytes are returned even when the import failed, because EXPECT_TRUE records the failure
  // and goes on.
  return setup_bytes(*out, out_trailing);
}

// Random images: regular ones as the editor makes them (legal key caps,
// lists of up to what fits, settings of any value) and damaged ones (any
// record any bytes, bytes after the last record).
class RandomImages {
 public:
  explicit RandomImages(uint32_t seed) : rng_(seed) {}
  // The standard fixes the engine's numbers but not how the distribution maps them, so one seed
  // may give different images with different standard libraries. Both bounds are included.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // A list of 0 to max codes. About one nonempty list in five is made to start with 255, the mark
  // of a hex code list, and that mark counts toward max.
  std::vector<uint8_t> codes(int max) {
    std::vector<uint8_t> c;
    const int n = pick(0, max);
    const bool hex = n > 0 && pick(0, 4) == 0;
    for (int i = 0; i < n; ++i)
      c.push_back(static_cast<uint8_t>(i == 0 && hex ? 255 : pick(0, 255)));
    return c;
  }

  // Starts from a blank image, then sets key caps of several keys, single keys, code lists,
  // settings and one raw record. Nothing here exceeds a record's 26 data bytes, so what comes out
  // is regular.
  void regular(SetupImage& img) {
    make_blank_image(img);
    // Key caps: a few duals and quads made from the neighbour table.
    std::vector<bool> used(kLocations + 1, false);
    for (int i = 0; i < 12; ++i) {
      const int a = pick(1, kLocations);
      const int b = neighbour(a, pick(0, 3));
      // A neighbour of 0 means there is no key on that side. Skipping locations already used keeps
      // the key caps from overlapping, so fewer than 12 may come out of the 12 tries.
      if (b == 0 || used[a] || used[b]) continue;
      std::vector<uint8_t> members = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
      if (pick(0, 1)) {
        // The second pair lies at right angles to the first: if b is above or below a, the key cap
        // grows to the right, otherwise downward. That makes a block of two by two.
        const int d = neighbour(a, dir::kBelow) == b || neighbour(a, dir::kAbove) == b
                          ? dir::kRight
                          : dir::kBelow;
        const int c = neighbour(a, d), e = neighbour(b, d);
        // When either further key is missing or taken, the key cap stays a dual.
        if (c != 0 && e != 0 && !used[c] && !used[e]) {
          members.push_back(static_cast<uint8_t>(c));
          members.push_back(static_cast<uint8_t>(e));
        }
      }
      for (uint8_t m : members) used[m] = true;
      // The same members are used for the four levels. Of the 26 data bytes, three go to the type,
      // the member count and the code count, and one to each member. That leaves 21 codes for a
      // dual and 19 for a quad.
      for (int v = 0; v < 4; ++v)
        set_group(img, v, members, codes(26 - 3 - static_cast<int>(members.size())));
    }
    for (int loc = 1; loc <= kLocations; ++loc) {
      if (used[loc]) continue;
      for (int v = 0; v < 4; ++v) {
        // About a third of the single keys are set on each level; the others stay as the blank
        // image has them. A single key has one member, so 26 - 3 - 1 = 22 codes fit.
        if (pick(0, 2) == 0) set_key(img, v, loc, codes(22));
      }
    }
    // These records hold one leading byte, the code count and the codes: 2 + 24 fills the 26
    // bytes. The leading byte takes any value, so it need not be one that the text form has words
    // for.
    for (int r = rec::kBarCodeHeader; r <= rec::kStripeReaderSuffix; ++r) {
      std::vector<uint8_t> c = codes(24);
      std::vector<uint8_t> data = {static_cast<uint8_t>(pick(0, 255)),
                                   static_cast<uint8_t>(c.size())};
      data.insert(data.end(), c.begin(), c.end());
      put(img, r, data);
    }
    // Index 2 is the second data byte, where a setting keeps its value. The length and the first
    // data byte stay valid, so an odd value is all that is unusual about the record.
    for (int r : {645, 651, 652, 653, 654, 655, 656, 657})
      img.working[r][2] = static_cast<uint8_t>(pick(0, 255));
    std::vector<uint8_t> raw(pick(0, 26));
    for (auto& b : raw) b = static_cast<uint8_t>(pick(0, 255));
    put(img, rec::kUninterpreted, raw);
  }

  // Overwrites 1 to 40 records. A record can be hit twice, and then the later data stands.
  void damage(SetupImage& img, std::vector<uint8_t>& trailing) {
    const int n = pick(1, 40);
    for (int i = 0; i < n; ++i) {
      // Half of the picks come from the records at kUninterpreted and after, which are few beside
      // the key records and would otherwise seldom be hit.
      const int r = pick(0, 1) ? pick(0, kRecords - 1) : pick(rec::kUninterpreted, kRecords - 1);
      std::vector<uint8_t> data(pick(0, 26));
      for (auto& b : data) b = static_cast<uint8_t>(pick(0, 255));
      // Keep some of the structure so that almost-regular records occur too.
      if (data.size() >= 3 && pick(0, 1)) data[0] = img.working[r][1];
      put(img, r, data);
    }
    // Half of the damaged images get 1 to 40 trailing bytes, the others none.
    trailing.assign(pick(0, 1) ? pick(1, 40) : 0, 0);
    for (auto& b : trailing) b = static_cast<uint8_t>(pick(0, 255));
  }

 private:
  std::mt19937 rng_;
};

// The image of `seed`: regular, and for even seeds damaged with bytes after
// the last record.
struct Sample {
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
};
// The seed alone decides the result within one build, so tests call this again for the same seed
// instead of keeping the images.
Sample sample(uint32_t seed) {
  RandomImages gen(seed);
  Sample s;
  gen.regular(*s.img);
  // Damage comes second, since regular() starts by blanking the image and would wipe it out.
  if (seed % 2 == 0) gen.damage(*s.img, s.trailing);
  return s;
}

TEST(TextFormRoundTrip, RandomImagesComeBackByteForByte) {
  // The images reach every form of the text: named key caps, hex lists,
  // raw key and settings records, bytes after the last record.
  std::string seen;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const Sample sm = sample(seed);
    seen += text_of(model_of(*sm.img, sm.trailing));
  }
  // Guards the generator: without this the round trips could pass although some form of the text
  // never occurred. The leading line end ties a form to the start of a line, and "record 65"
  // stands for the settings records from 650 on.
  for (const char* form :
       {"\ncap ", ": hex ", "\nrecord 1", "\nrecord 65", "\ntrailing: ", " value "}) {
    EXPECT_NE(seen.find(form), std::string::npos) << form;
  }

  for (Form form : {Form::kText, Form::kJson}) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      const Sample sm = sample(seed);
      SCOPED_TRACE("seed " + std::to_string(seed) + (form == Form::kText ? " text" : " json"));
      EXPECT_EQ(round_trip(*sm.img, sm.trailing, form), setup_bytes(*sm.img, sm.trailing));
    }
  }
}

TEST(TextFormRoundTrip, FactoryFileComesBackAndReadsAsKeysAndSettings) {
  SetupFile f;
  std::string error;
  // ASSERT and not EXPECT, because the rest of the test reads the loaded image.
  ASSERT_EQ(load_setup_file(factory_file_path(), f, error), Load::kLoaded) << error;
  const std::string text = text_of(model_of(*f.img, f.trailing));
  EXPECT_NE(text.find("\ncountry USA\n"), std::string::npos);
  EXPECT_NE(text.find("\nrepeat on\n"), std::string::npos);
  EXPECT_NE(text.find("\nkey 59 Normal: 31 "), std::string::npos) << text;
  EXPECT_NE(text.find("# a\n"), std::string::npos);
  // Nothing of the factory file needs the raw form but record 644.
  EXPECT_EQ(text.find("record 0"), std::string::npos);
  // Compared with the file on disk and not with the loaded image, so a byte lost in loading would
  // show up too.
  EXPECT_EQ(round_trip(*f.img, f.trailing, Form::kText), read_file(factory_file_path()));
}

TEST(TextFormRoundTrip, NamedFormForKeyCapsHexListsAndOddValues) {
  auto img = blank();
  set_group(*img, 0, {0x24, 0x2A}, {31, 32});
  // The leading 255 does not appear as a code in the text: it turns into the word "hex", and the
  // codes behind it are written as two hex digits each.
  set_group(*img, 1, {0x01, 0x02, 0x0B, 0x0C}, {255, 0x16, 0xE8});
  put(*img, rec::kCountry, {0x08, 2});
  // 9 is no value with a name, so it has to come out as "value 9", while country 2 above comes out
  // as GERMANY.
  put(*img, rec::kTracks, {0x0D, 9});
  put(*img, rec::kBarCodeOptions, {0x03, 0x1D});
  const std::string text = text_of(model_of(*img, {}));
  for (const char* line : {"\ncap 24 2A ", "\ncap 01 02 0B 0C ", "\nkey 24 Normal: 31 32 ",
                           "\nkey 01 Shift: hex 16 E8 ", "\ncountry GERMANY\n",
                           "\ntracks value 9\n", " send-check-digit=yes ", " unused-bits=5\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // One line per key cap and level, not one per member.
  EXPECT_EQ(text.find("key 2A Normal"), std::string::npos);
  EXPECT_EQ(text.find("\nrecord 3"), std::string::npos);
}

TEST(TextFormRoundTrip, ShiftedLegendsAreUtf8InComments) {
  auto img = blank();
  put(*img, rec::kCountry, {0x08, 2});  // Germany: key 27 is Ü
  // The codes are the same numbers in any country; only the comment behind them depends on the
  // country record. 27 and 12 give Ü and ß here.
  set_key(*img, 0, 0x15, {27, 12});
  const std::string text = text_of(model_of(*img, {}));
  EXPECT_NE(text.find("key 15 Normal: 27 12 "), std::string::npos);
  EXPECT_NE(text.find("# Üß\n"), std::string::npos) << text;
}

// ---- reading hand-written text ----

std::string factory_text() {
  SetupFile f;
  std::string error;
  // EXPECT, because googletest's ASSERT macros can only be used in functions that return void.
  EXPECT_EQ(load_setup_file(factory_file_path(), f, error), Load::kLoaded) << error;
  return text_of(model_of(*f.img, f.trailing));
}

// The messages of one import. The image is built only after a clean parse, so problems found while
// parsing hide those that image_of would find, such as a missing record.
std::vector<std::string> import_errors(const std::string& text) {
  SetupModel m;
  std::vector<std::string> errors;
  auto img = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
  if (parse_text(text, m, errors)) image_of(m, *img, trailing, errors);
  return errors;
}

// Text that must import. The image is returned even after a failure, and any trailing bytes are
// dropped.
std::unique_ptr<SetupImage> import_ok(const std::string& text) {
  SetupModel m;
  std::vector<std::string> errors;
  auto img = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
  EXPECT_TRUE(parse_text(text, m, errors) && image_of(m, *img, trailing, errors))
      << (errors.empty() ? "" : errors[0]);
  return img;
}

TEST(TextFormImport, HandEditsTakeEffect) {
  std::string text = factory_text();
  // Added lines may only give keys and levels that the factory text leaves open, since giving one
  // twice is an error. The level in lower case and the comment must both be accepted.
  text += "key 15 shift: 31 32 33    # a comment\n";
  // The key line names only the second member of the key cap, yet it sets the codes for the whole
  // key cap, so both members' records are checked below.
  text += "cap 24 2a\nkey 2A alt: hex 1e\n";
  text += "trailing: 01 02\n";
  // The 15 characters replaced include " ms", so this also tests that the unit may be left out.
  text.replace(text.find("delay-time 0 ms"), 15, "delay-time 200");
  auto img = import_ok(text);
  // The record reads: 7 data bytes, type 0x11 for Shift, 1 member, location 0x15, 3 codes, then
  // the codes.
  const uint8_t* s = slot(*img, rec::key_record(1, 0x15));
  EXPECT_EQ(std::vector<uint8_t>(s, s + 8),
            (std::vector<uint8_t>{7, 0x11, 1, 0x15, 3, 31, 32, 33}));
  // Each member's record holds the whole key cap: 7 data bytes, type 0x13 for Alt, 2 members, 24
  // and 2A, then 2 codes, of which the first is the 255 that marks a hex list.
  for (int loc : {0x24, 0x2A}) {
    const uint8_t* k = slot(*img, rec::key_record(3, loc));
    EXPECT_EQ(std::vector<uint8_t>(k, k + 8),
              (std::vector<uint8_t>{7, 0x13, 2, 0x24, 0x2A, 2, 255, 0x1E}));
  }
  EXPECT_EQ(slot(*img, rec::kDelayTime)[2], 200);
}

// The text with every key code that has a name written as its name, in
// upper, lower or mixed case by turns; hex code lists stay as they are.
std::string with_key_names(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  int turn = 0;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    // Picks the statements that list key codes. rfind with position 0 tests only the start of the
    // line, and the prefixes are long enough to leave out barcode-options, whose words are no
    // codes.
    const bool codes = line.rfind("key ", 0) == 0 || line.rfind("barcode-h", 0) == 0 ||
                       line.rfind("barcode-s", 0) == 0 || line.rfind("msr-", 0) == 0;
    if (!codes || colon == std::string::npos || line.find(": hex") == colon) {
      out += line + "\n";
      continue;
    }
    // What follows the # is legends, not codes, so the words end there and the comment is lost
    // from the new line.
    const size_t hash = line.find('#');
    std::istringstream words(
        line.substr(colon + 1, hash == std::string::npos ? std::string::npos : hash - colon - 1));
    std::string w, named = line.substr(0, colon + 1);
    while (words >> w) {
      // The words are decimal key numbers at this point; std::stoi would throw on anything else.
      const char* name = key_name(std::stoi(w));
      std::string n = name ? name : w;
      // The turn counts on over all lines, so the same key gets its name in different cases in
      // different places.
      if (turn % 3 == 1) {
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (turn % 3 == 2) {
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      ++turn;
      named += " " + n;
    }
    out += named + "\n";
  }
  return out;
}

// The JSON form with the key codes of every list that is not a hex code list
// as key names where they have one.
std::string json_with_key_names(const std::string& text) {
  auto j = nlohmann::json::parse(text);
  auto name_codes = [](nlohmann::json& codes) {
    // Codes behind a leading 255 are raw hex codes, for which key names are not allowed.
    if (!codes.empty() && codes[0] == 255) return;
    for (auto& c : codes) {
      // Codes without a name stay numbers, so one list can mix numbers and strings.
      if (const char* name = key_name(c.get<int>())) c = name;
    }
  };
  for (auto& k : j["keys"]) name_codes(k["codes"]);
  for (auto& [word, list] : j["lists"].items()) name_codes(list["codes"]);
  return j.dump(1);
}

// Imports text that must be good: the setup file bytes.
std::vector<uint8_t> imported_bytes(const std::string& text, Form form) {
  SetupModel m;
  std::vector<std::string> errors;
  auto img = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
  const bool ok =
      (form == Form::kText ? parse_text(text, m, errors) : parse_json(text, m, errors)) &&
      image_of(m, *img, trailing, errors);
  EXPECT_TRUE(ok) << (errors.empty() ? "" : errors[0]);
  return setup_bytes(*img, trailing);
}

TEST(TextFormImport, KeyNamesGiveTheSameBytesAsKeyNumbers) {
  const std::string named = with_key_names(factory_text());
  std::string lower = named;
  // The case of a name depends on how many codes came before it, so the lines are looked up in a
  // lower case copy.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* line : {"\nkey 59 normal: a\n", "\nkey 30 normal: grave\n"}) {
    EXPECT_NE(lower.find(line), std::string::npos) << line << "\n" << named;
  }
  // Makes sure that numbers really were replaced; otherwise the byte comparison below would prove
  // nothing.
  EXPECT_EQ(named.find("\nkey 59 Normal: 31"), std::string::npos);
  EXPECT_EQ(imported_bytes(named, Form::kText), read_file(factory_file_path()));

  // Any key code, named or not, in every kind of list, in both forms.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Sample sm = sample(seed);
    const SetupModel m = model_of(*sm.img, sm.trailing);
    const std::vector<uint8_t> bytes = setup_bytes(*sm.img, sm.trailing);
    EXPECT_EQ(imported_bytes(with_key_names(text_of(m)), Form::kText), bytes);
    const std::string json = json_with_key_names(json_of(m));
    // Both sides are parsed and dumped with the same indent, so they differ only if at least one
    // code became a name.
    EXPECT_NE(json, nlohmann::json::parse(json_of(m)).dump(1));
    EXPECT_EQ(imported_bytes(json, Form::kJson), bytes);
  }
}

TEST(TextFormImport, KeyNamesAreNeitherRawCodesNorLegends) {
  const std::string base = factory_text();
  const struct {
    const char* line;
    const char* error;  // "" when it imports
  } cases[] = {
      {"key 15 Normal: LShift a lshift 31", ""},
      {"key 15 Normal: hex LShift", "\"LShift\" is not a hex code"},
      {"key 15 Normal: <Entr>", "\"<Entr>\" is not a key code (a key number 0..255 or a key name"},
      {"key 15 Normal: Shift", "\"Shift\" is not a key code"},
      {"key 15 Normal: Digit1 1", ""},
  };
  for (const auto& c : cases) {
    const auto errors = import_errors(base + c.line + "\n");
    if (*c.error == 0) {
      // The message is evaluated only when the expectation fails, and then there is an error, so
      // at(0) does not throw.
      EXPECT_TRUE(errors.empty()) << c.line << "\n" << errors.at(0);
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.line;
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
  }
  // "Digit1 1" is keys 2 and 1.
  auto img = import_ok(base + "key 15 Normal: Digit1 1\n");
  // The codes start at index 5, behind the length, the type, the member count, the one location
  // and the code count.
  const uint8_t* s = slot(*img, rec::key_record(0, 0x15));
  EXPECT_EQ(std::vector<uint8_t>(s + 5, s + 7), (std::vector<uint8_t>{2, 1}));
}

TEST(TextFormImport, EveryProblemIsReportedWithItsLine) {
  const std::string base = factory_text();
  const int last = static_cast<int>(std::count(base.begin(), base.end(), '\n'));
  auto at = [&](int n) { return "line " + std::to_string(last + n) + ": "; };
  // The expected text need only be part of the message. Where a line is named inside a message,
  // the last two characters of at(1) are cut off to drop the ": ". Normal records are numbered
  // from 0 by location: key 15 is 0x15 = 21, so record 20, and key 2A is 42, so record 41.
  const struct {
    const char* added;
    std::string error;
  } cases[] = {
      {"key A2 Normal: 1\n", at(1) + "expected \"key LL LEVEL: codes\" with a key location 01..A1"},
      {"key 15 Middle: 1\n", at(1) + "expected \"key LL LEVEL: codes\" with the level"},
      {"key 15 Normal: 256\n", at(1) + "\"256\" is not a key code"},
      {"key 15 Normal: hex 1G\n", at(1) + "\"1G\" is not a hex code"},
      {"key 15 Normal: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23\n",
       at(1) + "key 15 Normal: 23 key codes do not fit the record (at most 22 with a single"},
      {"cap 24 2A 25 2B\nkey 24 Normal: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n",
       at(2) + "key 24 Normal: 20 key codes do not fit the record (at most 19 with a quad"},
      {"key 30 Normal: 5\n", at(1) + "key 30 Normal is already given at line"},
      {"cap 24 2A\nkey 24 Ctrl: 1\nkey 2A Ctrl: 2\n",
       at(3) + "key 24 Ctrl is already given at line " + std::to_string(last + 2)},
      {"cap 24 2A\ncap 2A 2B\n", at(2) + "key 2A is already in the key cap at line"},
      {"cap 24 24\n", at(1) + "location 24 is listed twice"},
      {"cap 24 2A 25\n", at(1) + "a key cap covers 2 or 4 key locations, not 3"},
      {"country 3\n", at(1) + "expected \"country\" and one of USA, UK"},
      {"repeat value 256\n", at(1) + "expected \"repeat value N\" with N 0..255"},
      {"delay-time 5 s\n", at(1) + "expected \"delay-time N ms\""},
      {"barcode-options send-first-char=yes\n", at(1) + "send-check-digit=yes or =no is missing"},
      {"barcode-header 04: 1\n", at(1) + "expected \"barcode-header type HH: codes\""},
      {"record 658: 00\n", at(1) + "expected \"record N: bytes\" with N 0..657"},
      {"record 20: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A "
       "1B\n",
       at(1) + "key 15 Normal: 27 bytes, a record holds at most 26"},
      {"record 651: 09 05\n",
       "delay time is already given at " + at(1).substr(0, at(1).size() - 2)},
      {"cap 24 2A\nrecord 41: 11 01 2A 00\n",
       "is in this key cap but key 2A Normal is given as a record"},
      {"trailing 00\n", at(1) + "expected \"trailing: bytes\""},
      {"colour red\n", at(1) + "\"colour\" is not a statement of the text form"},
  };
  for (const auto& c : cases) {
    const auto errors = import_errors(base + c.added);
    // Exactly one message, so that a mistake does not drag others after it. The text shown on
    // failure may use errors[1], since a list that is neither empty nor of size 1 has a second
    // entry.
    ASSERT_EQ(errors.size(), 1u) << c.added << (errors.empty() ? "" : errors[0] + "\n" + errors[1]);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
}

TEST(TextFormImport, MissingRecordsAndBadHeadingsAreErrors) {
  std::string text = factory_text();
  // The 12 characters include the line end; the 17 of the next erase do not, so an empty line
  // stays there, which the parser accepts.
  text.erase(text.find("country USA\n"), 12);
  text.erase(text.find("record 644: 0B 00"), 17);
  const auto errors = import_errors(text);
  ASSERT_EQ(errors.size(), 2u);
  // Missing records are reported in the order of their numbers, not in the order they were erased.
  EXPECT_EQ(errors[0], "record 644 (record 644) is missing");
  EXPECT_EQ(errors[1], "country type (record 652) is missing");

  EXPECT_NE(import_errors("").at(0).find("empty"), std::string::npos);
  EXPECT_NE(import_errors("# c\n\nkey 15 Normal: 1\n").at(0).find("line 3: not the text form"),
            std::string::npos);
  EXPECT_NE(import_errors("setup161-text 2\n").at(0).find("version \"2\""), std::string::npos);
}

TEST(TextFormImport, WindowsLineEndsAndByteOrderMarkAreRead) {
  // The byte order mark goes in front of everything, and each line end then becomes CR LF.
  std::string text = "\xEF\xBB\xBF" + factory_text();
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(import_errors(crlf).empty());
}

TEST(JsonFormImport, ProblemsNameTheirElement) {
  SetupFile f;
  std::string error;
  ASSERT_EQ(load_setup_file(factory_file_path(), f, error), Load::kLoaded);
  const std::string good = json_of(model_of(*f.img, f.trailing));
  auto errors_of = [](const std::string& json) {
    SetupModel m;
    std::vector<std::string> errors;
    auto img = std::make_unique<SetupImage>();
    std::vector<uint8_t> trailing;
    if (parse_json(json, m, errors)) image_of(m, *img, trailing, errors);
    return errors;
  };
  EXPECT_TRUE(errors_of(good).empty());
  // Changes only the first occurrence, which is why the cases expect keys[0] and records[0]. The
  // searched text has to match the spacing of json_of; if it is not found, the lookup fails the
  // test and the JSON comes back unchanged.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string j = good;
    const size_t at = j.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? j : j.replace(at, from.size(), to);
  };
  // The first two cases fail in the JSON parser itself, the others in reading its elements or, for
  // the country left out, in building the image. 300 is refused because a setting is one byte.
  const struct {
    std::string json;
    std::string error;
  } cases[] = {
      {"{", "parse error at line 1"},
      {"[1e999999999999999999999]", "number overflow parsing '1e999999999999999999999'"},
      {"[]", "not the JSON form"},
      {edited("\"version\": 1", "\"version\": 7"), "version 7"},
      {edited("\"level\": \"Normal\"", "\"level\": \"normal\""), "keys[0]: \"level\" must be"},
      {edited("\"location\": \"30\"", "\"location\": \"B0\""), "keys[0]: \"location\" must be"},
      {edited("\"country\": \"USA\"", "\"country\": \"MARS\""),
       "settings.country: expected a number"},
      {edited("\"country\": \"USA\"", "\"country\": 300"), "settings.country: expected a number"},
      {edited("\"send-check-digit\": false", "\"send-check-digit\": 0"),
       "settings.barcode-options: send-check-digit must be true or false"},
      {edited("\"record\": 644", "\"record\": 999"), "records[0]: \"record\" must be"},
      {edited("\"country\": \"USA\",", ""), "country type (record 652) is missing"},
  };
  for (const auto& c : cases) {
    const auto errors = errors_of(c.json);
    ASSERT_EQ(errors.size(), 1u) << c.error;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
}

}  // namespace
}  // namespace tool
