// serve FILE: the setup file as a page in a browser, on this machine only
// unless --listen says otherwise, until SIGINT, SIGTERM or SIGHUP.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "platform/child_signals.h"
#include "tool/cli.h"
#include "tool/output.h"
#include "tool/picture_draw.h"
#include "tool/picture_input.h"
#include "tool/ports.h"
#include "tool/serve_download.h"
#include "tool/serve_edit.h"
#include "tool/serve_file.h"
#include "tool/serve_http.h"
#include "tool/serve_recovery.h"
#include "tool/serve_site.h"
#include "tool/serve_verify.h"
#include "tool/serve_view.h"

extern char** environ;

namespace tool {
namespace {

struct ServeArgs {
  std::string file;
  std::string listen = "127.0.0.1:0";
  bool open = false;
  bool verbose = false;
};

// Hands the address to the desktop's browser, away from the server's own
// output (xdg-open may start a browser in the terminal); its end is waited
// for aside, and a failure is one warning line.
void open_in_browser(ToolIo& io, const std::string& url) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Not with this server's signals: a browser that ignored SIGPIPE would
  // never see its pipes close.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  default_child_signals(attr);
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  const int err =
      posix_spawnp(&pid, "xdg-open", &files, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  const char* warning =
      "warning: xdg-open (Debian package xdg-utils) did not open the page; open the address "
      "yourself\n";
  if (err != 0) {
    io.err << warning;
    return;
  }
  // Written straight to the descriptor: the thread may outlive the streams.
  std::thread([pid, warning] {
    int st = 0;
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0) return;
    if (::write(STDERR_FILENO, warning, std::strlen(warning)) < 0) return;
  }).detach();
}

int run_serve(ToolIo& io, const ServeArgs& a) {
  ListenAddress address;
  std::string error;
  if (!parse_listen_address(a.listen, address, error)) {
    io.err << "--listen " << shown_path(a.listen) << ": " << error << "\n";
    return kStatusBad;
  }
  // One malloc arena for all threads: they mostly wait, and an arena per
  // connection thread keeps what each view it made once took.
  mallopt(M_ARENA_MAX, 1);
  // Every thread started from here on leaves the two signals to sigwait.
  sigset_t stop_signals, before;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &before);
  struct Unblock {
    sigset_t* mask;
    ~Unblock() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } unblock{&before};

  ServedFile file(a.file);
  if (!file.load(error)) {
    io.err << error << "\n";
    return kStatusBad;
  }
  int port = 0;
  const int fd = listen_on(address, port, error);
  if (fd < 0) {
    io.err << "cannot listen on " << shown_path(a.listen) << ": " << error << "\n";
    return kStatusBad;
  }
  if (!is_loopback(address)) {
    io.err << "warning: listening on " << shown_path(a.listen)
           << ": other machines can reach this page; only its token keeps them out\n";
  }
  const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  Site site({new_token(), port, {"localhost", "127.0.0.1", "::1", address.host}});
  Drawings drawings;
  add_view_routes(site, file, drawings);
  add_edit_routes(site, file);
  add_recovery_routes(site, file, a.file);
  if (const std::string notice = recovery_notice(a.file); !notice.empty()) {
    io.err << notice << std::endl;
  }
  add_verify_routes(site, file);
  PageDownloads downloads(file);
  add_download_routes(site, downloads, machine_ports);
  {
    PangoMeasure m;
    warn_on_font(io, m);
  }
  std::mutex log_mutex;
  std::function<void(const std::string&)> log;
  if (a.verbose) {
    log = [&io, &log_mutex](const std::string& line) {
      std::lock_guard<std::mutex> lock(log_mutex);
      io.err << line << "\n";
      io.err.flush();
    };
  }
  HttpServer server(site, HttpLimits{}, log);
  if (!server.start(fd, error)) {
    io.err << error << "\n";
    return kStatusBad;
  }
  file.watch(std::chrono::milliseconds(250));
  const std::string url =
      "http://" + host + ":" + std::to_string(port) + "/?token=" + site.token_for_url();
  io.out << url << std::endl;
  if (a.open) open_in_browser(io, url);

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  // The event streams end first, so that the server's threads can.
  file.stop();
  downloads.stop();
  server.stop();
  // Unsaved edits go where the full-screen program puts them.
  std::string kept;
  const bool nothing_lost = keep_unsaved_edits(file, a.file, kept);
  if (!kept.empty()) io.err << kept << "\n";
  return nothing_lost ? kStatusOk : kStatusBad;
}

}  // namespace

void add_serve_command(CLI::App& app, ToolIo& io, int& status) {
  auto args = std::make_shared<ServeArgs>();
  CLI::App* sub = app.add_subcommand(
      "serve",
      "The setup file as a page in a browser: the keyboard, what each key sends, the settings "
      "and the report, redrawn when the file changes. Prints the page's address; runs until "
      "interrupted.");
  sub->add_option("FILE", args->file, "setup file")->required();
  sub->add_option("--listen", args->listen,
                  "ADDRESS:PORT to listen on (default 127.0.0.1 and a free port)");
  sub->add_flag("--open", args->open, "open the page with xdg-open");
  sub->add_flag("--verbose", args->verbose, "one line per request on standard error");
  sub->callback([&io, &status, args] { status = run_serve(io, *args); });
}

}  // namespace tool
