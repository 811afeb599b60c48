// The main menu and the programming mode dialog.
#pragma once
#include <cstdint>

#include "shell/session.h"

// Runs the menu until the operator leaves it.
void main_menu(Session& session);

// '0' normal, '1' hex code programming mode, Esc leaves it as it is.
void programming_mode_dialog(Console& con, EntryState& entry);

// The download dialog of the download layer on the session's image and
// download state. `portnum`: 0 ask the operator, 1 COM1, 2 COM2, 3 keyboard
// connector.
void download_image(Session& session, uint8_t portnum);
