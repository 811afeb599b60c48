#include "platform/printer_lp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

constexpr size_t kMaxError = 200;

// The first line the command wrote on its error output, if any.
std::string first_line(const std::string& s) {
  std::string line = s.substr(0, s.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Blocks SIGPIPE for this thread while the command's input is written, so
// that a command that quits early is an error, not the end of the program.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~PipeSignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_, SIGPIPE) == 0) {
      timespec zero{};
      sigtimedwait(&set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
};

}  // namespace

LpPrinter::LpPrinter(std::string command) : command_(std::move(command)) {
  if (command_.empty()) {
    const char* env = std::getenv("SETUP161_LP");
    command_ = env && *env ? env : "lp";
  }
}

bool LpPrinter::print(std::string_view bytes, std::string& error) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("Cannot start ") + command_ + ": " + std::strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::string("Cannot start ") + command_ + ": " + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  // The command's own chatter ("request id is ...") must not reach the screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  std::string prog = command_;
  char arg_o[] = "-o", arg_raw[] = "raw", arg_stdin[] = "-";
  char* argv[] = {prog.data(), arg_o, arg_raw, arg_stdin, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(err[0]);
    error = "Cannot start " + command_ + ": " + std::strerror(rc);
    return false;
  }

  std::string messages;
  bool write_failed = false;
  {
    PipeSignalBlock block;
    size_t done = 0;
    int out_fd = in[1];
    fcntl(out_fd, F_SETFL, O_NONBLOCK);
    if (bytes.empty()) {
      close(out_fd);
      out_fd = -1;
    }
    int err_fd = err[0];
    while (out_fd >= 0 || err_fd >= 0) {
      pollfd fds[2];
      int n = 0;
      if (out_fd >= 0) fds[n++] = {out_fd, POLLOUT, 0};
      if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
      if (poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == out_fd) {
          ssize_t w = write(out_fd, bytes.data() + done, bytes.size() - done);
          if (w > 0) done += static_cast<size_t>(w);
          if (w < 0 && errno != EAGAIN && errno != EINTR) write_failed = true;
          if (write_failed || done == bytes.size()) {
            close(out_fd);
            out_fd = -1;
          }
        } else {
          char buf[512];
          ssize_t r = read(err_fd, buf, sizeof buf);
          if (r > 0) {
            if (messages.size() < kMaxError) messages.append(buf, static_cast<size_t>(r));
          } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(err_fd);
            err_fd = -1;
          }
        }
      }
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = command_ + ": " + std::strerror(errno);
      return false;
    }
  }
  std::string said = first_line(messages.substr(0, kMaxError));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !write_failed) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty()) {
    error = "Cannot start " + command_ + ".";
  } else if (!said.empty()) {
    error = "Printing failed: " + said;
  } else if (WIFSIGNALED(status)) {
    error = "Printing failed: " + command_ + " ended by signal " +
            std::to_string(WTERMSIG(status)) + ".";
  } else if (WEXITSTATUS(status) != 0) {
    error = "Printing failed: " + command_ + " ended with status " +
            std::to_string(WEXITSTATUS(status)) + ".";
  } else {
    error = "Printing failed: " + command_ + " did not take the whole report.";
  }
  return false;
}
