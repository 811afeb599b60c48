// The routes that edit the served image: a key's codes, joining and
// splitting key caps, move, delete, clear all, the settings, undo, redo
// and save. Every one changes something, so the site checks its token,
// Host, Origin and JSON first; each edit is one step of the served file's
// history, shared by every tab.
#pragma once
#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace tool {

// POST /api/edit/codes {location, level, codes}, /api/edit/join
// {locations}, /api/edit/split {location}, /api/edit/move {source,
// target}, /api/edit/delete {location, level}, /api/edit/clear-all
// {level}, /api/edit/setting {setting, value}, /api/undo, /api/redo,
// /api/save {overwrite}; GET /api/history. A location is a number or two
// hex digits ("A1"); a level 0..3, or "all" where all levels are meant.
// An edit answers the history as JSON, a refusal 400 with what was wrong,
// a save over a file changed elsewhere 409.
void add_edit_routes(Site& site, ServedFile& file);

}  // namespace tool
