/*
 * Converts a setup model to a JSON text and back. Writing walks the model section by section into
 * one JSON object and dumps it. Reading parses the text, checks its format and version, then hands
 * each section that is present to a reader that appends to the model. Problems inside the sections
 * are collected as messages with the element's path while reading goes on, so one run can report
 * several. An element enters the model's settings, lists, caps, keys or records only once its
 * checks have passed.
 */
#include <nlohmann/json.hpp>
#include <optional>

#include "image/records.h"
#include "image/settings.h"
#include "tool/form_words.h"
#include "tool/key_names.h"
#include "tool/records_view.h"
#include "tool/text_form.h"

namespace tool {
namespace {

using nlohmann::json;

constexpr const char* kJsonMagic = "setup161-json";

// Starts from an explicit array, so that an empty list is written as [] and not as null, which
// bytes_of and codes_of would refuse when the form is read back.
json bytes_json(const std::vector<uint8_t>& bytes) {
  json a = json::array();
  for (uint8_t b : bytes) a.push_back(b);
  return a;
}

// A byte array; false with the reason.
bool bytes_of(const json& j, std::vector<uint8_t>& out, std::string& why) {
  out.clear();
  if (!j.is_array()) {
    why = "expected an array of numbers 0..255";
    return false;
  }
  for (const auto& e : j) {
    // The range is tested on the wide integer before the cast to a byte; 256 would otherwise wrap
    // to 0. A fraction such as 1.0 is not an integer here and is refused too.
    if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 255) {
      why = "expected an array of numbers 0..255";
      return false;
    }
    out.push_back(static_cast<uint8_t>(e.get<int>()));
  }
  return true;
}

// A key code list: numbers 0..255, where a list that is not a hex code list
// (255 first) may name its key codes ("LShift"); false with the reason.
bool codes_of(const json& j, std::vector<uint8_t>& out, std::string& why) {
  out.clear();
  const char* expected = "expected an array of key codes: numbers 0..255 or key names";
  if (!j.is_array()) {
    why = expected;
    return false;
  }
  // The first element alone decides: [255, 16] is a hex code list, and [255, "A"] fails at the
  // name, while ["A", 255] is an ordinary list in which 255 is just a number. An empty array is
  // valid and gives no codes.
  const bool hex = !j.empty() && j[0].is_number_integer() && j[0].get<long long>() == 255;
  for (const auto& e : j) {
    std::optional<int> v;
    if (e.is_number_integer() && e.get<long long>() >= 0 && e.get<long long>() <= 255) {
      v = e.get<int>();
    } else if (e.is_string() && !hex) {
      v = key_code_of_name(e.get<std::string>());
      if (!v) {
        why = "\"" + e.get<std::string>() + "\" is not a key name";
        return false;
      }
    }
    if (!v) {
      why = hex ? "expected raw codes 0..255 after the hex marker 255" : expected;
      return false;
    }
    out.push_back(static_cast<uint8_t>(*v));
  }
  return true;
}

// Reads a location of one or two hex digits in the range 1..kLocations: "0A" gives 10 and "A1"
// gives 161. Anything else, a JSON number included, gives nullopt and leaves the message to the
// caller.
std::optional<int> location_of_json(const json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string s = j.get<std::string>();
  if (s.empty() || s.size() > 2) return std::nullopt;
  size_t used = 0;
  int v = 0;
  // stoi throws when the text starts with no hex digit, as in "G1".
  try {
    v = std::stoi(s, &used, 16);
  } catch (...) {
    return std::nullopt;
  }
  // stoi stops quietly at the first character it can't use: "1G" gives 1 with one character used,
  // so the comparison with the size is what refuses it.
  if (used != s.size() || v < 1 || v > kLocations) return std::nullopt;
  return v;
}

}  // namespace

