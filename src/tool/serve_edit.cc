#include "tool/serve_edit.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image/settings.h"
#include "keymap/edits.h"
#include "keymap/key_records.h"

namespace tool {

namespace {

using json = nlohmann::json;

// A field the request lacks or gives in the wrong form.
struct BadField {
  std::string message;
};

const json& field(const json& body, const char* name) {
  if (!body.is_object() || !body.contains(name)) {
    throw BadField{std::string("the request gives no ") + name};
  }
  return body.at(name);
}

int number_of(const json& v, const char* name) {
  if (v.is_number_integer()) {
    const auto n = v.get<long long>();
    if (n >= -1000000 && n <= 1000000) return static_cast<int>(n);
  }
  throw BadField{std::string(name) + " is no whole number"};
}

// A number, or up to two hex digits as the program shows locations.
int location_of(const json& v, const char* name) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    int n = 0;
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
  return number_of(v, name);
}

int level_of(const json& body, bool all_allowed) {
  const json& v = field(body, "level");
  if (all_allowed && v == "all") return kAnyLevel;
  return number_of(v, "level");
}

std::vector<int> numbers_of(const json& v, const char* name, bool locations) {
  if (!v.is_array() || v.size() > 64) throw BadField{std::string(name) + " is no short list"};
  std::vector<int> out;
  for (const json& e : v) out.push_back(locations ? location_of(e, name) : number_of(e, name));
  return out;
}

HttpResponse history_response(const FileSnapshot& s) {
  HttpResponse r;
  r.content_type = "application/json";
  r.body =
      json{{"version", s.version}, {"undo", s.undo}, {"redo", s.redo}, {"modified", s.modified}}
          .dump();
  return r;
}

const Setting* setting_named(const std::string& word) {
  for (const Setting& s : settings()) {
    if (word == s.word) return &s;
  }
  return nullptr;
}

}  // namespace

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
                try {
                  change = make(body, label);
                } catch (const BadField& bad) {
                  return HttpResponse::text(400, bad.message + "\n");
                }
                const Refusal refusal = file.edit(label, change);
                if (!refusal.empty()) return HttpResponse::text(400, refusal + "\n");
                return history_response(*file.current());
              }});
  };

  edit("/api/edit/codes", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    const int level = level_of(b, false);
    const std::vector<int> codes = numbers_of(field(b, "codes"), "codes", false);
    label = key_label(loc, level);
    return [=](SetupImage& img) { return set_key_codes(img, loc, level, codes); };
  });
  edit("/api/edit/join", [](const json& b, std::string& label) -> Change {
    const std::vector<int> locs = numbers_of(field(b, "locations"), "locations", true);
    label = "join";
    for (int n : locs) label += " " + location_name(n);
    return [=](SetupImage& img) { return join_key_cap(img, locs); };
  });
  edit("/api/edit/split", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    label = "split " + location_name(loc);
    return [=](SetupImage& img) { return split_key_cap(img, loc); };
  });
  edit("/api/edit/move", [](const json& b, std::string& label) -> Change {
    const int s = location_of(field(b, "source"), "source");
    const int t = location_of(field(b, "target"), "target");
    label = "move " + location_name(s) + " to " + location_name(t);
    return [=](SetupImage& img) { return move_key(img, s, t); };
  });
  edit("/api/edit/delete", [](const json& b, std::string& label) -> Change {
    const int loc = location_of(field(b, "location"), "location");
    const int level = level_of(b, true);
    label = "delete " + key_label(loc, level);
    return [=](SetupImage& img) { return delete_key(img, loc, level); };
  });
  edit("/api/edit/clear-all", [](const json& b, std::string& label) -> Change {
    const int level = level_of(b, true);
    label = std::string("clear all ") + level_name(level);
    return [=](SetupImage& img) { return clear_all_keys(img, level); };
  });
  edit("/api/edit/setting", [](const json& b, std::string& label) -> Change {
    const json& word = field(b, "setting");
    const Setting* s = word.is_string() ? setting_named(word.get<std::string>()) : nullptr;
    if (!s) throw BadField{"no such setting: " + word.dump()};
    const int value = number_of(field(b, "value"), "value");
    label = s->subject;
    return [s, value](SetupImage& img) { return set_setting_value(img, s->record, value); };
  });

  auto step = [&site, &file](std::string path, bool (ServedFile::*move)(), const char* none) {
    site.add({"POST", std::move(path), true, [&file, move, none](const HttpRequest&, const json&) {
                if (!(file.*move)()) return HttpResponse::text(400, std::string(none) + "\n");
                return history_response(*file.current());
              }});
  };
  step("/api/undo", &ServedFile::undo, "nothing to undo");
  step("/api/redo", &ServedFile::redo, "nothing to redo");

  site.add({"POST", "/api/save", true, [&file](const HttpRequest&, const json& body) {
              const bool overwrite =
                  body.is_object() && body.contains("overwrite") && body["overwrite"] == true;
              std::string message;
              switch (file.save(overwrite, message)) {
                case SaveOutcome::kSaved:
                  return history_response(*file.current());
                case SaveOutcome::kChangedElsewhere:
                  return HttpResponse::text(409, message + "\n");
                case SaveOutcome::kFailed:
                  break;
              }
              return HttpResponse::text(500, message + "\n");
            }});
  site.add({"GET", "/api/history", false, [&file](const HttpRequest&, const json&) {
              return history_response(*file.current());
            }});
}

}  // namespace tool
