// The one setup file the server shows: read when it starts and again
// whenever it changes on disk, each reading a numbered snapshot that
// requests share and never change.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tool/load.h"

namespace tool {

struct FileSnapshot {
  long version = 0;   // 1 for the first reading, one more for each change
  std::string name;   // the file as named, without its directories
  std::string date;   // its modification time, or empty
  SetupFile file;     // the contents last read whole
  std::string error;  // why the latest reading failed; empty when it did not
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
  // Ends the watching and wakes every waiter.
  void stop();

  std::shared_ptr<const FileSnapshot> current() const;
  // Waits until the version is no longer `seen`, for at most `timeout`.
  // The current version; -1 once the file is no longer served.
  long wait_for_change(long seen, std::chrono::milliseconds timeout);

 private:
  struct Stamp;
  bool read_stamp(Stamp& out) const;

  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const FileSnapshot> current_;
  std::vector<uint8_t> bytes_;  // of the latest reading
  std::unique_ptr<Stamp> stamp_;
  bool stopped_ = false;
  std::thread watcher_;
};

}  // namespace tool
