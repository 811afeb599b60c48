// Start-up: the command line, the first setup file load, the main menu or
// the download, and the exit.
#pragma once
#include <cstdio>

#include "shell/command_line.h"
#include "shell/session.h"

// The exit statuses beyond those of the start-up and the damaged files (0
// a normal end, 1 given up or damaged); a run ended by a signal ends as
// that signal would.
namespace exit_status {
inline constexpr int kNoTerminal = 2;         // no terminal on standard input or output
inline constexpr int kOutputFailed = 2;       // standard output could not be written
inline constexpr int kDownloadCancelled = 3;  // "/d:": the operator cancelled, nothing sent
inline constexpr int kDownloadFailed = 4;     // "/d:": the keyboard did not take the image
}  // namespace exit_status

// The start-up file prompt and first load; returns when the images hold a
// setup file, or leaves through to_exit.
void load_first_setup_file(Session& session);

// Everything after the command line has been accepted. Ends by throwing
// ExitProgram (through to_exit); a StopRequest from the front end ends it
// too, after unsaved changes went to a recovery file (see recovery.h). A
// download from the command line leaves the line that tells how it ended
// in session.shell.end.
[[noreturn]] void run_setup161(Session& session, const CommandLine& cl);
