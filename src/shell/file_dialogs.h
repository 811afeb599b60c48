// The setup file dialogs of the shell: the open dialog, the save box, and
// the contents error that ends the run when a setup file is damaged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/session.h"
#include "ui/dialog.h"

// Reads the bytes of a setup file into the images. A file that ends early
// or holds a record longer than a slot shows the contents error and ends the
// run with status 1.
void load_setup_or_exit(Session& session, const std::vector<uint8_t>& bytes);

// Reads setup file `path` into the images and makes it the session's file.
// False when it cannot be read (any reason: missing, a directory, a device);
// a damaged file ends the run.
bool open_setup_path(Session& session, const std::string& path);

// The open dialog of the main menu.
void open_dialog(Session& session);

enum class SaveName {
  kAsk,      // the save box, with the current name to accept or change
  kCurrent,  // under the current name, without asking
};

// Saves the working image with a backup of the saved one. kCancelled:
// nothing was saved (the box was left, a file could not be written, or the
// operator kept another program's changes): then the images, the modified
// mark, the name and both files are as they were.
Choice save_dialog(Session& session, SaveName name);
