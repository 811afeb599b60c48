// The setup file dialogs of the shell: the open dialog, the save box, and
// the contents error that ends the run when a setup file is damaged.
#pragma once
#include <cstdio>

#include "shell/session.h"
#include "ui/dialog.h"

// Reads the setup file open on `file` into the images. A file that ends
// early or holds a record longer than a slot shows the contents error and
// ends the run with status 1.
void load_setup_or_exit(Session& session, std::FILE* file);

// The open dialog of the main menu.
void open_dialog(Session& session);

enum class SaveName {
  kAsk,      // the save box, with the current name to accept or change
  kCurrent,  // under the current name, without asking
};

// Saves the working image with a backup of the saved one. kCancelled:
// nothing was saved (the box was left, or a file could not be written: then
// the images, the modified mark and both files are as they were).
Choice save_dialog(Session& session, SaveName name);
