// Unsaved work when the run is ended from outside (SIGTERM, SIGHUP, an
// outside SIGINT, the terminal gone): the working image goes to a recovery
// file beside the setup file, under a name of its own that the open dialog
// takes ("KEYS.MAP" gives "KEYS.sav", then "KEYS.s01" .. "KEYS.s99"), never
// over the setup file, its backup or an earlier recovery file. The next
// start with that setup file names it on row 25.
#pragma once
#include <string>

#include "platform/frontend.h"
#include "shell/session.h"

// Recovery name `n` of the setup file `setup_name`: 0 the ".sav" one, then
// ".s01" .. ".s99". Directories in the name are kept.
std::string recovery_name(const std::string& setup_name, int n);
inline constexpr int kRecoveryNames = 100;

// The first recovery name that is free; empty when every one is taken.
std::string free_recovery_name(const std::string& setup_name);

// The newest recovery file of `setup_name` on disk; empty for none.
std::string existing_recovery_file(const std::string& setup_name);

// Writes the working image to `path` with the atomic, synced writer of a
// save.
FileError write_recovery_image(const std::string& path, const SetupImage& image);

// At start-up: a recovery file of the setup file just loaded is named on
// row 25 with a warning beep, and a key goes on.
void recovery_note(Session& session);

// Ends the run on `stop`: unsaved changes go to a recovery file before the
// terminal is given back, what main prints afterwards is left in
// session.shell.end, and the run ends through to_exit.
[[noreturn]] void end_on_stop(Session& session, const StopRequest& stop);
