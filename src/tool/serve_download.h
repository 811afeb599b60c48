// The page's download into keyboards: the image on screen (the served
// image, with any edits not saved) goes through the fleet download of the
// tool to the ports the operator picked, with the progress per port as
// events and the outcome per port kept until the next download.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_discovery.h"
#include "tool/fleet.h"
#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace tool {

// What the operator asked for.
struct DownloadRequest {
  std::vector<std::string> ports;  // as --port takes them
  int retries = 2;
  bool force = false;   // send an image that check finds faults in
  bool strict = false;  // a step the keyboard did not confirm fails the port
};

// Why a download did not start (nothing was sent), as an HTTP status and
// the words the page shows.
struct DownloadRefusal {
  int status = 0;  // 0: it started
  std::string message;
};

class PageDownloads {
 public:
  // `options` are the fleet's bounds; the request sets retries and strict.
  explicit PageDownloads(ServedFile& file, FleetOptions options = {});
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

  // Starts the download of the current image unless one runs, a port is
  // named badly or twice, the image has faults (without force) or a port
  // does not open (in use, missing, no permission).
  DownloadRefusal start(const DownloadRequest& request);
  // Stops every transfer at once; false when none runs.
  bool cancel();
  // The state of the running or last download as JSON (see docs/web.md).
  std::string state_json() const;
  // Waits until the state changes from `seen`, for at most `timeout`; the
  // state's number now, -1 once stopped.
  long wait_for_change(long seen, std::chrono::milliseconds timeout) const;
  // Stops a running download and wakes every waiter, for the server's end.
  void stop();

 private:
  struct Job;
  void follow(std::shared_ptr<Job> job);
  // Takes a new look at the running job's progress; the mutex held.
  bool sample_locked();
  void bump_locked();

  ServedFile& file_;
  const FleetOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::shared_ptr<Job> job_;  // the running or last one
  long seq_ = 1;
  bool stopped_ = false;
  std::thread follower_;
};

// The routes: GET /api/ports (the machine's ports, as `ports --json`),
// GET /api/download (the state), GET /api/download/events (the state as an
// event whenever it changes), POST /api/download/start and
// /api/download/cancel. `list_ports` reads the machine's ports.
using PortLister = std::function<bool(PortList& out, std::string& error)>;
void add_download_routes(Site& site, PageDownloads& downloads, PortLister list_ports);

}  // namespace tool
