// Unsaved work when the run is ended from outside (SIGTERM, SIGHUP, an
// outside SIGINT, the terminal gone): the working image goes to a recovery
// file beside the setup file, under a name of its own that the open dialog
// takes ("KEYS.MAP" gives "KEYS.sav", then "KEYS.s01" .. "KEYS.s99"), never
// over the setup file, its backup or an earlier recovery file. The next
// start with that setup file names it on row 25.
#pragma once
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "shell/session.h"

// Recovery name `n` of the setup file `setup_name`: 0 the ".sav" one, then
// ".s01" .. ".s99". Directories in the name are kept.
std::string recovery_name(const std::string& setup_name, int n);
inline constexpr int kRecoveryNames = 100;

// The newest recovery file of `setup_name` on disk; empty for none.
std::string existing_recovery_file(const std::string& setup_name);

// Writes the working image (and `after`, the bytes the setup file held
// after its records) under the first free recovery name of `setup_name`,
// claimed so that no other program can take it meanwhile: the file appears
// whole or not at all and never replaces anything. No failure with
// `written` naming the file, or the failure (EEXIST: every name is taken)
// with `written` naming the file that failed.
FileError write_recovery_file(const std::string& setup_name, const SetupImage& image,
                              const std::vector<uint8_t>& after, std::string& written);

// At start-up: a recovery file of the setup file just loaded is named on
// row 25 with a warning beep, and a key goes on.
void recovery_note(Session& session);

// Ends the run on `stop`: unsaved changes go to a recovery file before the
// terminal is given back, what main prints afterwards is left in
// session.shell.end, and the run ends through to_exit.
[[noreturn]] void end_on_stop(Session& session, const StopRequest& stop);
