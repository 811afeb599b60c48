#include <nlohmann/json.hpp>
#include <optional>

#include "image/records.h"
#include "readers/bcr_options.h"
#include "tool/form_words.h"
#include "tool/records_view.h"
#include "tool/text_form.h"

namespace tool {
namespace {

using nlohmann::json;

constexpr const char* kJsonMagic = "setup161-json";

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
    if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 255) {
      why = "expected an array of numbers 0..255";
      return false;
    }
    out.push_back(static_cast<uint8_t>(e.get<int>()));
  }
  return true;
}

std::optional<int> location_of_json(const json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string s = j.get<std::string>();
  if (s.empty() || s.size() > 2) return std::nullopt;
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(s, &used, 16);
  } catch (...) {
    return std::nullopt;
  }
  if (used != s.size() || v < 1 || v > kLocations) return std::nullopt;
  return v;
}

}  // namespace

std::string json_of(const SetupModel& m, const std::string& name) {
  json j;
  j["format"] = kJsonMagic;
  j["version"] = kTextVersion;
  j["name"] = name;
  json settings = json::object();
  for (const auto& s : m.settings) {
    if (s.record == rec::kBcrOptions) {
      json o = json::object();
      for (const auto& opt : kBarcodeOptions)
        o[opt.name] = barcode_option_on(static_cast<uint8_t>(s.value), opt);
      o[kUnusedBitsWord] = s.value & kBarcodeUnusedBits;
      settings[kBarcodeOptionsWord] = o;
      continue;
    }
    for (const auto& n : setting_syntax()) {
      if (n.record != s.record) continue;
      if (!n.names.empty() && static_cast<size_t>(s.value) < n.names.size()) {
        settings[n.word] = n.names[s.value];
      } else {
        settings[n.word] = s.value;
      }
    }
  }
  j["settings"] = settings;
  json lists = json::object();
  for (const auto& l : m.lists) {
    for (const auto& k : kListSyntax) {
      if (k.record == l.record) {
        lists[k.word] = {{"type", l.type},
                         {"codes", bytes_json(l.codes)},
                         {"text", l.codes.empty() ? "" : codes_text(l.codes, m.country)}};
      }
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
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool parse_json(std::string_view text, SetupModel& m, std::vector<std::string>& errors) {
  m = SetupModel{};
  json j;
  try {
    j = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    const size_t at = what.find("parse error");
    errors.push_back(at == std::string::npos ? what : what.substr(at));
    return false;
  }
  if (!j.is_object() || j.value("format", json()) != kJsonMagic) {
    errors.push_back(std::string("not the JSON form of a setup file (\"format\": \"") + kJsonMagic +
                     "\" is missing)");
    return false;
  }
  if (j.value("version", json()) != kTextVersion) {
    errors.push_back("version " + j.value("version", json()).dump() +
                     " of the JSON form is not known (" + std::to_string(kTextVersion) + ")");
    return false;
  }
  const size_t before = errors.size();
  auto fail = [&](const std::string& where, const std::string& why) {
    errors.push_back(where + ": " + why);
  };
  auto section = [&](const char* key, bool array) -> const json* {
    auto it = j.find(key);
    if (it == j.end()) return nullptr;
    if (array ? !it->is_array() : !it->is_object()) {
      fail(key, array ? "expected an array" : "expected an object");
      return nullptr;
    }
    return &*it;
  };

  if (const json* s = section("settings", false)) {
    for (auto it = s->begin(); it != s->end(); ++it) {
      const std::string where = "settings." + it.key();
      if (it.key() == kBarcodeOptionsWord) {
        if (!it->is_object()) {
          fail(where, "expected an object");
          continue;
        }
        int value = 0;
        bool ok = true;
        for (const auto& opt : kBarcodeOptions) {
          auto o = it->find(opt.name);
          if (o == it->end() || !o->is_boolean()) {
            fail(where, std::string(opt.name) + " must be true or false");
            ok = false;
            continue;
          }
          value = with_barcode_option(static_cast<uint8_t>(value), opt, o->get<bool>());
        }
        auto u = it->find(kUnusedBitsWord);
        if (u != it->end()) {
          if (!u->is_number_integer() || u->get<long long>() < 0 || u->get<long long>() > 7) {
            fail(where, "unused-bits must be a number 0..7");
            ok = false;
          } else {
            value |= u->get<int>();
          }
        }
        if (ok) m.settings.push_back({rec::kBcrOptions, value, where});
        continue;
      }
      const SettingSyntax* named = nullptr;
      for (const auto& n : setting_syntax()) {
        if (it.key() == n.word) named = &n;
      }
      if (named == nullptr) {
        fail(where, "not a setting");
        continue;
      }
      if (it->is_number_integer() && it->get<long long>() >= 0 && it->get<long long>() <= 255) {
        m.settings.push_back({named->record, it->get<int>(), where});
        continue;
      }
      bool found = false;
      if (it->is_string()) {
        for (size_t i = 0; i < named->names.size() && !found; ++i) {
          if (it->get<std::string>() == named->names[i]) {
            m.settings.push_back({named->record, static_cast<int>(i), where});
            found = true;
          }
        }
      }
      if (!found) fail(where, "expected a number 0..255 or one of the value names");
    }
  }
  if (const json* l = section("lists", false)) {
    for (auto it = l->begin(); it != l->end(); ++it) {
      const std::string where = "lists." + it.key();
      int record = -1;
      for (const auto& k : kListSyntax) {
        if (it.key() == k.word) record = k.record;
      }
      if (record < 0) {
        fail(where, "not a key code list");
        continue;
      }
      if (!it->is_object()) {
        fail(where, "expected an object with \"type\" and \"codes\"");
        continue;
      }
      std::string why;
      SetupModel::List list{record, -1, {}, where};
      const json type = it->value("type", json());
      if (!type.is_number_integer() || type.get<long long>() < 0 || type.get<long long>() > 255) {
        fail(where, "\"type\" must be a number 0..255");
        continue;
      }
      list.type = type.get<int>();
      if (!bytes_of(it->value("codes", json()), list.codes, why)) {
        fail(where + ".codes", why);
        continue;
      }
      m.lists.push_back(std::move(list));
    }
  }
  if (const json* caps = section("caps", true)) {
    for (size_t i = 0; i < caps->size(); ++i) {
      const std::string where = "caps[" + std::to_string(i) + "]";
      SetupModel::Cap cap{{}, where};
      bool ok = (*caps)[i].is_array();
      if (ok) {
        for (const auto& x : (*caps)[i]) {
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
      m.caps.push_back(std::move(cap));
    }
  }
  if (const json* keys = section("keys", true)) {
    for (size_t i = 0; i < keys->size(); ++i) {
      const std::string where = "keys[" + std::to_string(i) + "]";
      const json& k = (*keys)[i];
      if (!k.is_object()) {
        fail(where, "expected an object");
        continue;
      }
      auto loc = location_of_json(k.value("location", json()));
      int level = -1;
      const json lv = k.value("level", json());
      for (int v = 0; v < 4; ++v) {
        if (lv.is_string() && lv.get<std::string>() == kLevelNames[v]) level = v;
      }
      std::string why;
      SetupModel::Key key{level, loc.value_or(0), {}, where};
      if (!loc) {
        fail(where, "\"location\" must be a key location \"01\"..\"A1\"");
      } else if (level < 0) {
        fail(where, "\"level\" must be \"Normal\", \"Shift\", \"Ctrl\" or \"Alt\"");
      } else if (!bytes_of(k.value("codes", json()), key.codes, why)) {
        fail(where + ".codes", why);
      } else {
        m.keys.push_back(std::move(key));
      }
    }
  }
  if (const json* records = section("records", true)) {
    for (size_t i = 0; i < records->size(); ++i) {
      const std::string where = "records[" + std::to_string(i) + "]";
      const json& r = (*records)[i];
      const json num = r.is_object() ? r.value("record", json()) : json();
      std::string why;
      SetupModel::Raw raw{-1, {}, where};
      if (!num.is_number_integer() || num.get<long long>() < 0 ||
          num.get<long long>() >= kRecords) {
        fail(where, "\"record\" must be a record number 0..657");
      } else if (!bytes_of(r.value("bytes", json()), raw.data, why)) {
        fail(where + ".bytes", why);
      } else {
        raw.record = num.get<int>();
        m.raws.push_back(std::move(raw));
      }
    }
  }
  if (auto it = j.find("trailing"); it != j.end()) {
    std::string why;
    if (!bytes_of(*it, m.trailing, why)) fail("trailing", why);
  }
  return errors.size() == before;
}

}  // namespace tool
