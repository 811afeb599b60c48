#include "image/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

DiskCalls system_calls;
DiskCalls* calls = &system_calls;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* dir_or_dot(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

// The directory of `path` without links, ending in '/'; empty when it
// cannot be resolved.
std::string canonical_directory(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(dir_or_dot(directory_of(path)), real) == nullptr) return {};
  std::string out = real;
  if (out.back() != '/') out += '/';
  return out;
}

// Follows the symbolic links of the last part of `name` (the directories on
// the way may be links: a rename in them still lands in the real one).
int follow_links(const std::string& name, std::string& path) {
  path = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    // A link someone else put into a shared sticky directory (/tmp) is not
    // followed, as the kernel's protected_symlinks would have it.
    struct stat dst;
    if (stat(dir_or_dot(directory_of(path)), &dst) == 0 && (dst.st_mode & S_ISVTX) &&
        (dst.st_mode & S_IWOTH) && st.st_uid != geteuid() && st.st_uid != dst.st_uid) {
      return EACCES;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return n < 0 ? errno : ENOENT;
    const std::string to(link, static_cast<size_t>(n));
    path = to[0] == '/' ? to : directory_of(path) + to;
  }
  return ELOOP;
}

bool in_my_groups(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  const int n = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

// Whether a new file in the old one's place can be given everything that
// makes it that file for its users.
bool can_be_renamed_over(const FileTarget& t) {
  const struct stat& st = t.st;
  if (st.st_nlink != 1) return false;  // the other names would keep the old contents
  if (geteuid() != 0 && (st.st_uid != geteuid() || !in_my_groups(st.st_gid))) return false;
  // An access list would not come along with the new file.
  return getxattr(t.path.c_str(), "system.posix_acl_access", nullptr, 0) < 0;
}

int write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        calls->pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool is_temporary_of(const std::string& entry, const std::string& base) {
  const std::string head = "." + base + ".";
  if (entry.size() != head.size() + 12 || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  for (size_t i = head.size(); i < head.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// A writer holds a lock on its temporary file while it lives, so a
// temporary nobody holds was left by a writer that was killed.
void remove_stale_temporaries(const std::string& path) {
  const std::string base = base_of(path);
  DIR* d = opendir(dir_or_dot(directory_of(path)));
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    if (!is_temporary_of(e->d_name, base)) continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// One file on its way: its temporary file, or the file itself when written
// in place.
struct Pending {
  int fd = -1;
  std::string tmp;  // empty: in place
};

void discard(Pending& p) {
  if (p.fd >= 0) close(p.fd);
  if (!p.tmp.empty()) unlink(p.tmp.c_str());
  p = Pending{};
}

int open_temporary(const std::string& path, mode_t mode, Pending& p) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    const std::string tmp = directory_of(path) + "." + base_of(path) + suffix;
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      flock(fd, LOCK_EX | LOCK_NB);
      p.fd = fd;
      p.tmp = tmp;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int open_in_place(const FileTarget& t, const std::vector<uint8_t>& bytes, Pending& p) {
  const int fd = open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  p.fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  // The file must still be the one that was checked.
  if (!S_ISREG(st.st_mode) || st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino) return ESTALE;
  if (bytes.size() > static_cast<size_t>(st.st_size) &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  return 0;
}

// The new contents beside the file (or room for them in it), on disk.
int prepare(FileWrite& w, Pending& p) {
  FileTarget& t = w.target;
  if (!t.in_place) {
    // A private file's new contents are never readable by others on the way.
    if (int err = open_temporary(t.path, t.exists ? 0600 : t.create_mode, p)) return err;
    if (int err = write_all(p.fd, w.bytes)) return err;
    if (t.exists) {
      if (fchown(p.fd, t.st.st_uid, t.st.st_gid) != 0) {
        // Not ours to give: keep the file and write into it.
        const int err = errno;
        discard(p);
        if (faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return err;
        t.in_place = true;
        return open_in_place(t, w.bytes, p);
      }
      if (fchmod(p.fd, t.st.st_mode & 07777) != 0) return errno;
    }
    if (calls->fsync(p.fd) != 0) return errno;
    return 0;
  }
  return open_in_place(t, w.bytes, p);
}

int sync_directory(const std::string& path) {
  const int fd = open(dir_or_dot(directory_of(path)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = calls->fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

int commit(const FileWrite& w, Pending& p) {
  if (!p.tmp.empty()) {
    if (calls->rename(p.tmp.c_str(), w.target.path.c_str()) != 0) return errno;
    p.tmp.clear();
    const int err = sync_directory(w.target.path);
    close(p.fd);
    p.fd = -1;
    return err;
  }
  if (int err = write_all(p.fd, w.bytes)) return err;
  if (ftruncate(p.fd, static_cast<off_t>(w.bytes.size())) != 0) return errno;
  if (calls->fsync(p.fd) != 0) return errno;
  const int err = close(p.fd) == 0 ? 0 : errno;
  p.fd = -1;
  return err;
}

}  // namespace

ssize_t DiskCalls::pwrite(int fd, const void* buf, size_t n, off_t at) {
  return ::pwrite(fd, buf, n, at);
}
int DiskCalls::fsync(int fd) {
  return ::fsync(fd);
}
int DiskCalls::rename(const char* from, const char* to) {
  return ::rename(from, to);
}

void set_disk_calls(DiskCalls* c) {
  calls = c ? c : &system_calls;
}

std::string file_error_text(const FileError& error) {
  switch (error.kind) {
    case FileError::Kind::kNone:
      return "Success";
    case FileError::Kind::kNotRegularFile:
      return "Not a regular file";
    case FileError::Kind::kReadOnly:
      return "read-only";
    case FileError::Kind::kLockedElsewhere:
      return "another program is saving it";
    case FileError::Kind::kSystem:
      break;
  }
  return std::strerror(error.errno_value);
}

FileError read_fd_bounded(int fd, size_t limit, std::vector<uint8_t>& bytes, bool* more) {
  bytes.clear();
  // One byte beyond the limit tells whether there is more.
  const size_t want = limit + 1;
  size_t have = 0;
  while (have < want) {
    bytes.resize(std::min(want, have + 65536));
    const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, -1);
        continue;
      }
      const int err = errno;
      bytes.clear();
      return errno_error(err);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (more) *more = have > limit;
  bytes.resize(std::min(have, limit));
  return {};
}

FileError read_file_bounded(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                            bool* more) {
  bytes.clear();
  // Without blocking: a FIFO must not hold the program inside open().
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  struct stat st;
  FileError err = errno_error(fstat(fd, &st) != 0 ? errno : 0);
  if (!err && !S_ISREG(st.st_mode))
    err = S_ISDIR(st.st_mode) ? errno_error(EISDIR) : kNotRegularFile;
  if (!err) err = read_fd_bounded(fd, limit, bytes, more);
  close(fd);
  return err;
}

namespace {

// The rest of a plan once `t` says what is there: its directory must exist,
// and we must be able to create the file, rename over it or write into it.
FileError plan_replacing(FileTarget& t) {
  const std::string dir = directory_of(t.path);
  struct stat dst;
  if (stat(dir_or_dot(dir), &dst) != 0) return errno_error(errno);
  if (!S_ISDIR(dst.st_mode)) return errno_error(ENOTDIR);
  const bool dir_writable = faccessat(AT_FDCWD, dir_or_dot(dir), W_OK | X_OK, AT_EACCESS) == 0;
  const int dir_err = errno;
  if (!t.exists) return dir_writable ? FileError{} : errno_error(dir_err);
  t.read_only = (t.st.st_mode & S_IWUSR) == 0;
  t.in_place = !dir_writable || !can_be_renamed_over(t);
  if (t.in_place && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
    return errno_error(errno);
  }
  return {};
}

// plan_write of a name the program made: whatever is there is looked at,
// never followed.
FileError plan_own_write(FileTarget& t) {
  t.path = t.named;
  struct stat st;
  if (lstat(t.path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno_error(errno);
  } else if (S_ISDIR(st.st_mode)) {
    return errno_error(EISDIR);
  } else if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    t.replaces_link = true;
  } else if (!S_ISREG(st.st_mode)) {
    return kNotRegularFile;
  } else {
    t.exists = true;
    t.st = st;
  }
  return plan_replacing(t);
}

}  // namespace

FileError plan_write(const std::string& name, FileTarget& t, NameKind kind) {
  t = FileTarget{};
  t.named = name;
  t.kind = kind;
  if (name.empty()) return errno_error(ENOENT);
  if (kind == NameKind::kOwn) return plan_own_write(t);
  if (int err = follow_links(name, t.path)) return errno_error(err);

  // The kernel follows the name too: it may refuse a link (a planted one in a
  // shared directory), and a link into /proc names no file of its own.
  const int probe = open(name.c_str(), O_PATH | O_CLOEXEC);
  if (probe >= 0) {
    struct stat kst;
    const int err = fstat(probe, &kst) != 0 ? errno : 0;
    FileError result = errno_error(err);
    if (err == 0 && !S_ISREG(kst.st_mode)) {
      result = S_ISDIR(kst.st_mode) ? errno_error(EISDIR) : kNotRegularFile;
    } else if (err == 0) {
      if (lstat(t.path.c_str(), &t.st) != 0 || t.st.st_dev != kst.st_dev ||
          t.st.st_ino != kst.st_ino) {
        // The named file is a regular file the links do not spell out.
        char proc[64], real[PATH_MAX];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", probe);
        const ssize_t n = readlink(proc, real, sizeof real - 1);
        result = errno_error(ELOOP);
        if (n > 0 && real[0] == '/') {
          t.path.assign(real, static_cast<size_t>(n));
          if (lstat(t.path.c_str(), &t.st) == 0 && t.st.st_dev == kst.st_dev &&
              t.st.st_ino == kst.st_ino) {
            result = {};
          }
        }
      } else {
        result = {};
      }
      t.exists = !result;
    }
    close(probe);
    if (result) return result;
  } else if (errno != ENOENT) {
    return errno_error(errno);
  }

  return plan_replacing(t);
}

bool same_file(const FileTarget& a, const FileTarget& b) {
  if (a.exists && b.exists) return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
  // A link that will be replaced is a name of its own, whatever it leads to.
  auto name_of = [](const FileTarget& t) {
    return t.replaces_link ? canonical_directory(t.path) + base_of(t.path) : canonical_name(t.path);
  };
  return name_of(a) == name_of(b);
}

std::string canonical_name(const std::string& name) {
  std::string path;
  if (follow_links(name, path) != 0) path = name;
  const std::string dir = canonical_directory(path);
  return dir.empty() ? path : dir + base_of(path);
}

FileError write_files(std::vector<FileWrite>& files, size_t& failed) {
  std::vector<Pending> pending(files.size());
  auto fail = [&](size_t i, int err) {
    for (auto& p : pending) discard(p);
    failed = i;
    return errno_error(err);
  };
  for (const auto& w : files) remove_stale_temporaries(w.target.path);
  for (size_t i = 0; i < files.size(); ++i) {
    if (int err = prepare(files[i], pending[i])) return fail(i, err);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (int err = commit(files[i], pending[i])) return fail(i, err);
  }
  return {};
}

FileError replace_file(const std::string& name, const std::vector<uint8_t>& bytes,
                       ReplaceOptions options) {
  std::vector<FileWrite> files(1);
  files[0].bytes = bytes;
  WriteLock lock;
  if (FileError err = plan_locked_write(name, files[0].target, lock, options.kind)) return err;
  if (files[0].target.read_only && !options.read_only_ok) return kReadOnly;
  size_t failed = 0;
  return write_files(files, failed);
}

WriteLock& WriteLock::operator=(WriteLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void WriteLock::release() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
}

namespace {

// What a lock is taken on for `t`: the file that is there, or its directory.
int open_lock_object(const FileTarget& t) {
  if (t.exists) return open(t.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return open(dir_or_dot(directory_of(t.path)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether two plans of one name describe the same file.
bool same_plan(const FileTarget& a, const FileTarget& b) {
  return a.exists == b.exists && a.replaces_link == b.replaces_link && a.path == b.path &&
         (!a.exists || (a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino));
}

}  // namespace

FileError plan_locked_write(const std::string& name, FileTarget& t, WriteLock& lock,
                            NameKind kind, int wait_ms) {
  lock.release();
  constexpr int kStepMs = 5;
  for (int waited = 0;;) {
    if (FileError err = plan_write(name, t, kind)) return err;
    const int fd = open_lock_object(t);
    if (fd < 0) {
      // Nothing to lock that we may open (a directory we may not read):
      // written as before there were locks.
      return {};
    }
    lock.fd_ = fd;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return {};  // a file system without locks
      if (waited >= wait_ms) {
        lock.release();
        return kLockedElsewhere;
      }
      usleep(kStepMs * 1000);
      waited += kStepMs;
    }
    // The writer before us may have replaced the file or created it: what
    // is locked must still be what is there.
    FileTarget now;
    if (FileError err = plan_write(name, now, kind)) {
      lock.release();
      return err;
    }
    if (same_plan(t, now)) {
      t = now;
      return {};
    }
    lock.release();
  }
}

FileError create_new_file(const std::string& name, const std::vector<uint8_t>& bytes,
                          mode_t mode) {
  Pending p;
  if (int err = open_temporary(name, mode, p)) return errno_error(err);
  int err = write_all(p.fd, bytes);
  if (err == 0 && calls->fsync(p.fd) != 0) err = errno;
  if (err == 0 && link(p.tmp.c_str(), name.c_str()) != 0) {
    err = errno;
    if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
      // No hard links here (a FAT stick): claim the name by creating it.
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      err = fd < 0 ? errno : write_all(fd, bytes);
      if (err == 0 && calls->fsync(fd) != 0) err = errno;
      if (fd >= 0) {
        close(fd);
        if (err != 0) unlink(name.c_str());
      }
    }
  }
  discard(p);
  return errno_error(err == 0 ? sync_directory(name) : err);
}

std::string escaped_name(std::string_view name) {
  std::string out;
  auto escape = [&](unsigned char b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
  };
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) {
      escape(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence stays, unless it is a C1 control.
    const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    bool whole = len > 0 && b <= 0xF4 && i + len <= name.size();
    for (size_t k = 1; whole && k < len; ++k) {
      whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    }
    if (whole && len == 2 && b == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      whole = false;  // U+0080..U+009F
    }
    if (!whole) {
      escape(b);
      ++i;
      continue;
    }
    out.append(name.substr(i, len));
    i += len;
  }
  return out;
}
