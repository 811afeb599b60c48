// The two-line status window of a transfer, its error prompt and the line
// on the bottom row that names a device's failure; shared by both transports.
#pragma once
#include <string>

#include "platform/console.h"

inline constexpr const char* kInCommunication = "In communication with Keyboard, please wait...";
inline constexpr const char* kInCommunicationAgain =
    "In communication with keyboard, please wait...";

// Rows 23-24 become the window, cleared.
void status_window(Console& con);
// The status window with `text` at column 3 of its first row.
void status_text(Console& con, const char* text);
// The status window naming the record a transfer is at (counted from 1).
void show_record_number(Console& con, int record);
// Reads one key; a function or cursor key is read whole and counts as -1.
int read_choice(Console& con);
// One key, read whole and dropped.
void wait_any_key(Console& con);
// `text` on the bottom row (cut to fit); the window, cursor and colours
// stay as they were.
void bottom_line(Console& con, const std::string& text);
// The reason of a device failure on the bottom row, with a warning beep;
// the error prompt leaves it standing until it is answered.
void show_line_error(Console& con, const std::string& reason);
// Waits for one key and drops it, with the bottom row saying so: `what`
// (the keyboard's silence, or the device's reason) and that a key goes on.
// The bottom row holds `after` again once the key is read.
void wait_key_saying(Console& con, const std::string& what, const std::string& after);
// "communication error," and the retry question: true for '1' (retry),
// false for '0' (cancel).
bool retry_prompt(Console& con);
