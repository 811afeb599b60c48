/*
 * Exercises the bounded reader and the file writer against a real file system: what a replaced
 * file keeps, how links and odd files are treated, how writers exclude each other, and in what
 * order the disk is changed. The tests work in a ScratchDir under relative names, so entries() and
 * the planned paths speak of that directory. Recorder and HeldRename put themselves in front of
 * the disk calls through set_disk_calls, one hook shared by all threads, so only one of them may
 * live at a time. Cases that depend on permissions run through as_ordinary_user, whose callback
 * returns 0 or the number of the step that failed.
 */
#include "image/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_run.h"
#include "support/test_support.h"

namespace {

// The two differ in length as well as in content, so a write that stops early or leaves the old
// size shows up in a comparison.
const std::vector<uint8_t> kOld = {1, 2, 3};
const std::vector<uint8_t> kNew = {4, 5, 6, 7};

// Uses lstat, so a symbolic link is described itself and not what it leads to; the S_ISLNK checks
// below rest on this. If the call fails, the test is marked failed and an all-zero stat comes
// back.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The names in the current directory besides `keep`.
std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives no fixed order. The sort is by byte value, so dot names come first
  // and "X.MAP" stands before "X.bak".
  std::sort(names.begin(), names.end());
  return names;
}

// The writer hands pwrite and fsync a bare descriptor; the link under /proc/self/fd gives its path
// back, for a directory too. readlink adds no terminating zero, so the string is built from the
// returned length.
std::string fd_path(int fd) {
  char proc[64], real[PATH_MAX];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(proc, real, sizeof real - 1);
  return n > 0 ? std::string(real, static_cast<size_t>(n)) : "?";
}

// Records what the writer does to the disk (the file each call is on) and
// fails the call given by `fail_on` with `fail_errno`.
class Recorder : public DiskCalls {
 public:
  // The hook is put back to the system's calls on destruction, not to an earlier DiskCalls. A copy
  // would remove the hook while the first object still lives, hence no copying.
  Recorder() { set_disk_calls(this); }
  ~Recorder() override { set_disk_calls(nullptr); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // One entry per call, as "verb name" without the directory. A call that is made to fail is
  // logged too.
  std::vector<std::string> log;
  std::string fail_on;  // e.g. "write B.tmp": the first call whose entry starts so
  int fail_errno = ENOSPC;

  ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
    if (failing("write " + base(fd_path(fd)))) return -1;
    return DiskCalls::pwrite(fd, buf, n, at);
  }
  int fsync(int fd) override {
    if (failing("fsync " + base(fd_path(fd)))) return -1;
    return DiskCalls::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (failing("rename " + base(to))) return -1;
    return DiskCalls::rename(from, to);
  }

 private:
  static std::string base(const std::string& p) { return p.substr(p.rfind('/') + 1); }
  bool failing(const std::string& entry) {
    // A temporary file is logged as NAME.tmp.
    std::string e = entry;
    // The name begins after the first space. The 13 characters cut off are a dot, eight digits and
    // ".tmp": "write .X.MAP.0123abcd.tmp" has 25 characters with the space at 5, so 25 - 5 - 2 -
    // 13 = 5 characters are kept and the entry becomes "write X.MAP.tmp". A name without the
    // leading dot stays as it is, which tells a write in place from one to a temporary.
    if (size_t dot = e.find(' '); e.size() > dot + 1 && e[dot + 1] == '.' && e.ends_with(".tmp")) {
      e = e.substr(0, dot + 1) + e.substr(dot + 2, e.size() - dot - 2 - 13) + ".tmp";
    }
    log.push_back(e);
    // A prefix match: "write X.bak" would also hit "write X.bak.tmp", so a test gives the full
    // entry where the two differ.
    if (fail_on.empty() || e.rfind(fail_on, 0) != 0) return false;
    // Cleared so that one call fails and whatever the writer does afterwards reaches the disk.
    fail_on.clear();
    errno = fail_errno;
    return true;
  }
};

