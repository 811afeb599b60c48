#include "image/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "image/records.h"

namespace {

// What the forms write must read back as the same value, and no two
// settings may share a word: the text and JSON forms find them by it.
TEST(SettingsTable, EveryValueNameReadsBackAndEveryWordIsOnce) {
  std::set<std::string> words;
  for (const Setting& s : settings()) {
    EXPECT_TRUE(words.insert(s.word).second) << s.word;
    EXPECT_EQ(setting_of(s.record), &s) << s.word;
    if (s.kind != SettingKind::kChoice) continue;
    // A choice names each value the dialog takes.
    EXPECT_EQ(s.values.size(), static_cast<size_t>(s.highest) + 1) << s.word;
    for (int v = 0; v <= s.highest; ++v) {
      const std::string name = value_name(s, v);
      EXPECT_EQ(value_of_name(s, name), v) << s.word << " " << name;
    }
  }
  for (const CodeListRecord& l : code_lists()) {
    EXPECT_TRUE(words.insert(l.word).second) << l.word;
    EXPECT_EQ(code_list_of(l.record), &l) << l.word;
  }
}

TEST(SettingsTable, ValuesReadAsTheFormsAndTheReportShowThem) {
  struct Case {
    int record;
    int value;
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {rec::kDelayTime, 200, "200 ms", "200 ms"},
      {rec::kCountry, 2, "GERMANY", "GERMANY"},
      {rec::kCountry, 9, "value 9", "USA"},
      {rec::kRepeat, 0, "off", "OFF"},
      {rec::kRepeat, 2, "value 2", "ON"},
      {rec::kTracks, 4, "1&2", " 1 & 2 "},
      {rec::kTracks, 7, "value 7", " Not defined "},
      {rec::kStrip, 1, "yes", " Yes "},
  };
  for (const Case& c : cases) {
    const Setting& s = *setting_of(c.record);
    EXPECT_EQ(value_name(s, c.value), c.name) << c.record << " " << c.value;
    EXPECT_EQ(value_shown(s, c.value), c.shown) << c.record << " " << c.value;
  }
  // Names are read in any case; what no value is called is none.
  EXPECT_EQ(value_of_name(*setting_of(rec::kTracks), "ALL"), 6);
  EXPECT_EQ(value_of_name(*setting_of(rec::kCountry), "germany"), 2);
  EXPECT_EQ(value_of_name(*setting_of(rec::kTracks), "1 & 2"), std::nullopt);
  EXPECT_EQ(setting_of(rec::kStripeReaderHeader), nullptr);
}

TEST(SettingsTable, StoringASettingWritesItsRecordType) {
  const auto owned = std::make_unique<SetupImage>();
  SetupImage& img = *owned;
  EXPECT_TRUE(store_setting(img, rec::kStrip, 1));
  EXPECT_EQ(slot(img, rec::kStrip)[0], 2);
  EXPECT_EQ(slot(img, rec::kStrip)[1], rec::kTypeStrip);
  EXPECT_EQ(setting_value(img, rec::kStrip), 1);
  img.modified = 0;
  EXPECT_FALSE(store_setting(img, rec::kStrip, 1));
  EXPECT_EQ(img.modified, 0);
  // No record that is no setting is written.
  EXPECT_FALSE(store_setting(img, rec::kStripeReaderHeader, 1));
  EXPECT_EQ(slot(img, rec::kStripeReaderHeader)[0], 0);
}

}  // namespace
