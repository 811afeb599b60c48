/*
 * Keeps one setup file in memory as a series of snapshots, each replaced whole and never altered
 * once readers can have it. Reading, editing, undo, redo and saving each build the next snapshot,
 * raise the version and wake the waiters, with one mutex guarding the change. A first load has to
 * come before edits and saves, which are refused without it. An optional thread looks at the disk
 * at intervals, but does not replace unsaved edits.
 */
#include "tool/serve_file.h"

#include <sys/stat.h>

#include "image/file_io.h"
#include "tool/picture_input.h"

namespace tool {

// Tells whether the file on disk may have changed without reading it. The inode shows a file
// replaced by renaming; the ctime shows a write that kept the size and put the mtime back.
struct ServedFile::Stamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const Stamp& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

ServedFile::ServedFile(std::string path) : path_(std::move(path)), stamp_(new Stamp) {}

ServedFile::~ServedFile() {
  stop();
}

bool ServedFile::read_stamp(Stamp& out) const {
  out = {};
  struct stat st {};
  // For "-" the stamp stays empty and so matches the last one: once read, it is read again only by
  // reload().
  if (path_ == "-" || stat(path_.c_str(), &st) != 0) return false;
  out.present = true;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  out.ctime = st.st_ctim;
  return true;
}

bool ServedFile::load(std::string& error) {
  look();
  const auto now = current();
  error = now->error;
  return error.empty();
}

void ServedFile::look() {
  read_again(false);
}

void ServedFile::reload() {
  read_again(true);
}

void ServedFile::read_again(bool drop_edits) {
  Stamp stamp;
  // Taken before the contents are read, so a write during the read leaves an old stamp behind and
  // the next look reads again.
  read_stamp(stamp);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drop_edits) {
      if (current_ && stamp == *stamp_) return;
      // Unsaved edits are never replaced from outside; the save asks.
      if (current_ && current_->modified) return;
    }
  }
  auto next = std::make_shared<FileSnapshot>();
  next->from_disk = true;
  std::string error;
  // Read without the mutex, so that pages are not held up by the disk; the state is therefore
  // checked again below.
  const bool read = load_setup_file(path_, next->file, error) == Load::kLoaded;
  const std::vector<uint8_t> bytes =
      read ? setup_bytes(*next->file.img, next->file.trailing) : std::vector<uint8_t>{};
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drop_edits && current_ && current_->modified) return;  // edited while it was read
  *stamp_ = stamp;
  if (current_ && !drop_edits) {
    if (read && current_->error.empty() && bytes == bytes_) return;  // touched, not changed
    if (!read && current_->error == error) return;
  }
  // Versions start at 1, which leaves 0 for "nothing loaded" in wait_for_change.
  next->version = current_ ? current_->version + 1 : 1;
  next->name = file_base_name(path_);
  next->date = file_date(path_);
  if (read) {
    bytes_ = bytes;
    disk_ = DiskCopy{canonical_name(path_), {}};
    if (read_file_bounded(path_, kSetupFileLimit, disk_.bytes)) disk_ = DiskCopy{};
    history_.clear();  // an undo goes back no further than the file as read
  } else {
    // The contents last read whole stay on show, with the reason beside them.
    next->error = error;
    if (current_) {
      next->file.img = std::make_unique<SetupImage>(*current_->file.img);
      next->file.trailing = current_->file.trailing;
      next->date = current_->date;
    }
  }
  current_ = std::move(next);
  changed_.notify_all();
}

// The caller holds the mutex and has made sure that current_ is set.
void ServedFile::publish(std::unique_ptr<SetupImage> img) {
  auto next = std::make_shared<FileSnapshot>();
  next->version = current_->version + 1;
  next->name = current_->name;
  next->date = current_->date;
  next->error = current_->error;
  next->file.img = std::move(img);
  next->file.trailing = current_->file.trailing;
  next->file.cut = current_->file.cut;
  next->undo = history_.undo_label();
  next->redo = history_.redo_label();
  // Taken from the image itself, so undo, redo and save each bring the right value with them.
  next->modified = next->file.img->modified != 0;
  current_ = std::move(next);
  changed_.notify_all();
}

// `change` runs with the mutex held, so it must not call back into this object. It works on a
// copy, which is thrown away if the change is refused.
Refusal ServedFile::edit(const std::string& label,
                         const std::function<Refusal(SetupImage&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || !current_->error.empty()) return "the file cannot be read: nothing to edit";
  auto img = std::make_unique<SetupImage>(*current_->file.img);
  const size_t steps = history_.size();
  Refusal refusal = history_.apply(*img, label, change);
  // A history of unchanged size means no step was recorded: the call succeeds, but no new version
  // goes out.
  if (refusal.empty() && (history_.size() != steps)) {
    publish(std::move(img));
  }
  return refusal;
}

bool ServedFile::step(bool (EditHistory::*move)(SetupImage&)) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_) return false;
  auto img = std::make_unique<SetupImage>(*current_->file.img);
  if (!(history_.*move)(*img)) return false;
  publish(std::move(img));
  return true;
}

bool ServedFile::undo() {
  return step(&EditHistory::undo);
}

bool ServedFile::redo() {
  return step(&EditHistory::redo);
}

SaveOutcome ServedFile::save(bool overwrite, std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || !current_->error.empty() || path_ == "-") {
    message = "the file cannot be saved here";
    return SaveOutcome::kFailed;
  }
  SavePlan plan;
  SaveResult result = plan_setup_save(path_, disk_, plan);
  if (!result.saved()) {
    message = "not saved: " + result.failed_path + ": " + file_error_text(result.error);
    return SaveOutcome::kFailed;
  }
  if (plan.changed_elsewhere && !overwrite) {
    message = current_->name + " was changed by another program since it was read";
    return SaveOutcome::kChangedElsewhere;
  }
  // Saving may alter the image, so it gets a copy; if the write fails, the snapshot on show is
  // untouched.
  auto img = std::make_unique<SetupImage>(*current_->file.img);
  result = save_setup_file(*img, plan, disk_);
  if (!result.saved()) {
    message = "not saved: " + result.failed_path + ": " + file_error_text(result.error);
    return SaveOutcome::kFailed;
  }
  // Bytes and stamp now describe the file just written, so the next look does not take it for a
  // change from outside.
  bytes_ = setup_bytes(*img, current_->file.trailing);
  read_stamp(*stamp_);
  publish(std::move(img));
  message = "saved " + current_->name;
  return SaveOutcome::kSaved;
}

void ServedFile::watch(std::chrono::milliseconds interval) {
  watcher_ = std::thread([this, interval] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      // Waits on stopped_ alone, so a published edit does not cut the interval short.
      changed_.wait_for(lock, interval, [this] { return stopped_; });
      if (stopped_) break;
      // look() locks the mutex itself and would deadlock if it were still held.
      lock.unlock();
      look();
      lock.lock();
    }
  });
}

void ServedFile::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  // Joined without the mutex, which the watcher needs in order to see stopped_ and leave. A second
  // call finds nothing to join.
  if (watcher_.joinable()) watcher_.join();
}

std::shared_ptr<const FileSnapshot> ServedFile::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

long ServedFile::wait_for_change(long seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once if `seen` is already out of date; after a timeout the version is the same as
  // `seen`.
  changed_.wait_for(lock, timeout,
                    [&] { return stopped_ || (current_ && current_->version != seen); });
  if (stopped_) return -1;
  return current_ ? current_->version : 0;
}

}  // namespace tool
