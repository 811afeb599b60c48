// Unsaved edits of the served file when serve is stopped by a signal
// (SIGTERM, SIGHUP, SIGINT) go to a recovery file, as the full-screen
// program's do (shell/recovery.h); a later serve of the file names it on
// standard error and the page offers it back: Restore makes its image the
// served one as one step of the history, Discard removes the file.
#pragma once
#include <string>

#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace tool {

// After the server has stopped: the served image, when it holds unsaved
// edits, under the first free recovery name of `path`. `line` is what to
// tell the operator (empty: nothing was unsaved); false when the edits are
// lost.
bool keep_unsaved_edits(const ServedFile& file, const std::string& path, std::string& line);

// At start: the line that names a recovery file of `path`, or empty.
std::string recovery_notice(const std::string& path);

// GET /api/recovery {"file": the newest recovery file's name or "", "date"};
// POST /api/recovery {"restore": true} restores it, {"restore": false}
// discards it; each answers as GET does then (an older one may follow).
void add_recovery_routes(Site& site, ServedFile& file, const std::string& path);

}  // namespace tool