TEST(FileRead, OnlyRegularFilesAndOnlyUpToTheLimit) {
  ScratchDir dir;
  write_file("SMALL", kOld);
  // A sparse file: 300 MB that take no disk.
  const int big = open("BIG", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(big, 0);
  ASSERT_EQ(ftruncate(big, 300 << 20), 0);
  close(big);
  std::filesystem::create_directory("DIR");
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  const struct {
    const char* path;
    FileError error;
    size_t size;
    bool more;
  } cases[] = {
      {"SMALL", {}, 3, false},
      {"BIG", {}, 100, true},
      {"DIR", errno_error(EISDIR), 0, false},
      {"FIFO", kNotRegularFile, 0, false},  // and no wait for a writer
      {"/dev/zero", kNotRegularFile, 0, false},
      {"NONE", errno_error(ENOENT), 0, false},
  };
  for (const auto& c : cases) {
    // Starts with a stale byte, so the sizes of 0 below prove that a failed read leaves nothing
    // old in the buffer.
    std::vector<uint8_t> bytes = {9};
    // Starts as the opposite of the expected value, so the check fails if the reader does not set
    // it.
    bool more = !c.more;
    EXPECT_EQ(read_file_bounded(c.path, 100, bytes, &more), c.error) << c.path;
    EXPECT_EQ(bytes.size(), c.size) << c.path;
    if (!c.error) {
      EXPECT_EQ(more, c.more) << c.path;
    }
  }
  EXPECT_EQ(file_error_text(kNotRegularFile), "Not a regular file");
  EXPECT_EQ(file_error_text(errno_error(EISDIR)), "Is a directory");
}

// What a file is: kept by a write.
struct Identity {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  nlink_t links;
};

// The mode is kept whole, file type bits included, so a comparison also notices a file that became
// something else.
Identity identity_of(const std::string& path) {
  const struct stat st = stat_of(path);
  return {st.st_mode, st.st_uid, st.st_gid, st.st_nlink};
}

// A group the test may give a file: any group for root, else one of ours.
gid_t other_group() {
  // Root may give a file any group number, whether or not a group of that number exists.
  if (geteuid() == 0) return 4242;
  gid_t groups[NGROUPS_MAX];
  const int n = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] != getegid()) return groups[i];
  }
  // Without a second group, or when getgroups fails and the loop does not run, the chown changes
  // nothing and the case checks only that our own group is kept.
  return getegid();
}

