/*
 * Answers the page's GET requests: its assets, a JSON view of the served file, a text report, a
 * stream of version changes and downloads. A handler that shows the file takes one snapshot and
 * passes it down, so the parts of an answer belong to the same version. Handlers that depend on a
 * level turn the query word into a number first and answer 400 when it is negative. Layout and
 * drawing go through Drawings, whose measuring object and cache are shared by requests and guarded
 * by one mutex.
 */
#include "tool/serve_view.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "image/records.h"
#include "shell/report.h"
#include "tool/key_names.h"
#include "tool/legends_layout.h"
#include "tool/model.h"
#include "tool/records_view.h"
#include "tool/serve_assets.h"
#include "tool/text_form.h"

namespace tool {

namespace {

using nlohmann::json;

// Indexed by level number, so the order has to follow the levels, with the word for all levels
// together at the end.
constexpr const char* kLevelWords[kAllLevels + 1] = {"normal", "shift", "ctrl", "alt", "all"};

// The words also serve as the keys of "fills" in view_json, so they have to differ from each
// other. With no default label a compiler can warn about an enumerator that is not handled.
const char* fill_word(Fill f) {
  switch (f) {
    case Fill::kSingle:
      return "single";
    case Fill::kDual:
      return "dual";
    case Fill::kQuad:
      return "quad";
    case Fill::kOtherLevel:
      return "other";
    case Fill::kEmpty:
      break;
  }
  return "empty";
}

const char* cap_type(size_t members) {
  return members == 4 ? "quad" : members == 2 ? "dual" : "single";
}

json box_json(const Box& b) {
  return json::array({b.x, b.y, b.w, b.h});
}

// The y sent is that of the baseline, not of the top of the box: a top of 10 and a baseline offset
// of 8 give 18. "bold" and "faint" are left out when false, so a reader must take a missing key as
// false.
json text_json(const PlacedText& t, const PangoMeasure& m) {
  json j = {{"t", t.text},    {"x", t.x},     {"y", t.y + m.baseline(t.size)},
            {"size", t.size}, {"w", t.width}, {"h", t.height}};
  if (t.bold) j["bold"] = true;
  if (t.ink == Ink::kFaint) j["faint"] = true;
  return j;
}

// What a key record sends, as the report renders it and as the text form
// writes it.
json level_json(const SetupImage& img, int level, int loc) {
  const KeyView v = key_view(img, rec::key_record(level, loc));
  json names = json::array();
  // A leading 255 is a marker and not a key: the codes after it are raw bytes, shown as hex.
  // Without it each code gets its key name, or its decimal number when it has none.
  const bool hex = !v.codes.empty() && v.codes[0] == 255;
  for (size_t i = 0; i < v.codes.size(); ++i) {
    const char* name = hex ? nullptr : key_name(v.codes[i]);
    names.push_back(hex && i == 0 ? "hex"
                    : hex         ? hex_byte_text(v.codes[i])
                    : name        ? std::string(name)
                                  : std::to_string(v.codes[i]));
  }
  std::string numbers = codes_words(v.codes);
  // codes_words puts a space before each word; " 30 48" becomes "30 48".
  if (!numbers.empty()) numbers.erase(0, 1);
  return {{"level", kLevelNames[level]},
          {"programmed", v.count > 0},
          {"text", codes_text(v.codes, legend_country(img))},
          {"numbers", numbers},
          {"names", names}};
}

json settings_json(const SetupImage& img) {
  json groups = json::array();
  for (const auto& g : setting_groups(img)) {
    json rows = json::array();
    for (const auto& r : g.rows) rows.push_back({{"label", r.label}, {"value", r.value}});
    groups.push_back({{"heading", g.heading}, {"rows", rows}});
  }
  return groups;
}

// A request without a level means level 0, normal. Callers must test for a negative result before
// using the number as an index.
int level_of_request(const HttpRequest& r) {
  const std::string* word = r.query_value("level");
  return word == nullptr ? 0 : level_choice(*word);
}

// The file name goes between the quotes as it is, so it has to come from download_name, which
// leaves no quote or line break in it.
HttpResponse bytes_response(std::string bytes, const char* type, const std::string& filename) {
  HttpResponse r;
  r.content_type = type;
  r.body = std::move(bytes);
  r.headers.emplace_back("Content-Disposition", "inline; filename=\"" + filename + "\"");
  return r;
}

// A file name fit for a header: the served file's name without its
// extension, every character but letters, digits, '-' and '_' as '_'.
std::string download_name(const FileSnapshot& s, const std::string& what) {
  // Only the last extension goes: "my file.v2.map" gives "my_file_v2", and a name without a dot
  // stays whole. ".map" leaves nothing, so "setup" stands in. Bytes are replaced one by one, so a
  // two-byte UTF-8 letter becomes two underscores.
  std::string base = s.name.substr(0, s.name.rfind('.'));
  for (char& c : base) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return (base.empty() ? "setup" : base) + what;
}

// Says when the served file changes: its version at once, then every new
// one, and a comment now and then so that a closed page is noticed.
class FileEvents : public EventStream {
 public:
  explicit FileEvents(ServedFile& file) : file_(file) {}
  bool next(std::string& piece) override {
    // Zero means that nothing was sent yet, so a real version must not be 0. The retry field asks
    // the browser to reconnect after one second.
    if (seen_ == 0) {
      const auto now = file_.current();
      seen_ = now->version;
      piece = "retry: 1000\nevent: version\ndata: " + std::to_string(seen_) + "\n\n";
      return true;
    }
    const long v = file_.wait_for_change(seen_, std::chrono::seconds(10));
    if (v < 0) return false;
    // The wait ran out without a change. A line that starts with a colon is a comment in an event
    // stream and raises no event in the page, but writing it shows whether the connection still
    // stands.
    if (v == seen_) {
      piece = ": still here\n\n";
    } else {
      seen_ = v;
      piece = "event: version\ndata: " + std::to_string(v) + "\n\n";
    }
    return true;
  }

