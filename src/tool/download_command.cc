// download FILE --port DEV ...: one setup file into many keyboards at once,
// without an operator, with the outcome per keyboard for scripts.
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>

#include "tool/check.h"
#include "tool/cli.h"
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
  bool quiet = false;
  bool json = false;
  bool force = false;
};

// Ctrl+C, kill and a closed terminal stop the transfers cleanly: the
// signals are held back from every thread while the fleet runs and taken
// here, so that each port is closed by its own thread.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~StopSignals() {
    const timespec zero{0, 0};
    while (sigtimedwait(&set_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // The signal that arrived within `ms`, or 0.
  int wait(int ms) {
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    const int s = sigtimedwait(&set_, nullptr, &ts);
    return s > 0 ? s : 0;
  }

 private:
  sigset_t set_, old_;
};

// kStatusOk, or kStatusBad after the reason.
int check_ports(ToolIo& io, const std::vector<std::string>& ports) {
  std::set<std::string> seen;
  for (const auto& p : ports) {
    if (p.empty()) {
      io.err << "--port: an empty device name\n";
      return kStatusBad;
    }
    if (!seen.insert(p).second) {
      io.err << p << ": named twice; each keyboard takes one transfer\n";
      return kStatusBad;
    }
  }
  return kStatusOk;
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
  opt.retries = a.retries;
  const bool live = &io.err == &std::cerr && isatty(STDERR_FILENO);
  int caught = 0;
  std::vector<PortResult> results;
  {
    StopSignals signals;
    Fleet fleet(a.ports, f.img->working, opt);
    std::unique_ptr<ProgressView> view;
    if (!a.quiet) view = std::make_unique<ProgressView>(io.err, live, fleet);
    fleet.start();
    while (!fleet.done()) {
      if (const int s = signals.wait(100); s != 0 && caught == 0) {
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
  sub->add_option("--port", a->ports,
                  "one keyboard (repeat for more): a serial device, or 'connector', "
                  "'connector:NAME' (a serio port or device) or a /dev/serio_raw device for "
                  "the keyboard connector")
      ->required()
      ->allow_extra_args(false);
  sub->add_option("--retries", a->retries,
                  "times a failed transfer starts again from the enter-setup step")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  sub->add_flag("--quiet", a->quiet, "no progress on standard error");
  sub->add_flag("--json", a->json, "the outcome as JSON on standard output");
  sub->add_flag("--force", a->force, "send a file that check finds faults in");
  sub->footer(
      "Exit status: 0 every keyboard loaded, 1 some were not, 2 nothing sent (bad usage, "
      "an unreadable file, or faults in the file without --force), 128 + the signal when "
      "stopped by Ctrl+C, kill or a hang-up.");
  sub->callback([&io, &status, a] { status = run_download(io, *a); });
}

}  // namespace tool