std::string json_of(const SetupModel& m) {
  json j;
  j["format"] = kJsonMagic;
  j["version"] = kTextVersion;
  json settings = json::object();
  for (const auto& s : m.settings) {
    const Setting* n = setting_of(s.record);
    // A record that the settings table doesn't know has no word to be written under, so it is left
    // out of the output.
    if (n == nullptr) continue;
    if (n->kind == SettingKind::kOptions) {
      json o = json::object();
      for (const auto& opt : kBarCodeOptions)
        o[opt.name] = bar_code_option_on(static_cast<uint8_t>(s.value), opt);
      // The low three bits are written as a number beside the named options, so that the whole
      // option byte can be rebuilt by bar_code_options.
      o[kUnusedBitsWord] = s.value & kBarCodeUnusedBits;
      settings[n->word] = o;
    } else if (n->kind == SettingKind::kChoice && static_cast<size_t>(s.value) < n->values.size()) {
      settings[n->word] = n->values[s.value].name;
    } else {
      settings[n->word] = s.value;
    }
  }
  j["settings"] = settings;
  json lists = json::object();
  for (const auto& l : m.lists) {
    if (const CodeListRecord* k = code_list_of(l.record)) {
      // "text" is there for people to read: the reader takes "type" and "codes" and ignores it, so
      // editing the text alone changes nothing. The same holds for the "text" of a key.
      lists[k->word] = {{"type", l.type},
                        {"codes", bytes_json(l.codes)},
                        {"text", l.codes.empty() ? "" : codes_text(l.codes, m.country)}};
    }
  }
  j["lists"] = lists;
  json caps = json::array();
  for (const auto& c : m.caps) {
    json members = json::array();
    for (uint8_t x : c.members) members.push_back(location_text(x));
    caps.push_back(members);
  }
  j["caps"] = caps;
  json keys = json::array();
  for (const auto& k : m.keys) {
    keys.push_back({{"location", location_text(k.location)},
                    {"level", kLevelNames[k.level]},
                    {"codes", bytes_json(k.codes)},
                    {"text", codes_text(k.codes, m.country)}});
  }
  j["keys"] = keys;
  json records = json::array();
  for (const auto& r : m.raws)
    records.push_back({{"record", r.record}, {"bytes", bytes_json(r.data)}});
  j["records"] = records;
  j["trailing"] = bytes_json(m.trailing);
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw from dump instead.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// Reads the sections of the JSON form into a model; each problem is one
// message "WHERE: why" with WHERE the element's path.
class JsonReader {
 public:
  JsonReader(SetupModel& model, std::vector<std::string>& errors)
      : model_(model), errors_(errors) {}

  // The section `key` of the form, nullptr when it is missing or not of the
  // shape asked for (which is told).
  enum class Shape { kObject, kArray };
  const json* section(const json& form, const char* key, Shape shape);

  void settings(const json& section);
  void lists(const json& section);
  void caps(const json& section);
  void keys(const json& section);
  void records(const json& section);
  void trailing(const json& bytes);

 private:
  void fail(const std::string& where, const std::string& why) {
    errors_.push_back(where + ": " + why);
  }
  void bar_code_options(const std::string& where, const json& options);
  void named_setting(const std::string& where, const std::string& word, const json& value);

  // Both are references to the caller's objects, which must outlive the reader. Messages are
  // appended, so earlier ones stay in place.
  SetupModel& model_;
  std::vector<std::string>& errors_;
};

const json* JsonReader::section(const json& form, const char* key, Shape shape) {
  auto it = form.find(key);
  // A missing section is no error: its part of the model just stays empty. Only a section of the
  // wrong shape adds a message.
  if (it == form.end()) return nullptr;
  if (shape == Shape::kArray ? !it->is_array() : !it->is_object()) {
    fail(key, shape == Shape::kArray ? "expected an array" : "expected an object");
    return nullptr;
  }
  // Points into the form itself, so it is valid only while the form lives and is not changed.
  return &*it;
}

void JsonReader::settings(const json& section) {
  for (auto it = section.begin(); it != section.end(); ++it) {
    const std::string where = "settings." + it.key();
    named_setting(where, it.key(), *it);
  }
}

void JsonReader::bar_code_options(const std::string& where, const json& options) {
  if (!options.is_object()) {
    fail(where, "expected an object");
    return;
  }
  // The byte is built up from 0, one option at a time, so every named option has to be present. A
  // bad one is noted and the loop goes on, to report the others in the same run.
  int value = 0;
  bool ok = true;
  for (const auto& opt : kBarCodeOptions) {
    auto o = options.find(opt.name);
    if (o == options.end() || !o->is_boolean()) {
      fail(where, std::string(opt.name) + " must be true or false");
      ok = false;
      continue;
    }
    value = with_bar_code_option(static_cast<uint8_t>(value), opt, o->get<bool>());
  }
  auto u = options.find(kUnusedBitsWord);
  // The unused bits may be left out and then count as 0. A given number is limited to 0..7 so that
  // the OR below stays within the low three bits: 5 sets bits 0 and 2.
  if (u != options.end()) {
    if (!u->is_number_integer() || u->get<long long>() < 0 || u->get<long long>() > 7) {
      fail(where, "unused-bits must be a number 0..7");
      ok = false;
    } else {
      value |= u->get<int>();
    }
  }
  if (ok) model_.settings.push_back({rec::kBarCodeOptions, value, where});
}

void JsonReader::named_setting(const std::string& where, const std::string& word,
                               const json& value) {
  const Setting* named = nullptr;
  // The leading :: is needed, since inside this class the plain name finds the member function
  // settings and not the table's function.
  for (const Setting& n : ::settings()) {
    if (word == n.word) named = &n;
  }
  if (named == nullptr) {
    fail(where, "not a setting");
    return;
  }
  // Must come before the number test: the option byte is accepted only as an object, never as a
  // plain number.
  if (named->kind == SettingKind::kOptions) {
    bar_code_options(where, value);
    return;
  }
  // Any byte value is taken, even for a setting with named values and even when no name belongs to
  // it. This lets the numbers that json_of writes for unnamed values be read back.
  if (value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= 255) {
    model_.settings.push_back({named->record, value.get<int>(), where});
    return;
  }
  if (value.is_string()) {
    if (const std::optional<int> v = value_of_name(*named, value.get<std::string>())) {
      model_.settings.push_back({named->record, *v, where});
      return;
    }
  }
  fail(where, "expected a number 0..255 or one of the value names");
}

void JsonReader::lists(const json& section) {
  for (auto it = section.begin(); it != section.end(); ++it) {
    const std::string where = "lists." + it.key();
    int record = -1;
    for (const CodeListRecord& k : code_lists()) {
      if (it.key() == k.word) record = k.record;
    }
    if (record < 0) {
      fail(where, "not a key code list");
      continue;
    }
    // The value() calls below throw on anything but an object, so this test has to come first.
    if (!it->is_object()) {
      fail(where, "expected an object with \"type\" and \"codes\"");
      continue;
    }
    std::string why;
    SetupModel::List list{record, -1, {}, where};
    // A missing "type" becomes null, which fails the number test below and gets the same message
    // as a wrong one. A missing "codes" is refused by codes_of in the same way.
    const json type = it->value("type", json());
    if (!type.is_number_integer() || type.get<long long>() < 0 || type.get<long long>() > 255) {
      fail(where, "\"type\" must be a number 0..255");
      continue;
    }
    list.type = type.get<int>();
    if (!codes_of(it->value("codes", json()), list.codes, why)) {
      fail(where + ".codes", why);
      continue;
    }
    model_.lists.push_back(std::move(list));
  }
}

void JsonReader::caps(const json& section) {
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string where = "caps[" + std::to_string(i) + "]";
    SetupModel::Cap cap{{}, where};
    // One flag covers the whole cap: several bad locations give a single message, and the cap is
    // then dropped entirely. An empty array passes and adds a cap without members.
    bool ok = section[i].is_array();
    if (ok) {
      for (const auto& x : section[i]) {
        auto loc = location_of_json(x);
        if (!loc)
          ok = false;
        else
          cap.members.push_back(static_cast<uint8_t>(*loc));
      }
    }
    if (!ok) {
      fail(where, "expected an array of key locations \"01\"..\"A1\"");
      continue;
    }
    model_.caps.push_back(std::move(cap));
  }
}

