/*
 * Turns the page's requests into changes of the served image and answers about it. For an edit, a
 * parser reads the JSON into a label and a change, or throws BadField; ServedFile::edit then runs
 * the change as one step, and the answer is the new history. A bad field and a refused change both
 * come back as 400 with the reason. Undo, redo, save and reload call the file directly. The GET
 * routes compute their answer from a single snapshot and leave the served image as it is.
 */
#include "tool/serve_edit.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image/settings.h"
#include "keycodes/entry.h"
#include "keycodes/render.h"
#include "keymap/edits.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "tool/key_names.h"
#include "tool/records_view.h"

namespace tool {

namespace {

using json = nlohmann::json;

// A field the request lacks or gives in the wrong form.
struct BadField {
  // Sent to the page as the body of the 400 response, so it has to read as a message to the
  // operator.
  std::string message;
};

// Returns a reference into `body`, valid only as long as the body is. A body that is no object,
// such as null, is reported like a missing field.
const json& field(const json& body, const char* name) {
  if (!body.is_object() || !body.contains(name)) {
    throw BadField{std::string("the request gives no ") + name};
  }
  return body.at(name);
}

int number_of(const json& v, const char* name) {
  // Only JSON integers pass: 1.0 and "1" are both refused. The bounds keep the value well inside
  // an int; whether it makes sense for the field is not decided here.
  if (v.is_number_integer()) {
    const auto n = v.get<long long>();
    if (n >= -1000000 && n <= 1000000) return static_cast<int>(n);
  }
  throw BadField{std::string(name) + " is no whole number"};
}

// A number, or up to two hex digits as the program shows locations.
int location_of(const json& v, const char* name) {
  // A string is always read as hex and a number as it stands: "15" is location 21, while 15 is
  // location 15. "A1" gives 10 for the A, then 10 * 16 + 1 = 161.
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    int n = 0;
    // Two digits at most, so a string cannot give more than FF, 255.
    if (s.empty() || s.size() > 2) throw BadField{std::string(name) + " is no location"};
    for (char c : s) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) throw BadField{std::string(name) + " is no location: " + s};
      n = n * 16 + d;
    }
    return n;
  }
  // A plain number gets only the bounds of number_of, so -1 or 300 passes here and the code that
  // uses the location has to check it, as /api/add-check does.
  return number_of(v, name);
}

int level_of(const json& body, bool all_allowed) {
  const json& v = field(body, "level");
  // Where "all" is not allowed it falls through to number_of, which refuses it as no whole number.
  if (all_allowed && v == "all") return kAnyLevel;
  return number_of(v, "level");
}

std::vector<int> numbers_of(const json& v, const char* name, bool locations) {
  // The limit of 64 entries applies to every list in a request or a query, before any entry is
  // converted.
  if (!v.is_array() || v.size() > 64) throw BadField{std::string(name) + " is no short list"};
  std::vector<int> out;
  for (const json& e : v) out.push_back(locations ? location_of(e, name) : number_of(e, name));
  return out;
}

// Works from one snapshot, so that the version and the undo and redo labels belong together even
// when another tab edits meanwhile.
HttpResponse history_response(const FileSnapshot& s) {
  HttpResponse r;
  r.content_type = "application/json";
  r.body = json{{"version", s.version},
                {"undo", s.undo},
                {"redo", s.redo},
                {"modified", s.modified},
                {"fromDisk", s.from_disk}}
               .dump();
  return r;
}

// The caller keeps the pointer in a change that runs after this returns, so settings() has to hand
// out a table that stays in place.
const Setting* setting_named(const std::string& word) {
  for (const Setting& s : settings()) {
    if (word == s.word) return &s;
  }
  return nullptr;
}

const CodeListRecord* code_list_named(const std::string& word) {
  for (const CodeListRecord& l : code_lists()) {
    if (word == l.word) return &l;
  }
  return nullptr;
}

const CodeListRecord& code_list_field(const json& body) {
  const json& word = field(body, "list");
  // A value that is no string takes the same way out as an unknown name; the message shows it as
  // JSON, with quotes if it is a string.
  const CodeListRecord* l = word.is_string() ? code_list_named(word.get<std::string>()) : nullptr;
  if (!l) throw BadField{"no such list: " + word.dump()};
  return *l;
}

