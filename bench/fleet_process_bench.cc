// The real setup161-tool download as its own process against 1, 64 and 256
// kbsim keyboards paced at 9600 bit/s (or the counts given as arguments),
// and against one paced keyboard-connector simulator. For each run: the
// wall time and its ratio to one keyboard (the single one also against the
// line's floor), CPU seconds per keyboard (the tool and its guard
// processes), read and write calls per exchange (/proc/PID/io), all system
// calls per exchange under strace -c where it is installed (a separate,
// traced run of at most 64 keyboards: tracing slows what it counts), and
// the tool's peak resident set. Then the duplicate check over 4,096 port
// names. Goals: 256 keyboards at most 1.02 times one, at most 0.05 CPU-s a
// keyboard, at most 6 system calls an exchange, the single download at
// most 1.01 times the floor, the connector at most 1.02.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "download/frame.h"
#include "download/serial_transfer.h"
#include "image/setup_file.h"
#include "kbsim/kbsim.h"
#include "platform/serial.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "tool/fleet.h"

namespace {

struct Run {
  bool ok = false;
  double wall = 0, cpu = 0;
  long max_rss_kb = 0;
  long long syscr = 0, syscw = 0;  // from /proc/PID/io, -1 when unreadable
};

// /proc/PID/io of a child that has ended and is not yet reaped.
void read_io(pid_t pid, Run& r) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  r.syscr = r.syscw = -1;
  for (std::string key; in >> key;) {
    long long v = 0;
    in >> v;
    if (key == "syscr:") r.syscr = v;
    if (key == "syscw:") r.syscw = v;
  }
}

// Runs `argv` (standard output and error to `log`) to its end, at most
// `limit_s` seconds.
Run run_tool(const std::vector<std::string>& argv, const std::string& log, int limit_s) {
  Run r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  const auto until = start + std::chrono::seconds(limit_s);
  siginfo_t si{};
  for (;;) {
    si.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        si.si_pid == pid) {
      break;
    }
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      break;
    }
    usleep(2000);
  }
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  read_io(pid, r);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.max_rss_kb = ru.ru_maxrss;
  r.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  return r;
}

// All system calls that strace -c -f counted, or -1.
long long strace_total(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    if (!words.empty() && words.back() == "total" && words.size() >= 4) {
      return std::atoll(words[3].c_str());
    }
  }
  return -1;
}

bool have_strace() {
  return std::system("strace -V > /dev/null 2>&1") == 0;
}

struct Keyboards {
  std::vector<std::unique_ptr<Kbsim>> sims;
  std::vector<std::string> outs;
  bool started = true;
};

Keyboards start_keyboards(int n, const std::vector<std::string>& extra, const std::string& tag) {
  Keyboards k;
  for (int i = 0; i < n; ++i) {
    const std::string out = "/tmp/setup161-process-bench-" + std::to_string(getpid()) + "-" + tag +
                            "-" + std::to_string(i) + ".map";
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--out", out, "--expect", factory_file_path()});
    k.sims.push_back(std::make_unique<Kbsim>(args));
    k.outs.push_back(out);
    if (k.sims.back()->device().empty()) k.started = false;
  }
  return k;
}

// How many keyboards received the whole file; their files are removed.
int loaded(Keyboards& k) {
  int n = 0;
  for (size_t i = 0; i < k.sims.size(); ++i) {
    if (k.sims[i]->wait(20000) == 0) ++n;
    std::remove(k.outs[i].c_str());
  }
  return n;
}

std::vector<std::string> tool_args(const std::string& file, const Keyboards& k,
                                   const std::string& prefix) {
  std::vector<std::string> a = {program_directory() + "setup161-tool", "download", file, "--quiet"};
  for (const auto& s : k.sims) a.insert(a.end(), {"--port", prefix + s->device()});
  return a;
}

// Bytes of the whole transfer on each transport, from the frames.
struct Traffic {
  uint64_t serial_out = 0, serial_in = 0, connector_out = 0, connector_in = 0;
};
Traffic traffic_of(const uint8_t (*records)[kSlotSize]) {
  Traffic t;
  uint64_t frames = 0;
  for (int r = 0; r < kRecords; ++frames, ++r) t.connector_out += record_frame(records[r]).size;
  t.connector_out += text_frame(kEndFrameText).size;
  ++frames;
  t.serial_out = t.connector_out + 2;             // the enter-setup command
  t.serial_in = (frames + 1) * 7;                 // one reply each, "R00000" ETX
  t.connector_out += 1;                           // the enter-setup byte
  t.connector_in = 2 * t.connector_out + frames;  // acknowledge, answer; a verdict a frame
  return t;
}

