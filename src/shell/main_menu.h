// The main menu and the programming mode dialog.
#pragma once
#include <cstdint>

#include "shell/session.h"

// Runs the menu until the operator leaves it.
void main_menu(Session& session);

// '0' normal, '1' hex code programming mode, Esc leaves it as it is.
void programming_mode_dialog(Console& con, EntryState& entry);

enum class DownloadPort : uint8_t;  // download/download.h

// The download dialog of the download layer with the session's console,
// exit hooks, image, download state and file name, on `port`.
void download_image(Session& session, DownloadPort port);
