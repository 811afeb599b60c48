// Reading and replacing files so that they stay what they were. Every file
// the programs read or write goes through here.
//
// The reader takes a bounded number of bytes, opens without blocking and
// reads only regular files. The writer follows symbolic links, keeps mode,
// owner and group, and replaces a file by renaming new contents over it only
// where the new file is the same file to everyone who uses it (one link, a
// directory we may write, an owner and group we may give it); otherwise it
// writes into the existing file, after everything written before it is on
// disk.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why reading or writing a file failed. A default FileError is no failure.
struct FileError {
  enum class Kind : uint8_t {
    kNone,
    kSystem,          // errno_value says why
    kNotRegularFile,  // a device, FIFO or socket, where a file is read or written
  };
  Kind kind = Kind::kNone;
  int errno_value = 0;

  explicit operator bool() const { return kind != Kind::kNone; }
  bool operator==(const FileError&) const = default;
};

// The failure that errno value `e` names; no failure for 0.
constexpr FileError errno_error(int e) {
  return e == 0 ? FileError{} : FileError{FileError::Kind::kSystem, e};
}
inline constexpr FileError kNotRegularFile{FileError::Kind::kNotRegularFile};

// The reason for a failure: strerror, or the text of a failure errno has no
// number for.
std::string file_error_text(const FileError& error);

// Reads at most `limit` bytes of `path` into `bytes`. Only a regular file is
// read: a directory is EISDIR, anything else kNotRegularFile. `more`, when
// given, tells whether the file goes on after the limit.
FileError read_file_bounded(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                            bool* more = nullptr);

// The same from an open descriptor (standard input), whatever it is.
FileError read_fd_bounded(int fd, size_t limit, std::vector<uint8_t>& bytes, bool* more = nullptr);

// Where a file name leads and how it will be written.
struct FileTarget {
  std::string named;  // as the caller named it
  std::string path;   // symbolic links followed: the file that is written
  bool exists = false;
  bool in_place = false;  // written into the existing file
  struct stat st {};      // of the existing file
};

// Follows `name` and checks, writing nothing, that it can be written: its
// directory exists, it is a regular file or missing, and we may write it
// (or its directory, where it is created or renamed over).
FileError plan_write(const std::string& name, FileTarget& target);

// Whether two planned targets are one file (one name, or one inode).
bool same_file(const FileTarget& a, const FileTarget& b);

// The file `name` leads to as one string however it was named: the links of
// its last part followed, its directory without links, and its name there.
std::string canonical_name(const std::string& name);

struct FileWrite {
  FileTarget target;
  std::vector<uint8_t> bytes;
};

// Writes every file of `files`. First all new contents are written beside
// their files and synced (a file written in place has its space reserved
// instead); only then does each replace its old file, in order, with its
// directory synced after the rename, and a file written in place is written
// only once every file before it is on disk. A failure before the replacing
// (a full disk, say) leaves every old file as it was. Temporary files that a
// killed writer left beside a file are removed. On a failure, the index of
// its file is in `failed`.
FileError write_files(std::vector<FileWrite>& files, size_t& failed);

// plan_write and write_files for one file.
FileError replace_file(const std::string& name, const std::vector<uint8_t>& bytes);

// The calls through which the writer changes the disk, so that a test can
// watch them or make one fail.
class DiskCalls {
 public:
  virtual ~DiskCalls() = default;
  virtual ssize_t pwrite(int fd, const void* buf, size_t n, off_t at);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
};

// Makes the writer use `calls` (nullptr: the system's).
void set_disk_calls(DiskCalls* calls);
