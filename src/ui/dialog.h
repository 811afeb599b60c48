// Conventions every dialog shares: the warning beep, the message lines on
// rows 24 and 25, and the screen attributes by role.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace attr {
inline constexpr uint8_t kScreen = 0x1E;    // yellow on blue: screens, menus, pictures
inline constexpr uint8_t kBox = 0x70;       // black on light grey: boxes, message lines
inline constexpr uint8_t kCurrent = 0x6E;   // yellow on brown: a field's current value
inline constexpr uint8_t kContents = 0x1F;  // bright white on blue: contents lines
inline constexpr uint8_t kMode = 0x1C;      // light red on blue: entry mode indicator
}  // namespace attr

// How a dialog was left: its choice taken (and stored), or cancelled.
enum class Choice { kDone, kCancelled };

// 515 Hz for 180 ms; the wait goes through the console's clock.
void warn_beep(Console& con);

// Makes the whole screen the window, clears `row` to its end in `a` and
// writes `text` from column 1.
void message_line(Console& con, int row, std::string_view text, uint8_t a = attr::kBox);

// `text` shortened to `width` columns where it must be: the first device or
// file path in it (a word starting with '/') loses its beginning, marked
// "...", so that the reason and the advice after it stay whole; only when
// that is not enough is the end cut. Text that fits comes back as it is.
std::string fit_message(std::string_view text, size_t width = Console::kCols - 1);

// Makes the whole screen the window.
void full_window(Console& con);

// Reads one key. A function or cursor key is read whole and comes back as
// kExtendedKey | its scan code, so that its scan code (F7's is 'A') is never
// taken for a character.
int read_key(Console& con);
// Waits for any key; a function key counts as one.
void wait_key(Console& con);
// Reads keys until one of `choices`, beeping at the others.
int read_choice(Console& con, std::string_view choices);
