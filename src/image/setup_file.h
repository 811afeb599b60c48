// Setup files: the 658 records back to back, each its length byte and data
// bytes. The bounded load into the images and the save that writes a backup
// first, both through the one reader and writer of image/file_io.h. No screen
// code: the open and save dialogs live in the shell.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "image/file_io.h"
#include "image/setup_image.h"

inline constexpr const char* kDefaultSetupName = "DEFAULT.MAP";

// The most a setup file can hold that matters: 658 records of a length byte
// and at most 26 data bytes. Nothing after it is read.
inline constexpr size_t kSetupFileLimit = static_cast<size_t>(kRecords) * kSlotSize;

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

// The setup file format of `records`, followed by `after` (the bytes a
// file held after record 657: every writer keeps them).
std::vector<uint8_t> setup_file_bytes(const uint8_t (*records)[kSlotSize],
                                      const std::vector<uint8_t>& after = {});

// The bytes of setup file contents `file` after record 657 (none when the
// records do not parse).
std::vector<uint8_t> bytes_after_records(const std::vector<uint8_t>& file);

// Reads `bytes` into the saved image and, when they hold all 658 records,
// copies them into the working image. Any other result leaves the working
// image as it was.
SetupParse load_setup_bytes(const std::vector<uint8_t>& bytes, SetupImage& image);

// load_setup_bytes of what the stream open on `file` holds from its start
// (at most kSetupFileLimit bytes).
SetupParse load_setup_file(std::FILE* file, SetupImage& image);

// Reads setup file `name` (at most kSetupFileLimit bytes, a regular file
// only). "DEFAULT.MAP" missing from the current directory is read from
// `factory_path`, the installed factory copy (empty: there is none).
// `read_from`, when given, is set to the canonical_name of the file read.
FileError read_setup_file(const std::string& name, const std::string& factory_path,
                          std::vector<uint8_t>& bytes, std::string* read_from = nullptr);

// read_setup_file as a stream positioned at the start, or nullptr.
std::FILE* open_setup_file(const char* name, const std::string& factory_path);

// The backup name of a file name: a name with one '.' has everything from it
// replaced by ".bak", a name with several its last extension only, a name
// without one gets ".bak" appended. Directories in the name are kept.
std::string backup_name(const std::string& name);

// The backup's name when backup_name gives the setup file itself.
std::string own_backup_name(const std::string& name);

// What the program last read from or wrote to a setup file: the file
// (canonical_name) and its bytes. Empty: nothing yet.
struct DiskCopy {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Why a save wrote nothing, and the file it concerns; no error: saved.
struct SaveResult {
  FileError error;
  std::string failed_path;
  bool saved() const { return !error; }
};

// A save checked and ready to write. It holds the setup file's WriteLock
// from the check until the plan is dropped (release it before asking the
// operator anything).
struct SavePlan {
  FileTarget setup;
  FileTarget backup;
  WriteLock lock;
  // The setup file is not what `last` says this program read or wrote
  // there: another program changed it. `on_disk` is what it holds now.
  bool changed_elsewhere = false;
  std::vector<uint8_t> on_disk;
};

// Checks, writing nothing, that `name` and its backup can be written, and
// compares the file with `last`, under the file's lock. A setup file whose
// mode lets its owner not write it is kReadOnly unless `read_only_ok`.
// Nothing written when it fails.
SaveResult plan_setup_save(const std::string& name, const DiskCopy& last, SavePlan& plan,
                           bool read_only_ok = false);

// Writes the saved image as the backup (or, when the file was changed
// elsewhere, what it holds now), then the working image as the setup file;
// both followed by the bytes after record 657 of what `last` holds.
// Only once both are on disk does the saved image take the working one, the
// modified mark go and `last` name what was written; a failure leaves the
// images, the mark, `last` and both files as they were.
SaveResult save_setup_file(SetupImage& image, const SavePlan& plan, DiskCopy& last);

// plan_setup_save and save_setup_file, without comparing with a last read.
SaveResult save_setup_file(SetupImage& image, const std::string& name);

// The most of a file that is there which replace_setup_file_keeping_backup
// keeps as its backup; a larger one is not replaced (EFBIG).
inline constexpr size_t kBackupLimit = 64u << 20;

// Writes `bytes`, a setup file made elsewhere (the tool's import), as
// setup file `name` the way a save writes it: under the file's lock, after
// the same checks, what the file holds now (if it is there) first as its
// backup, whole; a new file gets none. Nothing written when it fails.
SaveResult replace_setup_file_keeping_backup(const std::string& name,
                                             const std::vector<uint8_t>& bytes,
                                             bool read_only_ok = false);

// replace_file of the setup file format of `records`.
FileError replace_setup_file(const std::string& path, const uint8_t (*records)[kSlotSize]);