// A raw line on `device` whose reads wait for one byte; -1 when it does not
// open.
int open_raw(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// The least any program can take through the simulated serial line: each
// command written whole and its reply read up to its ETX with plain
// blocking calls, nothing else (no check of the line after the end
// frame). The tool's time above this one is its own.
double bare_serial_client(const std::string& device, const uint8_t (*records)[kSlotSize]) {
  const int fd = open_raw(device);
  if (fd < 0) return -1;
  bool ok = true;
  auto exchange = [&](const uint8_t* bytes, size_t n) {
    if (::write(fd, bytes, n) != static_cast<ssize_t>(n)) ok = false;
    for (uint8_t in[64]; ok;) {
      const ssize_t got = ::read(fd, in, sizeof in);
      if (got <= 0) ok = false;
      if (got > 0 && in[got - 1] == kETX) break;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  exchange(kSerialEnterSetup, sizeof kSerialEnterSetup);
  for (int r = 0; ok && r < kRecords; ++r) {
    const Frame f = record_frame(records[r]);
    exchange(f.bytes, f.size);
  }
  const Frame end = text_frame(kEndFrameText);
  if (ok) exchange(end.bytes, end.size);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return ok ? s : -1;
}

// The least any program can take through the simulated connector: every
// byte of the transfer written and its answers read with plain blocking
// calls, nothing else. The same simulator, pacing and pseudo-terminal hop
// as the tool's run; the tool's time above this one is its own.
double bare_connector_client(const std::string& device, const uint8_t (*records)[kSlotSize]) {
  const int fd = open_raw(device);
  if (fd < 0) return -1;
  std::vector<Frame> frames;
  for (int r = 0; r < kRecords; ++r) frames.push_back(record_frame(records[r]));
  frames.push_back(text_frame(kEndFrameText));
  bool ok = true;
  // One byte out, then its acknowledge and answer (and a frame's verdict).
  auto exchange = [&](uint8_t b, int answers) {
    if (::write(fd, &b, 1) != 1) ok = false;
    for (uint8_t in[4]; ok && answers > 0;) {
      const ssize_t n = ::read(fd, in, static_cast<size_t>(answers));
      if (n <= 0) ok = false;
      answers -= static_cast<int>(n);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  exchange(0x88, 2);
  for (const Frame& f : frames) {
    for (size_t i = 0; ok && i < f.size; ++i) exchange(f.bytes[i], i + 1 == f.size ? 3 : 2);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return ok ? s : -1;
}

// Runs `client` against a new simulator started with `sim` and prints its
// time beside the tool's `wall`, both against `floor_s`.
void compare_with_bare_client(const std::vector<std::string>& sim, const char* what,
                              double (*client)(const std::string&, const uint8_t (*)[kSlotSize]),
                              const uint8_t (*records)[kSlotSize], double wall, double floor_s) {
  Keyboards bare = start_keyboards(1, sim, "bare");
  const double least = bare.started ? client(bare.sims[0]->device(), records) : -1;
  if (least > 0 && loaded(bare) == 1) {
    std::printf(
        "  a bare client (%s, nothing else) over the same simulator: %.3f s, ratio %.4f: the "
        "pseudo-terminal hops and the simulator's wake-ups; the tool's own share %.4f\n",
        what, least, least / floor_s, (wall - least) / floor_s);
  } else {
    std::printf("  the bare client did not load the simulator\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 64, 256};
  const std::string file = factory_file_path();
  SetupImage img;
  int record = 0;
  size_t used = 0;
  if (parse_setup_records(read_file(file), img.working, record, used) != SetupParse::kOk) {
    std::fprintf(stderr, "fleet_process_bench: cannot read %s\n", file.c_str());
    return 1;
  }
  const Traffic t = traffic_of(img.working);
  const double floor_s = static_cast<double>(t.serial_out + t.serial_in) * kBitsPerByte / kLineBaud;
  const std::string log = "/tmp/setup161-process-bench-" + std::to_string(getpid()) + ".log";
  const bool strace = have_strace();
  std::printf(
      "setup161-tool download as a process, kbsim at 9600 bit/s, 8N2; "
      "%d exchanges a keyboard\n",
      kRecords + 2);
  std::printf("  %9s %8s %7s %9s %9s %10s %9s %8s\n", "keyboards", "wall s", "ratio", "CPU-s/kb",
              "rd+wr/ex", "strace/ex", "RSS MiB", "loaded");
  double one = 0;
  int status = 0;
  for (const int n : counts) {
    Keyboards k = start_keyboards(n, {"--baud", "9600"}, "s" + std::to_string(n));
    if (!k.started) {
      std::fprintf(stderr, "fleet_process_bench: cannot start %d simulators\n", n);
      return 1;
    }
    const Run r = run_tool(tool_args(file, k, ""), log, 300);
    const int got = loaded(k);
    if (one == 0) one = r.wall;
    const double exchanges = static_cast<double>(n) * (kRecords + 2);
    std::string traced = "-";
    if (strace && n <= 64) {
      Keyboards k2 = start_keyboards(n, {"--baud", "9600"}, "t" + std::to_string(n));
      std::vector<std::string> a = {"strace", "-f", "-c", "-o", log + ".strace"};
      const auto tool = tool_args(file, k2, "");
      a.insert(a.end(), tool.begin(), tool.end());
      run_tool(a, log + ".out", 300);
      loaded(k2);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f",
                    static_cast<double>(strace_total(log + ".strace")) / exchanges);
      traced = buf;
      std::remove((log + ".strace").c_str());
      std::remove((log + ".out").c_str());
    }
    char rw[32] = "-";
    if (r.syscr >= 0) {
      std::snprintf(rw, sizeof rw, "%.2f", static_cast<double>(r.syscr + r.syscw) / exchanges);
    }
    std::printf("  %9d %8.3f %7.4f %9.4f %9s %10s %9.1f %5d/%d\n", n, r.wall, r.wall / one,
                r.cpu / n, rw, traced.c_str(), static_cast<double>(r.max_rss_kb) / 1024.0, got, n);
    if (n == 1) {
      std::printf("  one keyboard against the line's floor (%.3f s): %.4f (goal at most 1.01)\n",
                  floor_s, r.wall / floor_s);
      compare_with_bare_client({"--baud", "9600"},
                               "each command written whole, its reply read to the ETX",
                               bare_serial_client, img.working, r.wall, floor_s);
    }
    if (got != n) status = 1;
  }

  // The keyboard connector, one byte a millisecond on the wire.
  {
    Keyboards k = start_keyboards(1, {"--connector", "--pace"}, "c");
    if (!k.started) return 1;
    const Run r = run_tool(tool_args(file, k, "connector:"), log, 300);
    const int got = loaded(k);
    const double implied = static_cast<double>(t.connector_out + t.connector_in) * kPs2ByteUs / 1e6;
    std::printf("setup161-tool download through the keyboard connector, %d us a byte\n",
                kPs2ByteUs);
    std::printf(
        "  pacing implies %.3f s; transfer %.3f s; ratio %.4f (goal at most 1.02); "
        "CPU %.3f s; %s\n",
        implied, r.wall, r.wall / implied, r.cpu, got == 1 ? "loaded" : "NOT loaded");
    if (got != 1) status = 1;
    compare_with_bare_client({"--connector", "--pace"}, "a write and blocking reads a byte",
                             bare_connector_client, img.working, r.wall, implied);
  }
  std::remove(log.c_str());

  // The duplicate check: 4,096 names of distinct files.
  {
    char dir[] = "/tmp/setup161-ports-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::vector<std::string> names;
    for (int i = 0; i < 4096; ++i) {
      names.push_back(std::string(dir) + "/tty" + std::to_string(i));
      const int fd = ::open(names.back().c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd >= 0) ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const bool clash = tool::find_same_keyboard(names).has_value();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("duplicate check over 4096 port names: %.4f s%s\n", s,
                clash ? " (found a clash that is none)" : "");
    for (const auto& n : names) std::remove(n.c_str());
    rmdir(dir);
  }
  return status;
}
