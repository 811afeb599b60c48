/*
 * Keeps the settings and code list records of the setup image as constant tables and translates
 * between record numbers, stored values and their names. A caller finds a row by record number,
 * then passes that row to the naming functions, so labels and ranges come from one place. Reading
 * takes the bytes straight from the record's slot in the image. Storing looks the row up first,
 * because the record type written beside the value comes from the table.
 */
#include "image/settings.h"

#include <algorithm>
#include <cctype>

#include "image/records.h"

namespace {

// In this and the value tables below, an entry's position is the stored value: entry 2 is GERMANY,
// so value 2 reads as GERMANY. Reordering entries would change what existing files mean. The eight
// entries cover 0..7, matching the highest value of 7 in the country row.
constexpr SettingValue kCountryValues[] = {
    {"USA", "USA"},         {"UK", "UK"},         {"GERMANY", "GERMANY"},
    {"ITALY", "ITALY"},     {"FRANCE", "FRANCE"}, {"SWITZERLAND", "SWITZERLAND"},
    {"BELGIUM", "BELGIUM"}, {"SPAIN", "SPAIN"},
};
constexpr SettingValue kRepeatValues[] = {{"off", "OFF"}, {"on", "ON"}};
constexpr SettingValue kTracksValues[] = {
    {"any", " Any "},   {"1", " 1 "},       {"2", " 2 "},     {"3", " 3 "},
    {"1&2", " 1 & 2 "}, {"2&3", " 2 & 3 "}, {"all", " All "},
};
constexpr SettingValue kSequenceValues[] = {
    {"1-2-3", " 1-2-3 "}, {"1-3-2", " 1-3-2 "}, {"2-1-3", " 2-1-3 "},
    {"2-3-1", " 2-3-1 "}, {"3-1-2", " 3-1-2 "}, {"3-2-1", " 3-2-1 "},
};
constexpr SettingValue kStripValues[] = {{"no", " No "}, {"yes", " Yes "}};

constexpr const char* kNotDefined = " Not defined ";

using Group = SettingSection;
using Kind = SettingKind;

// Rows of kind kMilliseconds and kOptions use this empty span, so a lookup by position finds no
// name in them.
constexpr std::span<const SettingValue> kNoNames;

// Record, record type, kind, group; word, label, subject, noun; highest value,
// value names, how the report prints any other value.
constexpr Setting kSettings[] = {
    {rec::kCountry, rec::kTypeCountry, Kind::kChoice, Group::kGeneral, "country", "Country type",
     "country type", "country type", 7, kCountryValues, "USA"},
    {rec::kDelayTime, rec::kTypeDelayTime, Kind::kMilliseconds, Group::kGeneral, "delay-time",
     "Delay time", "delay time", "delay time", 255, kNoNames, nullptr},
    {rec::kNullDelay, rec::kTypeNullDelay, Kind::kMilliseconds, Group::kGeneral, "null-code-delay",
     "Null Code", "Null Code delay", "Null Code delay", 255, kNoNames, nullptr},
    {rec::kRepeat, rec::kTypeRepeat, Kind::kChoice, Group::kGeneral, "repeat", "Repeat function",
     "repeat function", "repeat value", 1, kRepeatValues, "ON"},
    {rec::kBarCodeOptions, rec::kTypeBarCodeOptions, Kind::kOptions, Group::kBarCode,
     "barcode-options", "Options", "bar code options", "option byte", 255, kNoNames, nullptr},
    {rec::kTracks, rec::kTypeTracks, Kind::kChoice, Group::kStripe, "tracks", "Track(s) to read",
     "tracks to read", "tracks value", 6, kTracksValues, kNotDefined},
    {rec::kSequence, rec::kTypeSequence, Kind::kChoice, Group::kStripe, "sequence",
     "Track(s) sequence format", "track sequence format", "sequence format", 5, kSequenceValues,
     kNotDefined},
    {rec::kStrip, rec::kTypeStrip, Kind::kChoice, Group::kStripe, "strip-sentinels",
     "Strip start and end sentinel", "strip start and end sentinel", "sentinel value", 1,
     kStripValues, kNotDefined},
};

// Labels repeat between the groups ("Header" stands twice), so only the record number or the word
// identifies a row. Words must also differ from those in kSettings.
constexpr CodeListRecord kCodeLists[] = {
    {rec::kBarCodeHeader, Group::kBarCode, "barcode-header", "Header", "bar code header"},
    {rec::kBarCodeSuffix, Group::kBarCode, "barcode-suffix", "Suffix", "bar code suffix"},
    {rec::kStripeReaderHeader, Group::kStripe, "msr-header", "Header", "magnetic stripe header"},
    {rec::kStripeReaderSeparator, Group::kStripe, "msr-separator", "Separator",
     "magnetic stripe separator"},
    {rec::kStripeReaderSuffix, Group::kStripe, "msr-suffix", "Suffix", "magnetic stripe suffix"},
};

// The sizes are compared first because std::equal takes its length from a alone and would read
// past a shorter b. The casts keep negative char values away from std::tolower, which is undefined
// for them.
bool same_words(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The returned pointer points into the table itself, so it stays valid as long as the table does;
// here both tables are static.
template <typename Row>
const Row* row_of(std::span<const Row> table, int r) {
  for (const Row& row : table) {
    if (row.record == r) return &row;
  }
  return nullptr;
}

}  // namespace

// For an option byte of 0x00, the two options with on_when_set false are on and the other three
// are off. The five bits add up to 0xF8, exactly what kBarCodeUnusedBits leaves free.
const BarCodeOption kBarCodeOptions[kBarCodeOptionCount] = {
    {"send-first-char", "Send first char. of UPC/EAN", "bar code send first char. of UPC/EAN", 0x10,
     false},
    {"send-check-digit", "Send check digit", "bar code send check digit", 0x08, true},
    {"check-digit-verification", "Enable check digit verification",
     "bar code check digit verification", 0x40, true},
    {"code39-full-ascii", "Enable Code 39 Full ASCII", "bar code Code 39 Full ASCII", 0x20, false},
    {"supplemental", "Send UPC/EAN supplemental code", "bar code send UPC/EAN supplemental code",
     0x80, true},
};

std::span<const Setting> settings() {
  return kSettings;
}

// The span is spelled out because row_of deduces Row from a std::span, and a plain array is not
// converted during deduction.
const Setting* setting_of(int r) {
  return row_of(std::span<const Setting>(kSettings), r);
}

std::string value_name(const Setting& s, int v) {
  if (s.kind == SettingKind::kMilliseconds) return std::to_string(v) + " ms";
  // The sign is tested before the cast, since a negative v would turn into a huge index. Country
  // has 8 names, so 9 falls through to "value 9"; option bytes, having no names, end there too.
  if (v >= 0 && static_cast<size_t>(v) < s.values.size()) return s.values[v].name;
  return "value " + std::to_string(v);
}

std::string value_shown(const Setting& s, int v) {
  // Other kinds must leave here: their shown_other is nullptr, from which no std::string may be
  // built. Tracks has 7 names, so value 7 gets past the next test and prints " Not defined ".
  if (s.kind != SettingKind::kChoice) return value_name(s, v);
  if (v >= 0 && static_cast<size_t>(v) < s.values.size()) return s.values[v].shown;
  return s.shown_other;
}

std::optional<int> value_of_name(const Setting& s, std::string_view name) {
  for (size_t v = 0; v < s.values.size(); ++v) {
    // Compares with name, not shown: "ALL" gives 6 for tracks, while "1 & 2" gives none because
    // the name is "1&2".
    if (same_words(name, s.values[v].name)) return static_cast<int>(v);
  }
  return std::nullopt;
}

std::span<const CodeListRecord> code_lists() {
  return kCodeLists;
}

const CodeListRecord* code_list_of(int r) {
  return row_of(std::span<const CodeListRecord>(kCodeLists), r);
}

// All three bytes are read whatever the length says. With a length below 2 the value byte lies
// outside the record, which is what holds_value tells the caller.
SettingRecordView setting_record(const SetupImage& img, int r) {
  const uint8_t* s = slot(img, r);
  return {s[0], s[1], s[2]};
}

uint8_t setting_value(const SetupImage& img, int r) {
  return slot(img, r)[2];
}

// False means either that r is no setting, in which case nothing is written, or that the value was
// already there.
bool store_setting(SetupImage& img, int r, uint8_t value) {
  const Setting* s = setting_of(r);
  return s != nullptr && store_setting(img, r, s->type, value);
}
