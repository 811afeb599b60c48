// The one setup file the server shows: read when it starts and again
// whenever it changes on disk, each reading a numbered snapshot that
// requests share and never change.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "image/setup_file.h"
#include "keymap/edits.h"
#include "tool/load.h"

namespace tool {

struct FileSnapshot {
  long version = 0;   // 1 for the first reading, one more for each change
  std::string name;   // the file as named, without its directories
  std::string date;   // its modification time, or empty
  SetupFile file;     // the contents last read whole
  std::string error;  // why the latest reading failed; empty when it did not
  // The edit history as it stood: what an undo and a redo would do (empty:
  // nothing), and whether the image holds edits not saved.
  std::string undo, redo;
  bool modified = false;
  // Read from disk, rather than made by an edit, undo, redo or save here.
  bool from_disk = false;
};

// How a save of the served image ended.
enum class SaveOutcome {
  kSaved,
  kChangedElsewhere,  // another program changed the file since it was read: nothing written
  kFailed,
};

class ServedFile {
 public:
  explicit ServedFile(std::string path);
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // Reads the file; false with the message (name and reason) when it cannot.
  bool load(std::string& error);
  // Looks at the file every `interval` from a thread of its own.
  void watch(std::chrono::milliseconds interval);
  // Looks once: reads the file again when its place, size or times changed,
  // and makes a new snapshot when its bytes or its readability did.
  void look();
  // Drops the edits and their history and reads the file as it is now.
  void reload();
  // Ends the watching and wakes every waiter.
  void stop();

  std::shared_ptr<const FileSnapshot> current() const;
  // The edits of every request, on one image and one history: each makes a
  // new snapshot when it changes something. A file changed on disk while
  // the image holds unsaved edits is not read again: the save asks.
  Refusal edit(const std::string& label, const std::function<Refusal(SetupImage&)>& change);
  bool undo();
  bool redo();
  // Saves through the setup files' writer, the backup first. A file
  // changed elsewhere is overwritten only with `overwrite`.
  SaveOutcome save(bool overwrite, std::string& message);

  // Waits until the version is no longer `seen`, for at most `timeout`.
  // The current version; -1 once the file is no longer served.
  long wait_for_change(long seen, std::chrono::milliseconds timeout);

 private:
  struct Stamp;
  bool read_stamp(Stamp& out) const;
  void read_again(bool drop_edits);
  // An undo or redo of the history on a copy of the image, published.
  bool step(bool (EditHistory::*move)(SetupImage&));
  // Publishes `img` as the next snapshot; the mutex held.
  void publish(std::unique_ptr<SetupImage> img);

  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const FileSnapshot> current_;
  std::vector<uint8_t> bytes_;  // of the latest reading
  DiskCopy disk_;               // the file as last read or written, for the save's question
  EditHistory history_;
  std::unique_ptr<Stamp> stamp_;
  bool stopped_ = false;
  std::thread watcher_;
};

}  // namespace tool
