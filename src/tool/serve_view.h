// The routes of the page that shows the served file: the page's own files,
// the keyboard as the picture command lays it out (as JSON for the page to
// draw), the settings and the report, the files the tool's commands make,
// and an event stream that says when the file changed.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "tool/picture_draw.h"
#include "tool/picture_layout.h"
#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace tool {

// Pictures of the served file, one at a time (a Pango context is no thing
// to share between threads), the layouts of the latest snapshot kept.
class Drawings {
 public:
  std::shared_ptr<const KeyPicture> picture(const FileSnapshot& s, int level);
  std::string picture_file(const FileSnapshot& s, int level, ImageKind kind);
  // The legend sheet as PDF bytes; false with the reason.
  bool legends_file(const FileSnapshot& s, int level, std::string& pdf, std::string& error);
  // Everything the page shows of the snapshot at `level`, as JSON.
  std::string view_json(const FileSnapshot& s, int level);

 private:
  std::shared_ptr<const KeyPicture> picture_locked(const FileSnapshot& s, int level);
  std::mutex mutex_;
  PangoMeasure measure_;
  long version_ = 0;
  std::shared_ptr<const KeyPicture> cache_[kAllLevels + 1];
};

// The routes, all GET: "/" and the page's files, "/api/view?level=WORD",
// "/api/report", "/api/events", and under "/download/": picture.svg,
// picture.pdf, picture.png (each with ?level=WORD), legends.pdf, setup.txt,
// setup.json.
void add_view_routes(Site& site, ServedFile& file, Drawings& drawings);

}  // namespace tool