TEST(FileWrite, KeepsWhatTheFileIs) {
  const struct {
    const char* name;
    mode_t mode;
    bool group;
    bool hard_link;
  } cases[] = {
      {"private", 0600, false, false},
      {"group-writable", 0664, true, false},
      {"hard link", 0644, false, true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file("F.MAP", kOld);
    ASSERT_EQ(chmod("F.MAP", c.mode), 0);
    if (c.group) {
      // An owner of -1 leaves the owner alone, which lets an ordinary user make this call for a
      // group of their own.
      ASSERT_EQ(chown("F.MAP", static_cast<uid_t>(-1), other_group()), 0);
    }
    if (c.hard_link) {
      ASSERT_EQ(link("F.MAP", "OTHER.MAP"), 0);
    }
    // Taken after chmod, chown and link, so it holds the state the write has to keep.
    const Identity before = identity_of("F.MAP");
    const ino_t ino = stat_of("F.MAP").st_ino;
    ASSERT_EQ(replace_file("F.MAP", kNew), FileError{}) << c.name;
    const Identity after = identity_of("F.MAP");
    EXPECT_EQ(read_file("F.MAP"), kNew) << c.name;
    EXPECT_EQ(after.mode, before.mode) << c.name;
    EXPECT_EQ(after.uid, before.uid) << c.name;
    EXPECT_EQ(after.gid, before.gid) << c.name;
    EXPECT_EQ(after.links, before.links) << c.name;
    // A rename would give F.MAP a new inode and leave OTHER.MAP with the old contents. The same
    // inode and kNew under both names show that the existing file was written into. The other
    // cases may change the inode, so it is not compared there.
    if (c.hard_link) {
      EXPECT_EQ(stat_of("F.MAP").st_ino, ino);
      EXPECT_EQ(read_file("OTHER.MAP"), kNew);
    }
  }
}

TEST(FileWrite, NewFileGetsTheUsualMode) {
  ScratchDir dir;
  // The umask belongs to the whole process, so it is put back right after the write. With it, the
  // create mode 0666 gives 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  ASSERT_EQ(replace_file("N.MAP", kNew), FileError{});
  umask(mask);
  EXPECT_EQ(stat_of("N.MAP").st_mode & 07777, 0644u);
  EXPECT_EQ(entries(), std::vector<std::string>{"N.MAP"});
}

TEST(FileWrite, FollowsSymbolicLinks) {
  const struct {
    const char* name;
    const char* link;
    const char* target;  // what the link leads to
    bool target_exists;
  } cases[] = {
      {"link", "L.MAP", "shared/SHOP.MAP", true},
      {"link to a link", "L.MAP", "shared/SHOP.MAP", true},
      {"dangling link", "L.MAP", "shared/NEW.MAP", false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory("shared");
    if (c.target_exists) write_file(c.target, kOld);
    if (std::string(c.name) == "link to a link") {
      // A relative link is resolved from the directory it lies in: "SHOP.MAP" inside shared means
      // shared/SHOP.MAP. Resolving it from the current directory would give "SHOP.MAP", which the
      // check of t.path would catch.
      ASSERT_EQ(symlink("SHOP.MAP", "shared/MID.MAP"), 0);
      ASSERT_EQ(symlink("shared/MID.MAP", c.link), 0);
    } else {
      ASSERT_EQ(symlink(c.target, c.link), 0);
    }
    FileTarget t;
    ASSERT_EQ(plan_write(c.link, t), FileError{}) << c.name;
    EXPECT_EQ(t.path, c.target) << c.name;
    ASSERT_EQ(replace_file(c.link, kNew), FileError{}) << c.name;
    // Had the writer renamed over the name it was given, the link would now be a regular file and
    // the shared one would be unchanged or, for the dangling link, still missing.
    EXPECT_TRUE(S_ISLNK(stat_of(c.link).st_mode)) << c.name;
    EXPECT_EQ(read_file(c.target), kNew) << c.name;
  }
}

TEST(FileWrite, ALinkPlantedInASharedStickyDirectoryIsNotFollowed) {
  ScratchDir dir;
  std::filesystem::create_directory("tmp");
  // World-writable with the sticky bit, as /tmp usually is: anyone may put a link there, so who
  // owns the link decides whether it is followed.
  ASSERT_EQ(chmod("tmp", 01777), 0);
  write_file("victim", kOld);
  ASSERT_EQ(symlink("../victim", "tmp/MINE.PRT"), 0);
  EXPECT_EQ(replace_file("tmp/MINE.PRT", kNew), FileError{});  // our own link is followed
  EXPECT_EQ(read_file("victim"), kNew);
  if (geteuid() != 0) GTEST_SKIP() << "needs a link of another user";
  ASSERT_EQ(symlink("../victim", "tmp/SETUP.PRT"), 0);
  // lchown changes the link itself; chown would follow it and give away victim.
  ASSERT_EQ(lchown("tmp/SETUP.PRT", kOrdinaryUser, kOrdinaryUser), 0);
  // Writes kOld, while victim holds kNew by now, so following the link would be seen in the next
  // check.
  EXPECT_EQ(replace_file("tmp/SETUP.PRT", kOld), errno_error(EACCES));
  EXPECT_EQ(read_file("victim"), kNew);
  EXPECT_TRUE(S_ISLNK(stat_of("tmp/SETUP.PRT").st_mode));
}

TEST(FileWrite, RefusesWhatIsNoRegularFileBeforeWritingAnything) {
  ScratchDir dir;
  std::filesystem::create_directory("DIR.MAP");
  ASSERT_EQ(mkfifo("FIFO.MAP", 0644), 0);
  // A device node of our own as root; else a link to one we cannot harm.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod("DEV.MAP", S_IFCHR | 0666, makedev(1, 3)), 0);
  } else {
    ASSERT_EQ(symlink("/dev/null", "DEV.MAP"), 0);
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The text behind this link names no file on disk, though opening it reaches the pipe. A writer
  // that went by the text alone would take it for a missing file to create.
  ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(pipe_fds[1])).c_str(), "PIPE.MAP"), 0);
  const std::vector<std::string> before = entries();
  const struct {
    const char* name;
    FileError error;
  } cases[] = {
      {"DIR.MAP", errno_error(EISDIR)},
      {"FIFO.MAP", kNotRegularFile},
      {"DEV.MAP", kNotRegularFile},
      {"PIPE.MAP", kNotRegularFile},
  };
  for (const auto& c : cases) {
    // The type of the name itself is compared, so for the links this checks that they are still
    // links.
    const mode_t type = stat_of(c.name).st_mode & S_IFMT;
    EXPECT_EQ(replace_file(c.name, kNew), c.error) << c.name;
    EXPECT_EQ(stat_of(c.name).st_mode & S_IFMT, type) << c.name;
  }
  EXPECT_EQ(entries(), before);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A name the program makes (a backup, the report) is replaced as a name:
