// download FILE --port DEV ...: one setup file into many keyboards at once,
// without an operator, with the outcome per keyboard for scripts.
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "tool/check.h"
#include "tool/cli.h"
#include "tool/cli_format.h"
#include "tool/fleet.h"
#include "tool/fleet_report.h"
#include "tool/load.h"
#include "tool/output.h"

namespace tool {
namespace {

struct DownloadArgs {
  std::string file;
  std::vector<std::string> ports;
  int retries = 2;
  int wait_port = 5;  // seconds
  bool quiet = false;
  bool json = false;
  bool force = false;
  bool strict = false;
  bool dry_run = false;
};

// Ctrl+C, kill and a closed terminal stop the transfers cleanly: the
// signals are held back from every thread while the fleet runs and taken
// here, so that each port is closed by its own thread. A signal that the
// tool was started with ignored (nohup, a shell's background job) stays
// ignored: held back, it would be taken here all the same.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction sa {};
      if (sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) continue;
      sigaddset(&set_, s);
    }
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
    const timespec zero{0, 0};
    while (sigtimedwait(&set_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // The signal that arrived within `ms`, or 0; the wait ends early, with
  // 0, once `ends` (or -1) turns readable.
  int wait(int ms, int ends) {
    const timespec zero{0, 0};
    if (const int s = sigtimedwait(&set_, nullptr, &zero); s > 0) return s;
    if (fd_ < 0) {
      const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
      const int s = sigtimedwait(&set_, nullptr, &ts);
      return s > 0 ? s : 0;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {ends, POLLIN, 0}};
    if (::poll(p, ends >= 0 ? 2 : 1, ms) <= 0 || !(p[0].revents & POLLIN)) return 0;
    const int s = sigtimedwait(&set_, nullptr, &zero);
    return s > 0 ? s : 0;
  }

 private:
  sigset_t set_, old_;
  int fd_ = -1;
};

// kStatusOk, or kStatusBad after the reason: every port names a keyboard
// of its own, compared by the device it opens.
int check_ports(ToolIo& io, const std::vector<std::string>& ports) {
  for (const auto& p : ports) {
    if (p.empty()) {
      io.err << "--port: an empty device name\n";
      return kStatusBad;
    }
  }
  const std::optional<SameKeyboard> same = find_same_keyboard(ports);
  if (!same) return kStatusOk;
  const std::string& second = ports[same->second];
  if (same->why.empty()) {
    io.err << second << ": named twice; each keyboard takes one transfer\n";
  } else {
    io.err << second << ": the same keyboard as " << ports[same->first] << " (" << same->why
           << "); each keyboard takes one transfer\n";
  }
  return kStatusBad;
}

// How many ports may be open at once: the soft descriptor limit is raised
// as far as the ports need; ports beyond what it allows wait for a free
// one, which is said before anything is sent. kStatusBad when not even one
// port fits.
int make_room(ToolIo& io, size_t ports, FleetOptions& opt) {
  const PortRoom room = room_for_ports(ports);
  if (room.at_once >= ports) return kStatusOk;
  if (room.at_once == 0) {
    io.err << "download: the limit of " << room.limit
           << " open files (ulimit -n) leaves no room for a port: " << room.in_use
           << " are open and each port takes " << kDescriptorsPerPort << "; nothing sent\n";
    return kStatusBad;
  }
  opt.max_open = room.at_once;
  io.err << "download: the limit of " << room.limit << " open files (ulimit -n) lets "
         << room.at_once << " of the " << ports
         << " ports be open at once; the others wait for a free one\n";
  return kStatusOk;
}

// An option's value is the next word only when that is no option itself:
// "--port --quiet" is a missing device, not a device called --quiet.
CLI::Validator not_an_option() {
  return CLI::Validator(
      [](std::string& v) -> std::string {
        if (v.size() > 1 && v[0] == '-' && !(v[1] >= '0' && v[1] <= '9')) {
          return "a value is missing (" + v + " is an option)";
        }
        return {};
      },
      "", "not an option");
}

int run_download(ToolIo& io, const DownloadArgs& a) {
  if (const int st = check_ports(io, a.ports); st != kStatusOk) return st;

  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n" << shown_path(a.file) << ": not sent\n";
    return kStatusBad;
  }
  const auto findings = check_image(*f.img);
  for (const auto& x : findings) {
    io.err << shown_path(a.file) << ": " << (a.force ? "warning: " : "") << finding_text(x) << "\n";
  }
  if (!findings.empty() && !a.force) {
    io.err << shown_path(a.file) << ": not sent (--force sends it all the same)\n";
    return kStatusBad;
  }

  FleetOptions opt;
  if (const int st = make_room(io, a.ports.size(), opt); st != kStatusOk) return st;
  opt.retries = a.retries;
  opt.wait_port_ms = a.wait_port * 1000;
  opt.strict = a.strict;
  opt.dry_run = a.dry_run;
  std::ostream& progress = io.progress ? *io.progress : io.err;
  const ProgressTerminal term =
      &progress == &std::cerr ? progress_terminal(STDERR_FILENO) : ProgressTerminal{};
  // Before the first progress line: standard output may be a file that
  // standard error shares, and the line must stand above the progress.
  if (a.dry_run && !a.json) {
    io.out << a.file << ": " << kRecords << " records and the end frame would go to each port\n";
  }
  io.out.flush();
  int caught = 0;
  std::vector<PortResult> results;
  {
    StopSignals signals;
    Fleet fleet(a.ports, f.img->working, opt);
    std::unique_ptr<ProgressView> view;
    if (!a.quiet) view = std::make_unique<ProgressView>(progress, term, fleet);
    fleet.start();
    while (!fleet.done()) {
      if (const int s = signals.wait(100, fleet.done_fd()); s != 0 && caught == 0) {
        caught = s;
        fleet.stop();
      }
      if (view) view->update();
    }
    results = fleet.join();
    if (view) view->update();
  }

  const bool interrupted = caught != 0;
  io.out << (a.json ? summary_json(a.file, results, interrupted)
                    : summary_text(results, interrupted));
  io.out.flush();
  if (interrupted) return 128 + caught;
  for (const auto& r : results) {
    if (!r.ok) return kStatusNo;
  }
  return kStatusOk;
}

}  // namespace

