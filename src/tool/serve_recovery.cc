/*
 * Carries unsaved edits of the served image over the end of the server by way of recovery files.
 * keep_unsaved_edits writes one after the server has stopped; at a later start recovery_notice
 * names it, and the routes restore it through ServedFile::edit or drop it, then remove it. A path
 * of "-" means standard input, for which no recovery file is written or sought.
 */
#include "tool/serve_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "image/file_io.h"
#include "shell/recovery.h"
#include "tool/load.h"
#include "tool/output.h"

namespace tool {

namespace {

using json = nlohmann::json;

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty strings in both fields mean that there is no recovery file. The date is in local time and
// stays empty when the file cannot be examined.
json recovery_json(const std::string& path) {
  const std::string found = path == "-" ? std::string() : existing_recovery_file(path);
  std::string date;
  struct stat st;
  if (!found.empty() && ::stat(found.c_str(), &st) == 0) {
    char text[32];
    struct tm local;
    if (localtime_r(&st.st_mtime, &local) &&
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local))
      date = text;
  }
  return {{"file", found.empty() ? "" : base_name(found)}, {"date", date}};
}

HttpResponse json_answer(const json& j) {
  HttpResponse r;
  r.content_type = "application/json";
  r.body = j.dump();
  return r;
}

}  // namespace

bool keep_unsaved_edits(const ServedFile& file, const std::string& path, std::string& line) {
  line.clear();
  // Holds a share of the snapshot, so the image stays valid while it is written.
  const auto now = file.current();
  if (!now || !now->modified) return true;
  if (path == "-") {
    line = "unsaved changes lost: the setup came from standard input";
    return false;
  }
  std::string written;
  const FileError e = write_recovery_file(path, *now->file.img, now->file.trailing, written);
  // Tested before the general failure because it means that no name was free, so there is no
  // single file to blame.
  if (e == errno_error(EEXIST)) {
    line = "unsaved changes lost: every recovery file name of " + shown_path(path) + " is taken";
    return false;
  }
  if (e) {
    line = "unsaved changes lost: cannot write " + shown_path(written) + ": " + file_error_text(e);
    return false;
  }
  line = "unsaved changes written to " + shown_path(written);
  return true;
}

std::string recovery_notice(const std::string& path) {
  const std::string found = path == "-" ? std::string() : existing_recovery_file(path);
  if (found.empty()) return {};
  return shown_path(found) +
         " holds unsaved changes of an earlier run: the page offers to restore or discard them";
}

// `path` is copied into the handlers, but `file` is held by reference and must outlive the site's
// routes.
void add_recovery_routes(Site& site, ServedFile& file, const std::string& path) {
  site.add({"GET", "/api/recovery", false,
            [path](const HttpRequest&, const json&) { return json_answer(recovery_json(path)); }});
  site.add({"POST", "/api/recovery", true, [&file, path](const HttpRequest&, const json& body) {
              // The order matters: indexing a const object by a key it lacks is undefined, so
              // contains() comes first.
              if (!body.is_object() || !body.contains("restore") || !body["restore"].is_boolean())
                return HttpResponse::text(400, "restore is true or false\n");
              // Looked up anew for each request, so nothing depends on what an earlier GET named.
              const std::string found = path == "-" ? std::string() : existing_recovery_file(path);
              if (found.empty()) return HttpResponse::text(400, "there is no recovery file\n");
              if (body["restore"] == true) {
                SetupFile kept;
                std::string error;
                if (load_setup_file(found, kept, error) != Load::kLoaded)
                  return HttpResponse::text(400, error + "\n");
                const SetupImage& from = *kept.img;
                const Refusal refusal =
                    file.edit("restore " + base_name(found), [&from](SetupImage& img) -> Refusal {
                      // Equal images are left alone, `modified` included, so restoring what is
                      // already served marks nothing as unsaved.
                      if (std::memcmp(img.working, from.working, sizeof img.saved) == 0) return {};
                      std::memcpy(img.working, from.working, sizeof img.saved);
                      img.modified = 1;
                      return {};
                    });
                // Returns before the removal below, so a refused restore leaves the recovery file
                // in place.
                if (!refusal.empty()) return HttpResponse::text(400, refusal + "\n");
              }
              // Restored, its image is the served one (and goes to a recovery
              // file again if serve is stopped before a save); discarded, the
              // operator chose to drop it.
              if (::unlink(found.c_str()) != 0 && errno != ENOENT) {
                // A file that is already gone counts as removed.
                return HttpResponse::text(
                    500, "cannot remove " + base_name(found) + ": " + std::strerror(errno) + "\n");
              }
              return json_answer(recovery_json(path));
            }});
}

}  // namespace tool
