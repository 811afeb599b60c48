/*
 * Finds the default paper by asking one source after another until one names A4 or Letter.
 * system_paper runs the commands and reads the environment and the file; the paper_of_ functions
 * only interpret the text it gets. Their nullptr means no usable answer, and the search then moves
 * on.
 */
#include "tool/paper_size.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/printer_lp.h"

namespace tool {

namespace {

// lpoptions and paperconf answer at once; this bounds a scheduler that does
// not.
constexpr int kLpoptionsLimitMs = 3000;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const Paper* paper_of_name(std::string_view name) {
  const std::string n = lower(name);
  // A name with its size attached counts too: "iso_a4_210x297mm" starts with "iso_a4". The short
  // names must match in full, so "a4small" gives nullptr.
  if (n == "a4" || n.rfind("iso_a4", 0) == 0) return paper_named("a4");
  if (n == "letter" || n.rfind("na_letter", 0) == 0) return paper_named("letter");
  return nullptr;
}

const Paper* paper_of_queue_options(std::string_view output) {
  std::istringstream in{std::string(output)};
  std::string line;
  while (std::getline(in, line)) {
    // For "PageSize/Media Size: Letter *A4" the key is "pagesize", and the starred word after the
    // colon is the default. That word decides even when its paper is unknown; later lines are then
    // not tried.
    const std::string key = lower(line.substr(0, line.find('/')));
    if (key != "pagesize" && key != "media") continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 1));
    std::string w;
    while (words >> w) {
      if (w.size() > 1 && w[0] == '*') return paper_of_name(w.substr(1));
    }
  }
  return nullptr;
}

const Paper* paper_of_papersize_file(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string w;
    if (words >> w) return paper_of_name(w);
  }
  return nullptr;
}

const Paper* paper_of_locale_name(std::string_view locale) {
  const size_t us = locale.find('_');
  if (us == std::string_view::npos) return nullptr;
  // "en_US.UTF-8" has its underscore at 2, so the two characters from 3 are "US". A name that ends
  // at the underscore gives an empty country and so A4.
  const std::string_view country = locale.substr(us + 1, 2);
  // The countries where Letter is the paper (as glibc's locales say).
  for (const char* c :
       {"US", "CA", "MX", "CL", "CO", "CR", "GT", "NI", "PA", "PH", "PR", "SV", "VE", "DO", "BZ"}) {
    if (country == c) return paper_named("letter");
  }
  return paper_named("a4");
}

const Paper* system_paper(const std::string& destination, std::string* source) {
  auto from = [&](const char* what, const Paper* p) {
    if (source != nullptr) *source = what;
    return p;
  };
  std::vector<std::string> lpoptions{"lpoptions"};
  // lpoptions applies -p to the options after it, so the destination has to come before -l.
  if (!destination.empty()) lpoptions.insert(lpoptions.end(), {"-p", destination});
  lpoptions.push_back("-l");
  std::string said;
  // The time limit holds for each command on its own, so two stalled commands can add up to about
  // twice that wait.
  if (command_output(lpoptions, kLpoptionsLimitMs, said)) {
    if (const Paper* p = paper_of_queue_options(said)) return from("the queue's default", p);
  }
  // libpaper's own answer where its paperconf is installed, else its rules.
  if (command_output({"paperconf"}, kLpoptionsLimitMs, said)) {
    if (const Paper* p = paper_of_papersize_file(said)) return from("paperconf", p);
  }
  if (const char* env = std::getenv("PAPERSIZE"); env != nullptr && *env != '\0') {
    if (const Paper* p = paper_of_name(env)) return from("PAPERSIZE", p);
  }
  const char* conf = std::getenv("PAPERCONF");
  const std::string file = conf != nullptr && *conf != '\0' ? conf : "/etc/papersize";
  if (std::ifstream f(file); f) {
    std::stringstream text;
    text << f.rdbuf();
    if (const Paper* p = paper_of_papersize_file(text.str())) return from(file.c_str(), p);
  }
  // LC_PAPER as the C library gives it: LC_ALL, else LC_PAPER, else LANG.
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    if (const Paper* p = paper_of_locale_name(v)) return from("LC_PAPER", p);
    // The first variable that is set and not empty decides, even without a country: LC_ALL=C with
    // LANG=en_US ends at the A4 default, not at Letter.
    break;
  }
  return from("the default", paper_named("a4"));
}

}  // namespace tool