void JsonReader::keys(const json& section) {
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string where = "keys[" + std::to_string(i) + "]";
    const json& k = section[i];
    if (!k.is_object()) {
      fail(where, "expected an object");
      continue;
    }
    auto loc = location_of_json(k.value("location", json()));
    int level = -1;
    const json lv = k.value("level", json());
    for (int v = 0; v < 4; ++v) {
      // The position of the name is the level, so "Shift" at index 1 would give 1. Unlike key
      // names, level names must match exactly, in upper and lower case.
      if (lv.is_string() && lv.get<std::string>() == kLevelNames[v]) level = v;
    }
    std::string why;
    // The 0 for a missing location is only a filler: the first branch below catches that case, so
    // such a key never reaches the model. The chain reports just the first problem of each key.
    SetupModel::Key key{level, loc.value_or(0), {}, where};
    if (!loc) {
      fail(where, "\"location\" must be a key location \"01\"..\"A1\"");
    } else if (level < 0) {
      fail(where, "\"level\" must be \"Normal\", \"Shift\", \"Ctrl\" or \"Alt\"");
    } else if (!codes_of(k.value("codes", json()), key.codes, why)) {
      fail(where + ".codes", why);
    } else {
      model_.keys.push_back(std::move(key));
    }
  }
}

void JsonReader::records(const json& section) {
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string where = "records[" + std::to_string(i) + "]";
    const json& r = section[i];
    // An element that is not an object yields null here and fails the number test, so the later
    // r.value call, which would throw on it, is never reached.
    const json num = r.is_object() ? r.value("record", json()) : json();
    std::string why;
    SetupModel::Raw raw{-1, {}, where};
    if (!num.is_number_integer() || num.get<long long>() < 0 || num.get<long long>() >= kRecords) {
      fail(where, "\"record\" must be a record number 0..657");
    } else if (!bytes_of(r.value("bytes", json()), raw.data, why)) {
      fail(where + ".bytes", why);
    } else {
      raw.record = num.get<int>();
      model_.raws.push_back(std::move(raw));
    }
  }
}