// whatever link is there goes, what it led to stays; a directory or device
// there is refused as for any name.
TEST(FileWrite, AnOwnNameReplacesALinkAndNeverWritesThroughIt) {
  ScratchDir dir;
  write_file("precious.txt", kOld);
  std::filesystem::create_directory("somedir");
  ASSERT_EQ(symlink("precious.txt", "SYM.bak"), 0);
  // A second name for the same inode: writing in place here would change precious.txt as well.
  ASSERT_EQ(link("precious.txt", "HARD.bak"), 0);
  ASSERT_EQ(symlink("nowhere/at/all", "DANGLING.bak"), 0);
  ASSERT_EQ(symlink("somedir", "TODIR.bak"), 0);
  for (const char* name : {"SYM.bak", "HARD.bak", "DANGLING.bak", "TODIR.bak"}) {
    EXPECT_EQ(replace_file(name, kNew, {NameKind::kOwn}), FileError{}) << name;
    const struct stat st = stat_of(name);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_nlink, 1u) << name;
    EXPECT_EQ(read_file(name), kNew) << name;
  }
  EXPECT_EQ(read_file("precious.txt"), kOld);
  // The link HARD.bak made this 2. It is 1 again because the new file took over that name and left
  // the old inode to precious.txt.
  EXPECT_EQ(stat_of("precious.txt").st_nlink, 1u);
  // The link TODIR.bak was replaced itself; nothing was put into the directory it led to.
  EXPECT_TRUE(std::filesystem::is_empty("somedir"));
  EXPECT_NE(access("nowhere", F_OK), 0);

  ASSERT_EQ(mkfifo("FIFO.bak", 0644), 0);
  EXPECT_EQ(replace_file("somedir", kNew, {NameKind::kOwn}), errno_error(EISDIR));
  EXPECT_EQ(replace_file("FIFO.bak", kNew, {NameKind::kOwn}), kNotRegularFile);
  EXPECT_TRUE(S_ISFIFO(stat_of("FIFO.bak").st_mode));
}

TEST(FileWrite, AReadOnlyFileIsRefusedUnlessAllowed) {
  ScratchDir dir;
  write_file("RO.MAP", kOld);
  ASSERT_EQ(chmod("RO.MAP", 0444), 0);
  // This holds for root as well, whom the kernel would let write, because the refusal comes from
  // the mode bits and not from a failed open.
  EXPECT_EQ(replace_file("RO.MAP", kNew), kReadOnly);
  EXPECT_EQ(read_file("RO.MAP"), kOld);
  EXPECT_EQ(file_error_text(kReadOnly), "read-only");
  EXPECT_EQ(replace_file("RO.MAP", kNew, {NameKind::kNamed, true}), FileError{});
  EXPECT_EQ(read_file("RO.MAP"), kNew);
  // Permission to overwrite does not loosen the file: the new contents carry the old mode 0444.
  EXPECT_EQ(stat_of("RO.MAP").st_mode & 07777, 0444u);
}

// Holds the writer inside its first rename until let go.
class HeldRename : public DiskCalls {
 public:
  HeldRename() { set_disk_calls(this); }
  ~HeldRename() override { set_disk_calls(nullptr); }
  HeldRename(const HeldRename&) = delete;
  HeldRename& operator=(const HeldRename&) = delete;

  // The wait gives up mu_, so wait_inside and let_go can run meanwhile. The flags stay set, so
  // neither side misses the other if it comes late. Later renames pass straight through. Whoever
  // holds a writer here must call let_go before joining its thread, or the join does not end.
  int rename(const char* from, const char* to) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (!held_once_) {
      held_once_ = true;
      inside_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return let_go_; });
    }
    return DiskCalls::rename(from, to);
  }
  void wait_inside() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return inside_; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mu_);
    let_go_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_once_ = false, inside_ = false, let_go_ = false;
};

// A second writer of a file waits for the first to finish replacing it and
// then plans the file the first one left: for a file there (locked itself)
// and for one not yet there (its directory locked).
TEST(FileWrite, OneWriterAtATimeAndTheSecondSeesTheFirst) {
  for (const bool exists : {true, false}) {
    ScratchDir dir;
    if (exists) write_file("F.MAP", kOld);
    HeldRename held;
    std::thread first([] { EXPECT_EQ(replace_file("F.MAP", kNew), FileError{}); });
    // From here on the first writer has its lock and its new contents, but F.MAP is still the old
    // file or missing.
    held.wait_inside();
    std::atomic<bool> planned{false};
    FileTarget second;
    WriteLock lock;
    std::thread waiter([&] {
      EXPECT_EQ(plan_locked_write("F.MAP", second, lock), FileError{});
      planned = true;
    });
    // That nothing happens can only be shown by waiting a while. A waiter slow to start lets the
    // check pass wrongly but cannot make it fail, and 150 ms is far below the 10000 ms after which
    // the waiter would give up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(planned) << "exists " << exists << ": planned while the first still wrote";
    held.let_go();
    first.join();
    waiter.join();
    // With no file at the start, a plan made before the lock was held would say false here.
    EXPECT_TRUE(second.exists) << exists;
    // The rename gave the name a new inode, so a plan kept from before the wait would hold the old
    // one.
    EXPECT_EQ(second.st.st_ino, stat_of("F.MAP").st_ino) << exists;
    EXPECT_TRUE(lock.held());
  }
}

