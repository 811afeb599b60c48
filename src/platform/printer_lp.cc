/*
 * Sends a report by starting the print command directly with posix_spawnp and watching it until it
 * ends, is cancelled or runs out of time. Settings come from two environment variables; print()
 * picks the form and can fall back from PDF to text, and run() makes one attempt. An attempt holds
 * the document in a memory file, gives the command that file as standard input and gathers both
 * output streams through pipes. Success needs exit status 0 and a document read to its end.
 * command_output() is a smaller loop of the same kind for a command whose output is wanted.
 */
#include "platform/printer_lp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/child_signals.h"

extern char** environ;

namespace {

constexpr size_t kMaxSaid = 1000;  // of each output stream
// The longest wait in one pass of the watching loops, and so roughly how late a cancel, the time
// limit or the command's end is noticed.
constexpr int kPollMs = 50;
constexpr int kTermGraceMs = 500;

// Limits are measured on the monotonic clock, so setting the system's date during a print neither
// shortens nor stretches them.
int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// The first line with something on it.
std::string first_line(std::string_view s) {
  while (!s.empty()) {
    const size_t end = s.find('\n');
    std::string line = trimmed(s.substr(0, end));
    if (!line.empty()) return line;
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return {};
}

// Tenths are cut, not rounded: 30000 gives "30 s", 400 gives "0.4 s" and 1550 gives "1.5 s".
std::string seconds_text(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// Reads what is there without blocking; false at the end of the stream.
bool read_some(int fd, std::string& into) {
  for (;;) {
    char buf[512];
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) {
      // Past the cap the bytes are still read but dropped, so a talkative command is not left
      // blocked on a full pipe.
      if (into.size() < kMaxSaid) into.append(buf, std::min<size_t>(r, kMaxSaid - into.size()));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return r < 0 && errno == EAGAIN;
  }
}

// Ends the command and all it started (its session), and reaps it.
void stop(pid_t pid, int& status) {
  // The command leads its own session, so its pid is also its group's id and the negative number
  // signals the group. SIGCONT follows because a suspended process would not act on SIGTERM until
  // it is continued.
  kill(-pid, SIGTERM);
  kill(-pid, SIGCONT);
  const int64_t until = monotonic_ms() + kTermGraceMs;
  while (monotonic_ms() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    usleep(10000);
  }
  // The child is not reaped yet, so its group id still names its own group.
  kill(-pid, SIGKILL);
  // SIGKILL cannot be ignored, so this wait may block; it is repeated only when a signal
  // interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The document as an unnamed file: the command reads it at its own pace, and
// the whole of it is there even if this program ends first.
int document_file(std::string_view doc, std::string& error) {
  int fd = memfd_create("setup161-report", MFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("Cannot hold the report for printing: ") + std::strerror(errno) + ".";
    return -1;
  }
  size_t done = 0;
  // A write may take just part of the document, so the loop goes on from `done`. A result of 0
  // counts as a failure, which keeps the loop from spinning.
  while (done < doc.size()) {
    const ssize_t w = write(fd, doc.data() + done, doc.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = std::string("Cannot hold the report for printing: ") + std::strerror(errno) + ".";
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  // The command will share this file offset, so without the rewind it would start at the end and
  // read nothing. run() later uses the same sharing to see how far the command got.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Owns the two spawn objects for the length of one posix_spawnp call. The descriptors stay the
// caller's and must be open until that call returns. Each dup2 makes a copy without the
// close-on-exec flag, so the command gets its three standard streams while the originals close.
class SpawnSetup {
 public:
  SpawnSetup(int in, int out, int err) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    posix_spawnattr_init(&attr_);
    // A session of its own: no controlling terminal to prompt on or to stop
    // it, and one group to end. The program's signal settings are not passed on.
    default_child_signals(attr_, POSIX_SPAWN_SETSID);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Closes its descriptor at the end of the scope, which covers the many early returns. reset()
// closes sooner and leaves -1, which the loops read as "this stream has ended".
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

bool split_words(std::string_view text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets it without adding a character, so an
  // empty word is still pushed, while a run of blanks pushes nothing.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      // The next character is taken as it is, blanks and quotes included. A backslash at the very
      // end of the text adds nothing.
      if (i + 1 < text.size()) word += text[++i];
    } else if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) {
        error = "a ' is not closed";
        return false;
      }
      // Quoted text joins the word in progress, since only a blank ends a word: 'a'"b"c gives abc.
      word += text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      // In double quotes a backslash keeps only a quote or a backslash.
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        // Before any other character the backslash stays in the word, so "\n" in double quotes
        // gives a backslash and an n.
        if (text[j] == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\')) {
          ++j;
        }
        word += text[j];
      }
      if (j >= text.size()) {
        error = "a \" is not closed";
        return false;
      }
      i = j;
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return true;
}

std::string request_id(std::string_view lp_output) {
  const std::string line = first_line(lp_output);
  size_t i = 0;
  while (i < line.size()) {
    const size_t end = std::min(line.find(' ', i), line.size());
    const std::string_view w(line.data() + i, end - i);
    // The last dash counts, as queue names may hold dashes themselves: in "Laser-Drucker-3" the
    // part after it is 3, all digits, and the word is taken. "Anfrage-ID" fails on its letters. A
    // dash at either end of the word is not enough.
    const size_t dash = w.rfind('-');
    if (dash != std::string_view::npos && dash > 0 && dash + 1 < w.size() &&
        w.find_first_not_of("0123456789", dash + 1) == std::string_view::npos) {
      return std::string(w);
    }
    i = end + 1;
  }
  return line;
}

bool command_output(const std::vector<std::string>& argv, int time_limit_ms, std::string& out) {
  constexpr size_t kMaxOutput = 64 * 1024;
  out.clear();
  if (argv.empty()) return false;
  // posix_spawnp wants pointers to writable characters, so they point into this copy, which must
  // not change until the call is made.
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (std::string& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  Fd none{open("/dev/null", O_RDWR | O_CLOEXEC)};
  int out_pipe[2];
  if (none.fd < 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  Fd from{out_pipe[0]}, child_out{out_pipe[1]};
  pid_t pid = -1;
  int rc;
  {
    SpawnSetup setup(none.fd, child_out.fd, none.fd);
    rc = posix_spawnp(&pid, args[0].c_str(), setup.actions(), setup.attr(), c_args.data(), environ);
  }
  // While this program holds a write end of the pipe, the reader would not see the end of the
  // stream.
  child_out.reset();
  if (rc != 0) return false;
  fcntl(from.fd, F_SETFL, O_NONBLOCK);
  const int64_t until = monotonic_ms() + time_limit_ms;
  int status = 0;
  for (;;) {
    if (from.fd >= 0) {
      pollfd p{from.fd, POLLIN, 0};
      ::poll(&p, 1, kPollMs);
      for (;;) {
        char buf[4096];
        const ssize_t r = read(from.fd, buf, sizeof buf);
        if (r > 0) {
          // Once `out` holds 65536 bytes the count to append is 0, but reading goes on so that the
          // command can finish.
          out.append(buf, std::min<size_t>(static_cast<size_t>(r), kMaxOutput - out.size()));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (!(r < 0 && errno == EAGAIN)) from.reset();
        break;
      }
    } else {
      // The command may close its output and still run. With nothing left to poll, the loop sleeps
      // instead and keeps checking for its end and for the limit.
      usleep(kPollMs * 1000);
    }
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return false;
    if (monotonic_ms() >= until) {
      stop(pid, status);
      return false;
    }
  }
  // Output written between the last read and the command's end is still in the pipe. The read does
  // not block, even if a process the command left behind holds the pipe open.
  if (from.fd >= 0) {
    char buf[4096];
    ssize_t r;
    while ((r = read(from.fd, buf, sizeof buf)) > 0) {
      out.append(buf, std::min<size_t>(static_cast<size_t>(r), kMaxOutput - out.size()));
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

LpPrinter LpPrinter::from_environment() {
  Settings s;
  std::string error;
  // Unset and empty mean the same here, and both leave the default command in place.
  if (const char* lp = std::getenv("SETUP161_LP"); lp && *lp) {
    std::vector<std::string> words;
    std::string why;
    if (!split_words(lp, words, why)) {
      error = "SETUP161_LP: " + why + ".";
    } else if (words.empty()) {
      error = "SETUP161_LP names no command.";
    } else {
      s.command = std::move(words);
    }
  }
  if (const char* form = std::getenv("SETUP161_PRINT"); form && *form) {
    const std::string f = form;
    if (f == "raw") {
      s.form = Settings::Form::kRaw;
    } else if (f == "text") {
      // The comparison is exact, so "RAW" is refused. An error already found in SETUP161_LP is
      // kept, since one line is all the operator sees.
      s.form = Settings::Form::kText;
    } else if (f != "pdf" && error.empty()) {
      error = "SETUP161_PRINT is \"" + f + "\"; it may be pdf, text or raw.";
    }
  }
  return LpPrinter(std::move(s), std::move(error));
}

std::string LpPrinter::destination() const {
  const std::vector<std::string>& c = settings_.command;
  // Starts after the program's name and takes the first match, written as "-d shop" or "-dshop". A
  // lone "-d" as the last word names nothing, and the result is empty.
  for (size_t i = 1; i < c.size(); ++i) {
    if (c[i] == "-d" && i + 1 < c.size()) return c[i + 1];
    if (c[i].size() > 2 && c[i].rfind("-d", 0) == 0) return c[i].substr(2);
  }
  return {};
}

namespace {

constexpr const char* kTextFormat = "document-format=text/plain";

// lp's "Unsupported document-format" in any language names the format.
bool refuses_pdf(const PrintResult& r) {
  return r.status == PrintResult::kFailed && r.message.find("application/pdf") != std::string::npos;
}

}  // namespace

PrintResult LpPrinter::print(const PrintJob& job, const PrintPoll& poll) {
  // A bad setting is reported before anything is made or started. The result's status is kFailed
  // from the start, so the message is all that needs filling in.
  if (!setting_error_.empty() || settings_.command.empty()) {
    PrintResult result;
    result.message = setting_error_.empty() ? "No print command is set." : setting_error_;
    return result;
  }
  switch (settings_.form) {
    case Settings::Form::kRaw:
      return run(job.title, "raw", job.pc, poll);
    case Settings::Form::kText:
      return run(job.title, kTextFormat, job.text, poll);
    case Settings::Form::kPdf:
      break;
  }
  // The maker runs only on this path, because the raw and text forms have returned by now.
  const std::string pdf = job.pdf ? job.pdf() : std::string();
  if (pdf.empty()) {
    PrintResult r = run(job.title, kTextFormat, job.text, poll);
    // The note is for a maker that gave nothing. A job without a maker goes as text with no
    // remark.
    if (r.status == PrintResult::kPrinted && job.pdf) {
      r.note = "The printed report could not be made: the report went as text.";
    }
    return r;
  }
  PrintResult r = run(job.title, "document-format=application/pdf", pdf, poll);
  // Only a refusal of the format leads to a second attempt. A cancel, a time limit or any other
  // failure is returned as it is, so the text is not sent after the operator has stopped the job.
  if (!refuses_pdf(r)) return r;
  r = run(job.title, kTextFormat, job.text, poll);
  if (r.status == PrintResult::kPrinted) {
    r.note = "The queue takes no PDF: the report went as text.";
  }
  return r;
}

PrintResult LpPrinter::run(const std::string& title, const char* format, std::string_view doc,
                           const PrintPoll& poll) {
  PrintResult result;
  const std::string& program = settings_.command.at(0);
  // A fresh copy for each attempt, so the PDF's title and format words do not pile up in front of
  // the text's.
  std::vector<std::string> args = settings_.command;
  if (!title.empty()) {
    args.push_back("-t");
    args.push_back(title);
  }
  args.push_back("-o");
  args.push_back(format);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fd in;
  in.fd = document_file(doc, result.message);
  if (in.fd < 0) return result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.message = "Cannot start " + program + ": " + std::strerror(errno) + ".";
    return result;
  }
  Fd out{out_pipe[0]}, out_child{out_pipe[1]};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.message = "Cannot start " + program + ": " + std::strerror(errno) + ".";
    return result;
  }
  Fd err{err_pipe[0]}, err_child{err_pipe[1]};

  pid_t pid = -1;
  int rc;
  {
    SpawnSetup setup(in.fd, out_child.fd, err_child.fd);
    rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  }
  out_child.reset();
  err_child.reset();
  if (rc != 0) {
    // posix_spawnp returns the error number itself, so errno is not used here as it is for the
    // pipes.
    result.message = "Cannot start " + program + ": " + std::strerror(rc) + ".";
    return result;
  }
  fcntl(out.fd, F_SETFL, O_NONBLOCK);
  fcntl(err.fd, F_SETFL, O_NONBLOCK);

  std::string said, complaint;
  int status = 0;
  const int64_t start = monotonic_ms();
  for (;;) {
    pollfd fds[2];
    int n = 0;
    // A stream that has ended is left out: poll would report it ready at once each time, and the
    // loop would spin.
    if (out.fd >= 0) fds[n++] = {out.fd, POLLIN, 0};
    if (err.fd >= 0) fds[n++] = {err.fd, POLLIN, 0};
    if (n > 0) {
      ::poll(fds, n, kPollMs);
    } else {
      usleep(kPollMs * 1000);
    }
    if (out.fd >= 0 && !read_some(out.fd, said)) out.reset();
    if (err.fd >= 0 && !read_some(err.fd, complaint)) err.reset();
    const pid_t w = waitpid(pid, &status, WNOHANG);
    // The command's end is checked before the cancel and the limit, so a job that is already
    // through is judged by its exit status.
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      result.message = program + ": " + std::strerror(errno) + ".";
      return result;
    }
    const int elapsed = static_cast<int>(monotonic_ms() - start);
    if (poll && !poll(elapsed)) {
      stop(pid, status);
      result.status = PrintResult::kCancelled;
      return result;
    }
    if (elapsed >= settings_.time_limit_ms) {
      stop(pid, status);
      result.message = "Printing stopped: " + program + " did not finish in " +
                       seconds_text(settings_.time_limit_ms) + ".";
      return result;
    }
  }
  // What it wrote just before it ended.
  if (out.fd >= 0) read_some(out.fd, said);
  if (err.fd >= 0) read_some(err.fd, complaint);

  const std::string reason = first_line(complaint);
  // The command's standard input shares its offset with in.fd, so the position here is the number
  // of bytes consumed. With 1048576 bytes to print and 1000 read, the two differ and the job fails
  // despite exit status 0.
  const bool read_all = lseek(in.fd, 0, SEEK_CUR) == static_cast<off_t>(doc.size());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (read_all) {
      result.status = PrintResult::kPrinted;
      result.request = request_id(said);
      return result;
    }
    result.message = "Printing failed: " + program + " did not take the whole report.";
  } else if (!reason.empty()) {
    // The service's own words say best why it refused.
    result.message = reason;
  } else if (WIFSIGNALED(status)) {
    result.message = "Printing failed: " + program + " ended by signal " +
                     std::to_string(WTERMSIG(status)) + ".";
  } else {
    result.message = "Printing failed: " + program + " ended with status " +
                     std::to_string(WEXITSTATUS(status)) + ".";
  }
  return result;
}
