// The download of the working image into the keyboard: the port dialog and
// the serial download with its enter-setup step and frame sender.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// The port dialog and the chosen download. `portnum`: 0 ask the operator,
// 1 COM1, 2 COM2, 3 keyboard connector. Returns 27 whatever happened; a
// successful serial download ends the program through to_exit (status 0).
int download(Ctx& ctx, uint8_t portnum);

// The serial download of records 0 .. dl_file_size - 1 of `file_buf` on the
// port in use. Returns 0 when the operator cancels; does not return after
// a successful download.
int download_setup(Ctx& ctx, const uint8_t (*file_buf)[kSlotSize], int dl_file_size);

// Sends the frame text `buf`, its check characters and ETX, and waits for
// the reply. 0 accepted; 1 no reply in time; -1 error reply, a key pressed
// during the wait (left unread), or a line failure (its reason shown).
int send_combuf(Ctx& ctx, const char* buf);

// Sends the enter-setup command (0x00 0x00) and waits for the reply;
// results as for send_combuf. A port that went away is opened again first.
int enter_setup(Ctx& ctx, int arg);