// "44,31,44" of a query as numbers; a word that is none throws.
std::vector<int> query_numbers(const HttpRequest& req, const char* name, bool locations) {
  std::vector<int> out;
  const std::string* text = req.query_value(name);
  // A missing parameter and an empty one both give an empty list, not an error.
  if (!text) return out;
  json words = json::array();
  size_t at = 0;
  // Commas and spaces both separate, and empty words are skipped. For "44,31" the first word ends
  // at 2 and the next starts at 3; no separator follows, so it ends at the size, 5, and `at`
  // becomes 6, which ends the loop.
  while (at <= text->size() && !text->empty()) {
    const size_t end = std::min(text->find_first_of(", ", at), text->size());
    const std::string word = text->substr(at, end - at);
    if (!word.empty()) {
      if (locations) {
        // Left as a string so that location_of reads it as hex, the same as in a request's JSON.
        words.push_back(word);
      } else {
        // At most 7 digits keep std::stoi from overflowing, and number_of then refuses what lies
        // above 1000000. A sign is no digit, so negative numbers are refused here.
        const bool digits =
            word.size() <= 7 && word.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) throw BadField{std::string(name) + " is no whole number: " + word};
        words.push_back(std::stoi(word));
      }
    }
    at = end + 1;
  }
  // Going through numbers_of gives a query the same limits and messages as a list in a JSON body.
  return numbers_of(words, name, locations);
}

HttpResponse json_response(const json& j) {
  HttpResponse r;
  r.content_type = "application/json";
  r.body = j.dump();
  return r;
}

json codes_json(const std::vector<uint8_t>& codes) {
  json out = json::array();
  for (uint8_t c : codes) out.push_back(c);
  return out;
}

// Every setting with its value and the names of its values, the reader
// lists with their codes, as the page's forms need them.
json settings_json(const SetupImage& img) {
  json list = json::array();
  for (const Setting& s : settings()) {
    json values = json::array();
    for (const SettingValue& v : s.values) values.push_back(v.name);
    // The kind and the group go out as the numbers of their enums, so renumbering either enum
    // changes what the page receives.
    json j = {{"setting", s.word},
              {"label", s.label},
              {"kind", static_cast<int>(s.kind)},
              {"highest", s.highest},
              {"values", values},
              {"group", static_cast<int>(s.group)},
              {"value", setting_value(img, s.record)}};
    list.push_back(j);
  }
  json options = json::array();
  // One byte of the image holds all the options, so it is read once and each option is tested
  // against it.
  const uint8_t byte = setting_value(img, rec::kBarCodeOptions);
  for (int i = 0; i < kBarCodeOptionCount; ++i) {
    options.push_back({{"option", kBarCodeOptions[i].name},
                       {"label", kBarCodeOptions[i].label},
                       {"on", bar_code_option_on(byte, kBarCodeOptions[i])}});
  }
  json lists = json::array();
  // The codes are sent as numbers, and the text beside them is rendered for this country, so the
  // same codes can read differently in another file.
  const uint8_t country = legend_country(img);
  for (const CodeListRecord& l : code_lists()) {
    const ListView v = list_view(img, l.record);
    lists.push_back({{"list", l.word},
                     {"label", l.label},
                     {"group", static_cast<int>(l.group)},
                     {"codes", codes_json(v.codes)},
                     {"text", codes_text(v.codes, country)}});
  }
  return {{"settings", list}, {"options", options}, {"lists", lists}};
}

// Gives the index and not the entry, because set_bar_code_option takes the index; -1 means no such
// name.
int option_named(const std::string& word) {
  for (int i = 0; i < kBarCodeOptionCount; ++i) {
    if (word == kBarCodeOptions[i].name) return i;
  }
  return -1;
}

}  // namespace

