// The paper the system prints on, found as Debian's tools find it.
#pragma once
#include <string>
#include <string_view>

#include "tool/legends_layout.h"

namespace tool {

// The default media of a queue in what `lpoptions -l` says ("PageSize/Media
// Size: Letter *A4 ..." or "media/...: *iso_a4_210x297mm ..."); nullptr when
// it names none, or another paper than A4 and Letter.
const Paper* paper_of_queue_options(std::string_view lpoptions_output);

// A paper name as libpaper writes it ("a4", "letter", "A4", "na_letter").
const Paper* paper_of_name(std::string_view name);

// The first name in a libpaper file (/etc/papersize; # starts a comment).
const Paper* paper_of_papersize_file(std::string_view text);

// The paper of a locale name ("en_US.UTF-8", "fr_CA"): Letter in the
// countries that use it, else A4; nullptr for C and POSIX.
const Paper* paper_of_locale_name(std::string_view locale);

// The system's paper for `destination` (empty: lp's default): the queue's
// default media, else libpaper's (paperconf, else PAPERSIZE, the file
// PAPERCONF or /etc/papersize), else the locale's LC_PAPER, else A4. `source` says which.
const Paper* system_paper(const std::string& destination, std::string* source = nullptr);

}  // namespace tool