 private:
  ServedFile& file_;
  long seen_ = 0;
};

HttpResponse bad_level() {
  return HttpResponse::text(400, "level is normal, shift, ctrl, alt or all.\n");
}

}  // namespace

// The caller must hold mutex_. The other methods call this one and not picture(), since locking a
// std::mutex twice in one thread is not allowed. The level is used as an index and must lie in
// 0..kAllLevels.
std::shared_ptr<const KeyPicture> Drawings::picture_locked(const FileSnapshot& s, int level) {
  if (s.version != version_) {
    // The cache holds layouts of one version only. A late request with an older snapshot also
    // clears it, which costs a new layout but never mixes versions.
    for (auto& c : cache_) c.reset();
    version_ = s.version;
  }
  if (!cache_[level]) {
    const PictureInfo info{s.name, s.date, level};
    cache_[level] = std::make_shared<KeyPicture>(layout_picture(*s.file.img, info, measure_));
  }
  return cache_[level];
}

// The result shares ownership, so it stays valid for the caller after the cache has moved on to
// another version.
std::shared_ptr<const KeyPicture> Drawings::picture(const FileSnapshot& s, int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  return picture_locked(s, level);
}

std::string Drawings::picture_file(const FileSnapshot& s, int level, ImageKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  return draw_picture(*picture_locked(s, level), kind);
}

bool Drawings::legends_file(const FileSnapshot& s, int level, std::string& pdf,
                            std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  LegendOptions o;
  o.paper = paper_named("a4");
  o.level = level;
  o.name = s.name;
  const LegendSheet sheet = layout_legends(*s.file.img, o, measure_);
  // No pages means there is nothing to print; the warnings, one per line, become the reason that
  // the route sends with status 409.
  if (sheet.pages == 0) {
    for (const auto& w : sheet.warnings) error += w + "\n";
    return false;
  }
  pdf = draw_legends(sheet, o.name + ": key cap legends");
  return true;
}

std::string Drawings::view_json(const FileSnapshot& s, int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The returned pointer is a temporary, but the reference stays good: cache_ keeps the picture,
  // and the lock held here stops others from replacing it.
  const KeyPicture& pic = *picture_locked(s, level);
  const SetupImage& img = *s.file.img;
  json caps = json::array();
  for (const PictureCap& c : pic.caps) {
    json members = json::array(), outline = json::array(), texts = json::array(),
         levels = json::array(), shortened = json::array();
    for (uint8_t m : c.contents.members) members.push_back(location_text(m));
    for (const Point& p : c.outline) outline.push_back(json::array({p.x, p.y}));
    for (const auto& t : c.face.texts) texts.push_back(text_json(t, measure_));
    // All four levels are sent whatever level was asked for, read from the cap's first location,
    // so members must not be empty.
    for (int l = 0; l < 4; ++l) levels.push_back(level_json(img, l, c.contents.members[0]));
    for (int l : c.face.shortened) shortened.push_back(kLevelNames[l]);
    caps.push_back({{"first", location_text(c.contents.members[0])},
                    {"members", members},
                    {"type", cap_type(c.contents.members.size())},
                    {"fill", fill_word(c.fill)},
                    {"outline", outline},
                    {"texts", texts},
                    {"shortened", shortened},
                    {"levels", levels}});
  }
  json blocks = json::array(), labels = json::array();
  for (const Box& b : pic.blocks) blocks.push_back(box_json(b));
  for (const auto& t : pic.texts) {
    // Texts of the picture that lie outside the keyboard box are not sent as labels.
    if (pic.keyboard.contains(t.box())) labels.push_back(text_json(t, measure_));
  }
  json fills = json::object();
  for (Fill f : {Fill::kSingle, Fill::kDual, Fill::kQuad, Fill::kOtherLevel, Fill::kEmpty}) {
    fills[fill_word(f)] = fill_hex(f);
  }
  json out = {{"version", s.version},
              {"name", s.name},
              {"date", s.date},
              {"error", s.error},
              {"level", kLevelWords[level]},
              {"levelTitle", level_title(level)},
              {"fills", fills},
              {"keyboard", box_json(pic.keyboard)},
              {"blocks", blocks},
              {"labels", labels},
              {"caps", caps},
              {"settings", settings_json(img)},
              {"warnings", pic.warnings}};
  return out.dump();
}

void add_view_routes(Site& site, ServedFile& file, Drawings& drawings) {
  auto get = [&site](std::string path, Site::Run run) {
    site.add({"GET", std::move(path), false, std::move(run)});
  };
  // The handlers keep a reference to the asset, so page_assets must return storage that outlives
  // the site. The same holds for file and drawings in the handlers below.
  for (const PageAsset& a : page_assets()) {
    get(a.path, [&a](const HttpRequest&, const nlohmann::json&) {
      HttpResponse r;
      r.content_type = a.content_type;
      r.body.assign(a.bytes);
      return r;
    });
  }
  get("/api/view", [&](const HttpRequest& req, const json&) {
    const int level = level_of_request(req);
    if (level < 0) return bad_level();
    HttpResponse r;
    r.content_type = "application/json";
    r.body = drawings.view_json(*file.current(), level);
    return r;
  });
  get("/api/report", [&](const HttpRequest&, const json&) {
    const auto s = file.current();
    return HttpResponse::text(200, report_utf8(*s->file.img, s->name));
  });
  get("/api/events", [&](const HttpRequest&, const json&) {
    HttpResponse r;
    r.content_type = "text/event-stream";
    // Each request gets its own stream object, because seen_ belongs to one listener.
    r.stream = std::make_shared<FileEvents>(file);
    return r;
  });
  struct Kind {
    const char* ending;
    ImageKind kind;
    const char* type;
  };
  // Captured by value below: the list of kinds is gone by the time a request runs the handler.
  for (const Kind& k : {Kind{".svg", ImageKind::kSvg, "image/svg+xml"},
                        Kind{".pdf", ImageKind::kPdf, "application/pdf"},
                        Kind{".png", ImageKind::kPng, "image/png"}}) {
    get(std::string("/download/picture") + k.ending, [&, k](const HttpRequest& req, const json&) {
      const int level = level_of_request(req);
      if (level < 0) return bad_level();
      const auto s = file.current();
      return bytes_response(drawings.picture_file(*s, level, k.kind), k.type,
                            download_name(*s, std::string("-picture") + k.ending));
    });
  }
  get("/download/legends.pdf", [&](const HttpRequest& req, const json&) {
    const int level = level_of_request(req);
    if (level < 0) return bad_level();
    const auto s = file.current();
    std::string pdf, error;
    if (!drawings.legends_file(*s, level, pdf, error)) return HttpResponse::text(409, error);
    return bytes_response(std::move(pdf), "application/pdf", download_name(*s, "-legends.pdf"));
  });
  get("/download/setup.txt", [&](const HttpRequest&, const json&) {
    const auto s = file.current();
    return bytes_response(text_of(model_of(*s->file.img, s->file.trailing)),
                          "text/plain; charset=utf-8", download_name(*s, ".txt"));
  });
  get("/download/setup.json", [&](const HttpRequest&, const json&) {
    const auto s = file.current();
    return bytes_response(json_of(model_of(*s->file.img, s->file.trailing)), "application/json",
                          download_name(*s, ".json"));
  });
}

}  // namespace tool
