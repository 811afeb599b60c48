// Setup files: the 658 records back to back, each its length byte and data
// bytes. Reading into the images, the open dialog, and saving with a backup.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/ctx.h"

inline constexpr const char* kDefaultSetupName = "DEFAULT.MAP";

// Reads the setup file open on `file1` into the saved image, then copies it
// into the working image. A file that ends early or holds a record longer
// than a slot shows the contents error and ends the run with status 1.
void init_file_buf(Ctx& ctx, std::FILE* file1);

// Opens a setup file for reading. "DEFAULT.MAP" that is not in the current
// directory is read from the installed factory copy.
std::FILE* open_setup_file(const Ctx& ctx, const char* name);

// The backup name: the file name's extension (from its first '.') replaced
// by ".bak", or ".bak" appended. Directories in the name are kept as they are.
std::string backup_name(const std::string& name);

// The open dialog of the main menu.
void open_setup(Ctx& ctx);

// q = 1 shows the save box, q = 0 saves under filename1. 27: nothing was
// saved (cancelled, or a file could not be written: then the images, the
// modified mark and both files are as they were); 1: saved.
int save_setup(Ctx& ctx, int q);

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

// Writes `bytes` to `path`, replacing it only once the whole new file is on
// disk (a new file in the same directory, synced, then renamed over the old
// one). Returns 0, or the errno of the failure.
int write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);

// write_file_atomic of the setup file format of `records`.
int write_setup_file_atomic(const std::string& path, const uint8_t (*records)[kSlotSize]);