void JsonReader::trailing(const json& bytes) {
  std::string why;
  // The bytes go straight into the model, so after a failure those before the bad element remain
  // there; the message makes parse_json return false.
  if (!bytes_of(bytes, model_.trailing, why)) fail("trailing", why);
}

// The form as a JSON object of this format and version; false after the one
// message that says why not.
bool read_form(std::string_view text, json& form, std::vector<std::string>& errors) {
  try {
    form = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {  // bad syntax, or a number no type holds
    // The library's message without its "[json.exception.KIND.ID] " prefix.
    const std::string what = e.what();
    const size_t at = what.find("] ");
    errors.push_back(at == std::string::npos ? what : what.substr(at + 2));
    return false;
  }
  // The object test must stand first, because value() throws on other types. A missing "format"
  // compares as null and is refused.
  if (!form.is_object() || form.value("format", json()) != kJsonMagic) {
    errors.push_back(std::string("not the JSON form of a setup file (\"format\": \"") + kJsonMagic +
                     "\" is missing)");
    return false;
  }
  if (form.value("version", json()) != kTextVersion) {
    errors.push_back("version " + form.value("version", json()).dump() +
                     " of the JSON form is not known (" + std::to_string(kTextVersion) + ")");
    return false;
  }
  return true;
}

}  // namespace

// Empties the model before anything else. When it returns false after the header was accepted, the
// model can hold the elements that did pass, so callers should use it only on true.
bool parse_json(std::string_view text, SetupModel& m, std::vector<std::string>& errors) {
  m = SetupModel{};
  json form;
  if (!read_form(text, form, errors)) return false;
  // The caller's list may already hold messages; comparing sizes makes the result depend on this
  // call's problems alone.
  const size_t before = errors.size();
  using Shape = JsonReader::Shape;
  JsonReader reader(m, errors);
  if (const json* s = reader.section(form, "settings", Shape::kObject)) reader.settings(*s);
  if (const json* s = reader.section(form, "lists", Shape::kObject)) reader.lists(*s);
  if (const json* s = reader.section(form, "caps", Shape::kArray)) reader.caps(*s);
  if (const json* s = reader.section(form, "keys", Shape::kArray)) reader.keys(*s);
  if (const json* s = reader.section(form, "records", Shape::kArray)) reader.records(*s);
  // Goes past section() because bytes_of checks for an array itself.
  if (auto it = form.find("trailing"); it != form.end()) reader.trailing(*it);
  return errors.size() == before;
}

}  // namespace tool
