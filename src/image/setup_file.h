// Setup files: the 658 records back to back, each its length byte and data
// bytes. The bounded load into the images, the save that writes a backup
// first, and the atomic write beneath both. No screen code: the open and
// save dialogs live in the shell.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "image/setup_image.h"

inline constexpr const char* kDefaultSetupName = "DEFAULT.MAP";

// How reading the setup file format ended.
enum class SetupParse {
  kOk,
  kEndsAtLength,  // the file ends where record `record`'s length byte belongs
  kEndsInData,    // the file ends inside record `record`
  kTooLong,       // record `record` is longer than a slot
};

// Reads the records of the setup file format from `bytes` into `records`
// (slot bytes 0..L of each; records before a failure stay as read). On
// success `consumed` is the number of bytes the records took; bytes after
// record 657 are not part of the image.
SetupParse parse_setup_records(const std::vector<uint8_t>& bytes, uint8_t (*records)[kSlotSize],
                               int& record, size_t& consumed);

// The setup file format of `records`.
std::vector<uint8_t> setup_file_bytes(const uint8_t (*records)[kSlotSize]);

// Reads the setup file open on `file` (from its start) into the saved
// image and, when it holds all 658 records, copies them into the working
// image. Any other result leaves the working image as it was.
SetupParse load_setup_file(std::FILE* file, SetupImage& image);

// Opens a setup file for reading. "DEFAULT.MAP" that is not in the current
// directory is read from `factory_path`, the installed factory copy (empty:
// there is none).
std::FILE* open_setup_file(const char* name, const std::string& factory_path);

// The backup name: the file name's extension (from its first '.') replaced
// by ".bak", or ".bak" appended. Directories in the name are kept as they are.
std::string backup_name(const std::string& name);

// Why a save wrote nothing: the errno of the failed write and the file it
// was writing. error 0: saved.
struct SaveResult {
  int error = 0;
  std::string failed_path;
  bool saved() const { return error == 0; }
};

// Writes the saved image under backup_name(name), then the working image
// under `name`. Only once both are on disk does the saved image take the
// working one and the modified mark go; a failure leaves the images, the
// mark and both files as they were.
SaveResult save_setup_file(SetupImage& image, const std::string& name);

// Writes `bytes` to `path`, replacing it only once the whole new file is on
// disk (a new file in the same directory, synced, then renamed over the old
// one). Returns 0, or the errno of the failure.
int write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);

// write_file_atomic of the setup file format of `records`.
int write_setup_file_atomic(const std::string& path, const uint8_t (*records)[kSlotSize]);
