// Start-up: the command line, the first setup file load, the main menu or
// the download, and the exit.
#pragma once
#include <cstdio>

#include "shell/command_line.h"
#include "shell/session.h"

// The start-up file prompt and first load; returns when the images hold a
// setup file, or leaves through to_exit.
void load_first_setup_file(Session& session);

// Everything after the command line has been accepted. Ends by throwing
// ExitProgram (through to_exit).
[[noreturn]] void run_setup161(Session& session, const CommandLine& cl);