TEST(FileWrite, ALockThatDoesNotComeIsAFailureNotAWait) {
  ScratchDir dir;
  write_file("F.MAP", kOld);
  const int fd = open("F.MAP", O_RDONLY);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file, not to the process, so this lock shuts out the descriptor that
  // plan_locked_write opens in the same process. Closing fd below ends it.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  FileTarget t;
  WriteLock lock;
  EXPECT_EQ(plan_locked_write("F.MAP", t, lock, NameKind::kNamed, 50), kLockedElsewhere);
  EXPECT_FALSE(lock.held());
  close(fd);
  EXPECT_EQ(plan_locked_write("F.MAP", t, lock, NameKind::kNamed, 50), FileError{});
}

TEST(FileWrite, SyncsTheDirectoryAfterTheRename) {
  ScratchDir dir;
  write_file("F.MAP", kOld);
  Recorder rec;
  ASSERT_EQ(replace_file("F.MAP", kNew), FileError{});
  const std::string here = dir.path().substr(dir.path().rfind('/') + 1);
  // The contents are synced before the rename, or a crash could leave the name on an incomplete
  // file; the directory is synced after it, or the rename itself could be lost. The directory is
  // logged by its own last name, hence `here`.
  const std::vector<std::string> expected = {"write F.MAP.tmp", "fsync F.MAP.tmp", "rename F.MAP",
                                             "fsync " + here};
  EXPECT_EQ(rec.log, expected);
}

// Two files, a backup and a setup file, as the save writes them.
std::vector<FileWrite> two_files(FileError& err) {
  std::vector<FileWrite> files(2);
  files[0].bytes = {7, 7};
  files[1].bytes = kNew;
  err = plan_write("X.bak", files[0].target);
  if (!err) err = plan_write("X.MAP", files[1].target);
  return files;
}

TEST(FileWrite, BothNewContentsAreOnDiskBeforeEitherReplaces) {
  ScratchDir dir;
  write_file("X.bak", kOld);
  write_file("X.MAP", kOld);
  Recorder rec;
  FileError err;
  auto files = two_files(err);
  ASSERT_EQ(err, FileError{});
  // No index of two files, so a value written by mistake would differ from it.
  size_t failed = 9;
  ASSERT_EQ(write_files(files, failed), FileError{});
  const std::string here = dir.path().substr(dir.path().rfind('/') + 1);
  const std::vector<std::string> expected = {
      "write X.bak.tmp", "fsync X.bak.tmp", "write X.MAP.tmp", "fsync X.MAP.tmp",
      "rename X.bak",    "fsync " + here,   "rename X.MAP",    "fsync " + here};
  EXPECT_EQ(rec.log, expected);
}

TEST(FileWrite, AFailureOnTheWayLeavesBothOldFiles) {
  // These steps all come before the first rename, the stretch in which a failure must leave both
  // files alone.
  for (const char* step : {"write X.bak.tmp", "write X.MAP.tmp", "fsync X.MAP.tmp"}) {
    ScratchDir dir;
    write_file("X.bak", kOld);
    write_file("X.MAP", kOld);
    Recorder rec;
    rec.fail_on = step;
    FileError err;
    auto files = two_files(err);
    ASSERT_EQ(err, FileError{});
    size_t failed = 9;
    EXPECT_EQ(write_files(files, failed), errno_error(ENOSPC)) << step;
    EXPECT_EQ(failed, std::string(step).find("bak") != std::string::npos ? 0u : 1u) << step;
    EXPECT_EQ(read_file("X.bak"), kOld) << step;
    EXPECT_EQ(read_file("X.MAP"), kOld) << step;
    // Also shows that the temporaries already written were removed after the failure.
    EXPECT_EQ(entries(), (std::vector<std::string>{"X.MAP", "X.bak"})) << step;
  }
}

