// mkfactory: writes the factory setup file from its description.
// Usage: mkfactory data/factory.txt data/DEFAULT.MAP
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image/factory_gen.h"
#include "image/setup_file.h"

// Reads the whole description into memory, builds all records from it, and only then touches the
// output, so a description that fails to build leaves an existing output file alone; status 2
// means bad usage or unreadable input, 1 a failed build or write.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkfactory DESCRIPTION OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mkfactory: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Static storage keeps the table off the stack and starts it zeroed.
  static uint8_t records[kRecords][kSlotSize];
  std::string error;
  if (!build_factory_image(text.str(), records, error)) {
    std::fprintf(stderr, "mkfactory: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // The result tests true on failure, the reverse of build_factory_image above.
  if (const FileError err = replace_setup_file(argv[2], records)) {
    std::fprintf(stderr, "mkfactory: cannot write %s: %s\n", argv[2], file_error_text(err).c_str());
    return 1;
  }
  return 0;
}
