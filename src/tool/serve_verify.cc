/*
 * Judges keyboard events posted by the page against the served setup file and answers with JSON or
 * plain text. Both routes take the same path: the body is checked and turned into KeyEvent values,
 * the current snapshot supplies the image, verify_keys does the judging, and one of two renderers
 * formats the result. Nothing is kept between requests here, so a body has to carry all the events
 * to be judged.
 */
#include "tool/serve_verify.h"

#include <nlohmann/json.hpp>

#include "keycodes/render.h"
#include "tool/records_view.h"

namespace tool {

using nlohmann::json;

namespace {

std::string target_name(const VerifyTarget& t) {
  return location_text(t.location) + " " + kLevelNames[t.level];
}

// The events of a request body; false when it is not of that form.
bool events_of(const json& body, std::vector<KeyEvent>& events, int64_t& now) {
  // Each contains comes before its operator[], because on a const json object operator[] must not
  // be given a missing key.
  if (!body.is_object() || !body.contains("events") || !body["events"].is_array() ||
      !body.contains("now") || !body["now"].is_number()) {
    return false;
  }
  now = body["now"].get<int64_t>();
  for (const json& e : body["events"]) {
    // The time may be a fraction and is cut to whole milliseconds, key and press flag must be
    // integers: [1200.5, 30, 1] becomes a press of key 30 at 1200.
    if (!e.is_array() || e.size() != 3 || !e[0].is_number() || !e[1].is_number_integer() ||
        !e[2].is_number_integer()) {
      return false;
    }
    const int key = e[1].get<int>();
    // Keeps the cast to uint8_t exact; 256 would otherwise wrap to 0. Events read before a bad one
    // stay in the vector, which the caller drops when it answers 400.
    if (key < 1 || key > 255) return false;
    events.push_back({e[0].get<int64_t>(), static_cast<uint8_t>(key), e[2].get<int>() != 0});
  }
  return true;
}

}  // namespace

json verify_json(const SetupImage& img, const VerifyResult& r) {
  const uint8_t country = country_type(img);
  json targets = json::array(), keys = json::array();
  for (const VerifyTarget& t : r.targets) {
    targets.push_back({{"location", location_text(t.location)},
                       {"level", kLevelNames[t.level]},
                       {"text", codes_text(t.codes, country)},
                       {"codes", t.codes},
                       {"verifiable", !t.played.empty()},
                       {"verified", t.verified},
                       {"ambiguous", t.ambiguous}});
  }
  for (const VerifyArrival& a : r.keys) {
    json matches = json::array();
    // Matches and counted are indexes into r.targets; a negative counted means no target and
    // becomes null.
    for (int i : a.matches) matches.push_back(target_name(r.targets[i]));
    keys.push_back({{"text", codes_text(a.codes, country)},
                    {"codes", a.codes},
                    {"matches", matches},
                    {"counted", a.counted < 0 ? json() : json(target_name(r.targets[a.counted]))}});
  }
  return {{"counter", verified_counter(r)},
          {"pending", r.pending},
          {"pause", pause_between_keys_ms(img)},
          {"targets", targets},
          {"keys", keys}};
}

std::string verify_report(const SetupImage& img, const VerifyResult& r, const std::string& name) {
  const uint8_t country = country_type(img);
  std::string out = "Verify " + name + ": " + verified_counter(r) + "\n";
  std::string verified, waiting, unseen, failed;
  for (const VerifyTarget& t : r.targets) {
    // Each target lands in one list. An empty played is tested first, so it decides before
    // verified does.
    const std::string line = "  " + target_name(t) + "  " + codes_text(t.codes, country) + "\n";
    (t.played.empty() ? unseen : t.verified ? verified : waiting) += line;
  }
  for (const VerifyArrival& a : r.keys) {
    if (a.matches.empty()) failed += "  sent " + codes_text(a.codes, country) + "\n";
  }
  auto section = [&out](const char* title, const std::string& lines) {
    if (!lines.empty()) out += std::string("\n") + title + ":\n" + lines;
  };
  section("Verified", verified);
  section("Not verified", waiting);
  section("Matched no key", failed);
  section("Cannot be verified by pressing", unseen);
  return out;
}

void add_verify_routes(Site& site, ServedFile& file) {
  auto route = [&site, &file](std::string path, bool report) {
    site.add({"POST", std::move(path), true, [&file, report](const HttpRequest&, const json& body) {
                std::vector<KeyEvent> events;
                int64_t now = 0;
                if (!events_of(body, events, now)) {
                  return HttpResponse::text(
                      400, "expected {\"events\": [[ms, key, press]], \"now\": ms}\n");
                }
                // Held until the answer is built, because img refers into the snapshot.
                const auto s = file.current();
                const SetupImage& img = *s->file.img;
                const VerifyResult r = verify_keys(img, events, now);
                if (report) return HttpResponse::text(200, verify_report(img, r, s->name));
                HttpResponse out;
                out.content_type = "application/json";
                out.body = verify_json(img, r).dump();
                return out;
              }});
  };
  route("/api/verify", false);
  route("/api/verify/report", true);
}

}  // namespace tool
