/*
 * Joins each path directly to program_directory(), which must end in '/'; the first readable file
 * wins.
 */
#include "shell/factory.h"

#include <unistd.h>

#include "platform/speaker.h"

std::string find_factory_file() {
  std::string dir = program_directory();
  for (const char* rel : {"../share/setup161/DEFAULT.MAP", "data/DEFAULT.MAP"}) {
    std::string p = dir + rel;
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  return {};
}
