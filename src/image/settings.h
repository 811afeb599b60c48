// The settings of the setup image as one table: every settings record and
// key code list record with its number, its type, its word in the text and
// JSON forms, its label in the report, the names of its values and its
// range; the bar code decoder's options with their bits. The report, the
// dialogs, the tool's check, diff, forms and picture all read it, so that a
// setting reads the same wherever it is shown.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/setup_image.h"

// Where the report, the picture and the text form list a record.
enum class SettingSection { kGeneral, kBarCode, kStripe };

enum class SettingKind {
  kMilliseconds,  // a number of ms, 0..255
  kChoice,        // one of its named values
  kOptions,       // the bar code decoder's option bits
};

struct SettingValue {
  const char* name;   // as the tool writes and reads it: "1&2"
  const char* shown;  // as the report and the menus print it: " 1 & 2 "
};

struct Setting {
  int record;
  uint8_t type;  // the record type the dialogs write
  SettingKind kind;
  SettingSection group;
  const char* word;                      // in the text and JSON forms: "tracks"
  const char* label;                     // in the report: "Track(s) to read"
  const char* subject;                   // in messages: "tracks to read"
  const char* noun;                      // what a value of it is: "tracks value"
  int highest;                           // the highest value the dialog takes
  std::span<const SettingValue> values;  // kChoice: the names of 0..highest
  const char* shown_other;               // kChoice: what the report prints for any other value
};

// Settings records in the order the report lists them.
std::span<const Setting> settings();
// The setting of record r; nullptr for records that are no setting.
const Setting* setting_of(int r);

// Value v as the tool's forms name it: "200 ms", "GERMANY", "on", or
// "value 9" for a value without a name.
std::string value_name(const Setting& s, int v);
// Value v as the report prints it: " Any ", "ON", " Not defined ".
std::string value_shown(const Setting& s, int v);
// The value a name stands for, in any case (a number of ms as "200"); none
// for a name the setting does not have.
std::optional<int> value_of_name(const Setting& s, std::string_view name);

// The key code list records 646..650.
struct CodeListRecord {
  int record;
  SettingSection group;
  const char* word;     // "msr-header"
  const char* label;    // in the report and the picture: "Header"
  const char* subject;  // in messages: "magnetic stripe header"
};
std::span<const CodeListRecord> code_lists();
const CodeListRecord* code_list_of(int r);  // nullptr for other records

// The five options of the bar code decoder in its option byte (record 645),
// in the order the menu numbers them. Two of them are on while their bit is
// clear.
struct BarCodeOption {
  const char* name;     // in the text and JSON forms: "send-first-char"
  const char* label;    // in the report: "Send first char. of UPC/EAN"
  const char* subject;  // in messages: "bar code send first char. of UPC/EAN"
  uint8_t bit;
  bool on_when_set;
};

inline constexpr int kBarCodeOptionCount = 5;
extern const BarCodeOption kBarCodeOptions[kBarCodeOptionCount];

// The low three bits of the option byte, which no option uses.
inline constexpr uint8_t kBarCodeUnusedBits = 0x07;

constexpr bool bar_code_option_on(uint8_t options, const BarCodeOption& o) {
  return ((options & o.bit) != 0) == o.on_when_set;
}

// `options` with option `o` turned on or off; every other bit kept.
constexpr uint8_t with_bar_code_option(uint8_t options, const BarCodeOption& o, bool on) {
  return static_cast<uint8_t>(on == o.on_when_set ? (options | o.bit) : (options & ~o.bit));
}

// A settings record's bytes as a file left them: its length byte (as
// stored), its record type and its value.
struct SettingRecordView {
  int length;
  uint8_t type;
  uint8_t value;
  bool holds_value() const { return length >= 2; }
  // L = 2 and the record type the dialogs write.
  bool regular(const Setting& s) const { return length == 2 && type == s.type; }
};
SettingRecordView setting_record(const SetupImage& img, int r);

// The value byte of settings record r as the dialogs read it.
uint8_t setting_value(const SetupImage& img, int r);
// Stores value v of setting record r with its record type: L = 2, the type,
// the value. modified is set only when the value differs. Returns that.
bool store_setting(SetupImage& img, int r, uint8_t value);