void add_download_command(CLI::App& app, ToolIo& io, int& status) {
  auto a = std::make_shared<DownloadArgs>();
  CLI::App* sub =
      app.add_subcommand("download",
                         "Load a setup file into the keyboards on the given ports, all at once and "
                         "without questions; the outcome per keyboard at the end.");
  sub->add_option("FILE", a->file, "setup file")->required();
  sub->add_option("-p,--port", a->ports,
                  "one keyboard (repeat for more): a serial device, COM1 or COM2 (the "
                  "editor's ports), or 'connector', 'connector:NAME' (a serio port or device) "
                  "or a /dev/serio_raw device for the keyboard connector")
      ->required()
      ->allow_extra_args(false)
      ->check(not_an_option());
  sub->add_option("--retries", a->retries,
                  "times a failed transfer starts again from the enter-setup step")
      ->check(not_an_option())
      ->check(number_range(0, 100))
      ->capture_default_str();
  sub->add_option("--wait-port", a->wait_port,
                  "seconds a retry waits for a serial device that went away (unplugged, hung "
                  "up) to come back; 0: no wait")
      ->check(not_an_option())
      ->check(number_range(0, 600))
      ->capture_default_str();
  sub->add_flag("--quiet", a->quiet, "no progress on standard error");
  sub->add_flag("--json", a->json, "the outcome as JSON on standard output");
  sub->add_flag("--force", a->force, "send a file that check finds faults in");
  sub->add_flag("--strict", a->strict,
                "a keyboard that did not confirm every step (a refused end frame, or on "
                "the connector one of the last two records) counts as not loaded");
  sub->add_flag("--dry-run", a->dry_run,
                "check the file and open every port, then let go: nothing is sent");
  sub->footer(
      "Exit status: 0 every keyboard loaded (--dry-run: every port opened), 1 some were not, "
      "2 nothing sent (bad usage, a keyboard named twice, an unreadable file, or faults in "
      "the file without --force), 128 + the signal when stopped by Ctrl+C, kill or a "
      "hang-up.");
  sub->callback([&io, &status, a] { status = run_download(io, *a); });
}

}  // namespace tool