// The handlers keep a reference to `file`, so it has to live for as long as the site can call
// them.
void add_edit_routes(Site& site, ServedFile& file) {
  // An edit route: `make` reads the request into a label and a change, or
  // throws BadField; the change runs as one step.
  using Change = std::function<Refusal(SetupImage&)>;
  using Make = std::function<Change(const json& body, std::string& label)>;
  auto edit = [&site, &file](std::string path, Make make) {
    site.add({"POST", std::move(path), true,
              [&file, make = std::move(make)](const HttpRequest&, const json& body) {
                std::string label;
                Change change;
                // Only the parsing is covered by this try. A change must report trouble as a
                // Refusal, since a BadField thrown later, inside file.edit, would not be caught
                // here.
                try {
                  change = make(body, label);
                } catch (const BadField& bad) {
                  return HttpResponse::text(400, bad.message + "\n");
                }
                const Refusal refusal = file.edit(label, change);
                if (!refusal.empty()) return HttpResponse::text(400, refusal + "\n");
                // Read again after the edit has released the file's lock, so with several tabs
                // this may already show a later step than the one just made.
                return history_response(*file.current());
              }});
  };

  edit("/api/edit/codes", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    const int level = level_of(b, false);
    const std::vector<int> codes = numbers_of(field(b, "codes"), "codes", false);
    label = key_label(loc, level);
    // Captured by copy: the change runs after this parser has returned, when its locals are gone.
    return [=](SetupImage& img) { return set_key_codes(img, loc, level, codes); };
  });
  edit("/api/edit/join", [](const json& b, std::string& label) -> Change {
    const std::vector<int> locs = numbers_of(field(b, "locations"), "locations", true);
    label = join_label(locs);
    return [=](SetupImage& img) { return join_key_cap(img, locs); };
  });
  edit("/api/edit/split", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    label = split_label(loc);
    return [=](SetupImage& img) { return split_key_cap(img, loc); };
  });
  edit("/api/edit/move", [](const json& b, std::string& label) -> Change {
    const int s = location_of(field(b, "source"), "source");
    const int t = location_of(field(b, "target"), "target");
    label = move_label(s, t);
    return [=](SetupImage& img) { return move_key(img, s, t); };
  });
  edit("/api/edit/delete", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    // Here "all" is accepted and becomes kAnyLevel; the routes that write codes need one
    // particular level.
    const int level = level_of(b, true);
    label = delete_label(loc, level);
    return [=](SetupImage& img) { return delete_key(img, loc, level); };
  });
  edit("/api/edit/clear-all", [](const json& b, std::string& label) -> Change {
    const int level = level_of(b, true);
    label = clear_all_label(level);
    return [=](SetupImage& img) { return clear_all_keys(img, level); };
  });
  edit("/api/edit/setting", [](const json& b, std::string& label) -> Change {
    const json& word = field(b, "setting");
    const Setting* s = word.is_string() ? setting_named(word.get<std::string>()) : nullptr;
    if (!s) throw BadField{"no such setting: " + word.dump()};
    // Only the form of the value is checked here; what the setting does with it is up to
    // set_setting_value, whose refusal becomes the answer.
    const int value = number_of(field(b, "value"), "value");
    label = setting_label(s->record);
    return [s, value](SetupImage& img) { return set_setting_value(img, s->record, value); };
  });

  edit("/api/edit/add", [](const json& b, std::string& label) -> Change {
    const std::vector<int> locs = numbers_of(field(b, "locations"), "locations", true);
    const int level = level_of(b, false);
    const std::vector<int> codes = numbers_of(field(b, "codes"), "codes", false);
    label = add_label(locs, level);
    return [=](SetupImage& img) { return add_key_cap(img, locs, level, codes); };
  });
  edit("/api/edit/list", [](const json& b, std::string& label) -> Change {
    const CodeListRecord& l = code_list_field(b);
    const std::vector<int> codes = numbers_of(field(b, "codes"), "codes", false);
    label = l.subject;
    // Takes just the record out of `l`, so the change does not depend on the reference.
    return [r = l.record, codes](SetupImage& img) { return set_code_list(img, r, codes); };
  });
  edit("/api/edit/barcode-option", [](const json& b, std::string& label) -> Change {
    const json& word = field(b, "option");
    const int option = word.is_string() ? option_named(word.get<std::string>()) : -1;
    if (option < 0) throw BadField{"no such option: " + word.dump()};
    const json& on = field(b, "on");
    // Strictly a boolean: 1 or "true" is refused instead of being converted.
    if (!on.is_boolean()) throw BadField{"on is true or false"};
    label = kBarCodeOptions[option].subject;
    return [option, on = on.get<bool>()](SetupImage& img) {
      return set_bar_code_option(img, option, on);
    };
  });

  // Undo and redo differ only in the member called and the words for an empty history. `none` is
  // kept as a bare pointer, so it must be a string literal, as in both calls below.
  auto step = [&site, &file](std::string path, bool (ServedFile::*move)(), const char* none) {
    site.add({"POST", std::move(path), true, [&file, move, none](const HttpRequest&, const json&) {
                if (!(file.*move)()) return HttpResponse::text(400, std::string(none) + "\n");
                return history_response(*file.current());
              }});
  };
  step("/api/undo", &ServedFile::undo, "nothing to undo");
  step("/api/redo", &ServedFile::redo, "nothing to redo");

  site.add({"POST", "/api/save", true, [&file](const HttpRequest&, const json& body) {
              // Only a literal true overwrites. A missing field, a null body or the string "true"
              // all mean a plain save, which stops if the file was changed elsewhere.
              const bool overwrite =
                  body.is_object() && body.contains("overwrite") && body["overwrite"] == true;
              std::string message;
              switch (file.save(overwrite, message)) {
                case SaveOutcome::kSaved:
                  return history_response(*file.current());
                case SaveOutcome::kChangedElsewhere:
                  // The 409 lets the page tell this case from a failure: the operator can be
                  // asked, and the same request sent again with overwrite set.
                  return HttpResponse::text(409, message + "\n");
                case SaveOutcome::kFailed:
                  break;
              }
              return HttpResponse::text(500, message + "\n");
            }});
  site.add({"POST", "/api/reload", true, [&file](const HttpRequest&, const json&) {
              // Unlike the file's regular look at the disk, this drops unsaved edits.
              file.reload();
              return history_response(*file.current());
            }});
  auto get = [&site, &file](std::string path,
                            std::function<json(const HttpRequest&, const SetupImage&)> answer) {
    site.add({"GET", std::move(path), false,
              [&file, answer = std::move(answer)](const HttpRequest& req, const json&) {
                // Holding the pointer keeps this snapshot alive while the answer is made, even if
                // an edit replaces it meanwhile. The file must have been loaded once, or there is
                // none to hold.
                const auto now = file.current();
                try {
                  return json_response(answer(req, *now->file.img));
                } catch (const BadField& bad) {
                  return HttpResponse::text(400, bad.message + "\n");
                }
              }});
  };
  // The rendering of a list being entered, in the file's country type, and
  // what is wrong with it for a key cap of `size` locations (or a reader's
  // list without one).
  get("/api/render", [](const HttpRequest& req, const SetupImage& img) -> json {
    const std::vector<int> codes = query_numbers(req, "codes", false);
    const std::vector<int> size = query_numbers(req, "size", false);
    // Only the first number of `size` counts, and 1 is assumed when there is none.
    const int limit = key_code_limit(size.empty() ? 1 : size[0], kKeyCodeLimit);
    Refusal refusal = key_codes_refusal(img, codes, limit);
    std::vector<uint8_t> bytes;
    // The cast drops the high bits, 300 becoming 44, so the text is rendered only when the codes
    // were not refused.
    for (int c : codes) bytes.push_back(static_cast<uint8_t>(c));
    return {{"text", refusal.empty() ? codes_text(bytes, legend_country(img)) : ""},
            {"refusal", refusal},
            {"limit", limit}};
  });
  // The key numbers the entry takes in the file's country type, with their
  // names for the palette.
  get("/api/keys", [](const HttpRequest&, const SetupImage& img) -> json {
    json keys = json::array();
    const uint8_t country = country_type(img);
    for (int x = 0; x <= 255; ++x) {
      const char* name = key_name(x);
      // Two conditions: the number has a name, and the country type accepts it. Either one alone
      // would offer keys the palette cannot label or the entry refuses.
      if (name && valid_key_code(x, country)) keys.push_back({{"code", x}, {"name", name}});
    }
    return {{"keys", keys}};
  });
  get("/api/settings",
      [](const HttpRequest&, const SetupImage& img) -> json { return settings_json(img); });
  // Whether Add can make the key cap of `locations`, and which of them it
  // would reset first (programmed, or in another key cap).
  get("/api/add-check", [](const HttpRequest& req, const SetupImage& img) -> json {
    const std::vector<int> locs = query_numbers(req, "locations", true);
    json reset = json::array();
    for (int n : locs) {
      // valid_location comes first, because the tests after it use the number as a location. An
      // invalid one is left out of this list.
      if (valid_location(n) &&
          (normal_key_cap(img, n).size != 1 || has_codes(img, Location(n), kAnyLevel))) {
        reset.push_back(location_name(n));
      }
    }
    // A trial run on a copy, since the snapshot is shared with other readers. With level 0 and no
    // codes, the refusal is about the locations and not about what would be entered.
    auto scratch = std::make_unique<SetupImage>(img);
    const Refusal refusal = add_key_cap(*scratch, locs, 0, {});
    return {{"refusal", refusal}, {"reset", reset}};
  });
  site.add({"GET", "/api/history", false, [&file](const HttpRequest&, const json&) {
              return history_response(*file.current());
            }});
}

}  // namespace tool
