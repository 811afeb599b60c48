// Fuzzes the page's edit routes on the factory setting: each line of an
// input is one request, "PATH BODY" ("/api/edit/codes {...}", "/api/undo
// {}"), made on one served file. Nothing may crash; a refused request must
// leave the image and the history as they were (no new snapshot); and at the
// end, undoing every step must give back the file as loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tool/serve_edit.h"
#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace {

// The factory setting in a memory file: no run leaves a file behind.
const std::string& served_path() {
  static const std::string path = [] {
    std::ifstream in(SETUP161_FACTORY_FILE, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const int fd = memfd_create("FUZZ.MAP", 0);
    if (bytes.empty() || fd < 0 ||
        write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

bool same_image(const tool::FileSnapshot& a, const tool::FileSnapshot& b) {
  return std::memcmp(a.file.img->working, b.file.img->working, sizeof a.file.img->working) == 0 &&
         a.file.img->modified == b.file.img->modified;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tool::ServedFile file(served_path());
  std::string error;
  if (!file.load(error)) std::abort();
  tool::Site site({"0123456789abcdef0123456789abcdef", 8161, {"localhost"}});
  tool::add_edit_routes(site, file);
  const auto loaded = file.current();

  const std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int line = 0; at < in.size() && line < 32; ++line) {
    size_t end = in.find('\n', at);
    if (end == std::string_view::npos) end = in.size();
    const std::string_view text = in.substr(at, end - at);
    at = end + 1;
    const size_t space = text.find(' ');
    tool::HttpRequest r;
    r.method = "POST";
    r.path = std::string(text.substr(0, space));
    r.body = space == std::string_view::npos ? "" : std::string(text.substr(space + 1));
    // The routes that read or write the disk are not the edits'.
    if (r.path == "/api/save" || r.path == "/api/reload") continue;
    const auto before = file.current();
    const tool::HttpResponse answer = site.handle(r);
    const auto after = file.current();
    if (answer.status != 200 && (after != before || !same_image(*after, *before))) std::abort();
  }
  while (file.undo()) {
  }
  const auto undone = file.current();
  if (!same_image(*undone, *loaded) || undone->modified || !undone->undo.empty()) std::abort();
  return 0;
}
