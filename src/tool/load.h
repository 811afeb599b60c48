// Reading setup files without a screen: the records into an image, and the
// reason when a file cannot be read, for messages on standard error.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/setup_image.h"

namespace tool {

struct SetupFile {
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  // Bytes after record 657 (within the bytes read): the program ignores
  // them, the text form keeps them.
  std::vector<uint8_t> trailing;
  // The file goes on after the kSetupFileLimit bytes read: the rest is no
  // part of the image, the text form or a file written from it.
  bool cut = false;
};

// Reads the setup file format from `bytes` into the working image (and the
// saved image). On failure returns false with the reason in `error`: a file
// that ends early, or a record longer than a slot.
bool parse_setup_bytes(const std::vector<uint8_t>& bytes, SetupFile& out, std::string& error);

// The setup file format of the working image, followed by `trailing`.
std::vector<uint8_t> setup_bytes(const SetupImage& img, const std::vector<uint8_t>& trailing = {});

// The most the text and JSON forms are read of: far more than the form of a
// full image takes.
inline constexpr size_t kFormLimit = 4u << 20;

// Reads at most `limit` bytes of `path` ("-" is standard input); a named
// file must be a regular file. A longer input is an error. False with the
// reason.
bool read_input(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                std::string& error);

enum class Load { kLoaded, kUnreadable, kDamaged };

// Loads setup file `path` ("-": standard input) through the editor's reader:
// at most the 658 records' worth of bytes, a regular file only, and
// "DEFAULT.MAP" missing from the current directory read from the installed
// factory copy. On failure `error` is "PATH: reason" (the name with control
// characters escaped): the file could not be read, or its contents are not
// a setup file (it ends early, a record is longer than a slot).
Load load_setup_file(const std::string& path, SetupFile& out, std::string& error);

// The warning for a file whose end was not read (SetupFile::cut).
std::string cut_warning(const std::string& path);

}  // namespace tool
