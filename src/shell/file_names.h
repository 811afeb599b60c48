// Setup file names between the screen and the disk. The screens show and
// the name fields take PC bytes; the file system's names are UTF-8.
#pragma once
#include <string>
#include <string_view>

// The longest name a screen shows: what the name field holds.
inline constexpr size_t kShownNameMax = 15;

// The file system name of a name typed in a field (PC bytes).
std::string name_on_disk(std::string_view typed);

// A file system name in PC bytes; a character the PC set cannot show (or a
// byte that is no UTF-8) becomes '?'.
std::string name_in_code_page(std::string_view path);

// name_in_code_page shortened to kShownNameMax characters, keeping its end.
std::string shown_name(std::string_view path);

// Whether the name field can hold `path` and give it back unchanged.
bool name_fits_field(std::string_view path);
