// Reading and replacing files so that they stay what they were. Every file
// the programs read or write goes through here.
//
// The reader takes a bounded number of bytes, opens without blocking and
// reads only regular files. The writer follows symbolic links of a name the
// operator gave, keeps mode, owner and group, and replaces a file by renaming
// new contents over it only where the new file is the same file to everyone
// who uses it (one link, a directory we may write, an owner and group we may
// give it); otherwise it writes into the existing file, after everything
// written before it is on disk. Names the programs make themselves (a backup,
// a recovery file, the report) are never written through a link: a link
// there is replaced by a new file. One writer at a time replaces a file
// (WriteLock).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why reading or writing a file failed. A default FileError is no failure.
struct FileError {
  enum class Kind : uint8_t {
    kNone,
    kSystem,           // errno_value says why
    kNotRegularFile,   // a device, FIFO or socket, where a file is read or written
    kReadOnly,         // its mode lets its owner not write it
    kLockedElsewhere,  // another program's save of it did not end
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
inline constexpr FileError kReadOnly{FileError::Kind::kReadOnly};
inline constexpr FileError kLockedElsewhere{FileError::Kind::kLockedElsewhere};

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

// How a name is written.
enum class NameKind {
  kNamed,  // the operator named it: its links are followed (a shared setup)
  kOwn,    // the program made it: a link there is replaced, never followed
};

// Where a file name leads and how it will be written.
struct FileTarget {
  std::string named;  // as the caller named it
  std::string path;   // symbolic links followed (kNamed): the name that is written
  NameKind kind = NameKind::kNamed;
  bool exists = false;     // a regular file is there (for kOwn: one not replaced)
  bool in_place = false;   // written into the existing file
  bool read_only = false;  // it exists and its mode lets its owner not write it
  // kOwn: a link is there (symbolic, or a file with other hard links): it
  // is replaced by a new file, whatever it leads to.
  bool replaces_link = false;
  mode_t create_mode = 0666;  // of a new file (before the umask)
  struct stat st {};          // of the existing file
};

// Checks, writing nothing, that `name` can be written: its directory
// exists, it is a regular file or missing (kOwn: or a link), and we may
// write it (or its directory, where it is created or renamed over). The
// mode is not looked at beyond permission: read_only tells.
FileError plan_write(const std::string& name, FileTarget& target, NameKind kind = NameKind::kNamed);

// The lock under which one writer at a time, in any program, checks and
// replaces a file: an advisory lock on the file itself, or, while there is
// no file, on its directory. Released when destroyed.
class WriteLock {
 public:
  WriteLock() = default;
  ~WriteLock() { release(); }
  WriteLock(WriteLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  WriteLock& operator=(WriteLock&& o) noexcept;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  friend FileError plan_locked_write(const std::string&, FileTarget&, WriteLock&, NameKind, int);
  int fd_ = -1;
};

// How long a writer waits for another program's save of the same file.
inline constexpr int kWriteLockWaitMs = 10000;

// plan_write under the file's WriteLock, which `lock` then holds: the plan
// is made again once the lock is held, so it describes the file as the
// last writer left it. A file system without locks is written without.
// kLockedElsewhere when the lock did not come within `wait_ms`.
FileError plan_locked_write(const std::string& name, FileTarget& target, WriteLock& lock,
                            NameKind kind = NameKind::kNamed, int wait_ms = kWriteLockWaitMs);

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

// How replace_file treats the file that is there.
struct ReplaceOptions {
  NameKind kind = NameKind::kNamed;
  bool read_only_ok = false;  // false: a read_only file is kReadOnly
};

// plan_locked_write and write_files for one file.
FileError replace_file(const std::string& name, const std::vector<uint8_t>& bytes,
                       ReplaceOptions options = {});

// Writes `bytes` as the new file `name`, which must be free: anything there
// (a file, a link, even a dangling one) is EEXIST and stays untouched. The
// file appears whole: written and synced beside it, then linked into place.
FileError create_new_file(const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode = 0666);

// `name` for a message: control characters (C0, DEL, C1) and bytes that are
// no UTF-8 as \xNN, so a file name cannot drive the terminal.
std::string escaped_name(std::string_view name);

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
