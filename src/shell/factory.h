// Where the installed factory copy of "DEFAULT.MAP" is.
#pragma once
#include <string>

// <bin>/../share/setup161/DEFAULT.MAP when installed, else the build tree's
// <bin>/data/DEFAULT.MAP; empty when neither exists.
std::string find_factory_file();