TEST(FileWrite, AFullDiskLeavesBothOldFiles) {
  // The kernel's own refusal: a file size limit that the backup's new
  // contents fit and the setup file's do not.
  ScratchDir dir;
  const ChildResult r = as_ordinary_user(dir.path(), [] {
    // Files of our own, replaced by renaming.
    write_file("X.bak", kOld);
    write_file("X.MAP", kOld);
    // Going over the size limit raises SIGXFSZ, which ends the process by default; ignored, the
    // write fails with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    // Set after the old files are written. The backup's new contents are cut to 1 byte and fit in
    // 3; kNew has 4. The kernel may take 3 bytes of it and refuse only the next write, at offset
    // 3, so the writer must go on after a short write to notice.
    rlimit lim{3, 3};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
    FileError err;
    auto files = two_files(err);
    files[0].bytes = {7};
    if (err) return 11;
    size_t failed = 9;
    return write_files(files, failed) == errno_error(EFBIG) && failed == 1 ? 0 : 12;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file("X.bak"), kOld);
  EXPECT_EQ(read_file("X.MAP"), kOld);
  EXPECT_EQ(entries(), (std::vector<std::string>{"X.MAP", "X.bak"}));
}

TEST(FileWrite, UnwritableDirectoryWritesIntoTheFilesInOrder) {
  ScratchDir dir;
  write_file("X.bak", kOld);
  write_file("X.MAP", kOld);
  ASSERT_EQ(chmod("X.bak", 0666), 0);
  ASSERT_EQ(chmod("X.MAP", 0666), 0);
  const ino_t ino = stat_of("X.MAP").st_ino;
  const ChildResult r = as_ordinary_user(dir.path(), [] {
    // Without write permission on the directory no temporary can be created and nothing renamed,
    // which leaves writing into the files.
    if (chmod(".", 0555) != 0) return 10;
    Recorder rec;
    FileError err;
    auto files = two_files(err);
    if (err || !files[0].target.in_place || !files[1].target.in_place) return 11;
    size_t failed = 9;
    if (write_files(files, failed)) return 12;
    // The backup is written and synced before the setup file is touched.
    const std::vector<std::string> expected = {"write X.bak", "fsync X.bak", "write X.MAP",
                                               "fsync X.MAP"};
    if (rec.log != expected) return 13;
    // Without a backup to write into, nothing can be saved.
    FileTarget t;
    return plan_write("NONE.bak", t) == errno_error(EACCES) ? 0 : 14;
  });
  // Files in an unwritable directory cannot be removed except by root.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file("X.bak"), (std::vector<uint8_t>{7, 7}));
  EXPECT_EQ(read_file("X.MAP"), kNew);
  EXPECT_EQ(stat_of("X.MAP").st_ino, ino);
}

TEST(FileWrite, SomeoneElsesFileInOurDirectoryIsWrittenInPlace) {
  // Renaming over it would make the file ours; root's file stays root's.
  ScratchDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  write_file("X.MAP", kOld);
  ASSERT_EQ(chmod("X.MAP", 0666), 0);
  const ChildResult r = as_ordinary_user(dir.path(), [] {
    FileTarget t;
    // A true FileError means failure, so both a failed plan and one that would rename end in 10.
    if (plan_write("X.MAP", t) || !t.in_place) return 10;
    return replace_file("X.MAP", kNew) ? 11 : 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file("X.MAP"), kNew);
  EXPECT_EQ(stat_of("X.MAP").st_uid, 0u);
}

TEST(FileWrite, RemovesTemporariesOfAKilledWriterOnly) {
  ScratchDir dir;
  write_file("X.MAP", kOld);
  write_file(".X.MAP.0123abcd.tmp", kOld);  // a killed save left it
  write_file(".X.MAP.89abcdef.tmp", kOld);  // a save still running holds it
  write_file(".Y.MAP.0123abcd.tmp", kOld);  // another file's
  const int running = open(".X.MAP.89abcdef.tmp", O_RDONLY);
  // The lock tells the two leftovers apart: the kernel drops a flock when its process dies, so a
  // temporary that is still locked has a living writer.
  ASSERT_EQ(flock(running, LOCK_EX), 0);
  ASSERT_EQ(replace_file("X.MAP", kNew), FileError{});
  close(running);
  EXPECT_EQ(entries(),
            (std::vector<std::string>{".X.MAP.89abcdef.tmp", ".Y.MAP.0123abcd.tmp", "X.MAP"}));
}

}  // namespace
