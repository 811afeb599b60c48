// qemu_probe: the guest's eyes for the real-kernel tests. It reads what a
// person at the virtual PC would see (the console's cells and colours) and
// the kernel state the program must leave behind (keyboard mode, console
// mode, serio driver), and holds or catches devices for the scenarios.
// Linked statically: the guest has only what the harness puts in.
//
//   qemu_probe kd TTY                   kbmode=N kdmode=N leds=N
//   qemu_probe reset TTY                Unicode keyboard mode, output not held (cleanup)
//   qemu_probe screen VCSA [attrs]      rows of text ('.' for non-ASCII), then attributes
//   qemu_probe wait VCSA MS TEXT...     until every TEXT is on screen (exit 1: timed out)
//   qemu_probe wait-gone VCSA MS TEXT   until TEXT is off the screen
//   qemu_probe hold PATH MS             opens and flock()s PATH as another program would
//   qemu_probe catch PID SERIO MS       SIGSTOPs PID while SERIO is bound to serio_raw
//   qemu_probe serport TTY MS           attaches the serport line discipline to TTY
//   qemu_probe irq TTY N                tells the 8250 driver the port's interrupt line
//   qemu_probe record SRC DST MS        copies SRC (usbmon's text) to DST until SIGTERM
//   qemu_probe as UID GID GROUPS PROGRAM...  PROGRAM as that user, in GROUPS (1,2,...)
//   qemu_probe init PROGRAM...          process 1: runs PROGRAM, reaps orphans, powers off
//   qemu_probe uinput NAME PLAN GO MS   a second keyboard, NAME, through /dev/uinput: once
//                                       GO exists it plays PLAN ("ms scan keycode press"
//                                       lines) at its times; gone after MS or GO.end
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/kd.h>
#include <linux/serial.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

int usage() {
  std::fprintf(stderr,
               "usage: qemu_probe kd|screen|wait|wait-gone|hold|catch|serport|record|uinput ...\n");
  return 2;
}

int kd(const char* tty) {
  int fd = open(tty, O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    std::perror(tty);
    return 1;
  }
  int kbmode = -1, kdmode = -1;
  char leds = 0;
  if (ioctl(fd, KDGKBMODE, &kbmode) != 0) kbmode = -1;
  if (ioctl(fd, KDGETMODE, &kdmode) != 0) kdmode = -1;
  if (ioctl(fd, KDGETLED, &leds) != 0) leds = -1;
  std::printf("kbmode=%d kdmode=%d leds=%d\n", kbmode, kdmode, leds);
  close(fd);
  return 0;
}

int reset(const char* tty) {
  int fd = open(tty, O_RDWR | O_NOCTTY);
  if (fd < 0 || ioctl(fd, KDSKBMODE, K_UNICODE) != 0) {
    std::perror(tty);
    return 1;
  }
  // Scroll Lock on the console holds its output as Ctrl+S does.
  tcflow(fd, TCOON);
  close(fd);
  return 0;
}

struct Screen {
  int rows = 0, cols = 0, x = 0, y = 0;
  std::vector<unsigned char> cells;  // char, attribute, ...
  std::string text;                  // rows joined by '\n'
};

bool read_screen(const char* vcsa, Screen& s) {
  int fd = open(vcsa, O_RDONLY);
  if (fd < 0) return false;
  std::vector<unsigned char> buf(4 + 2 * 256 * 128);
  ssize_t n = pread(fd, buf.data(), buf.size(), 0);
  close(fd);
  if (n < 4) return false;
  s.rows = buf[0];
  s.cols = buf[1];
  s.x = buf[2];
  s.y = buf[3];
  const size_t need = 4 + 2 * static_cast<size_t>(s.rows) * s.cols;
  if (static_cast<size_t>(n) < need) return false;
  s.cells.assign(buf.begin() + 4, buf.begin() + static_cast<long>(need));
  s.text.clear();
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.cols; ++c) {
      unsigned char ch = s.cells[2 * (r * s.cols + c)];
      s.text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
    }
    s.text += '\n';
  }
  return true;
}

void print_screen(const Screen& s, bool attrs) {
  // Cursor as 1-based column and row.
  std::printf("screen %d %d %d %d\n", s.rows, s.cols, s.x + 1, s.y + 1);
  std::fputs(s.text.c_str(), stdout);
  if (!attrs) return;
  std::printf("attrs\n");
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.cols; ++c) {
      std::printf("%02x", s.cells[2 * (r * s.cols + c) + 1]);
    }
    std::printf("\n");
  }
  std::printf("chars\n");
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.cols; ++c) std::printf("%02x", s.cells[2 * (r * s.cols + c)]);
    std::printf("\n");
  }
}

int screen(const char* vcsa, bool attrs) {
  Screen s;
  if (!read_screen(vcsa, s)) {
    std::perror(vcsa);
    return 1;
  }
  print_screen(s, attrs);
  return 0;
}

// Polls the screen every 20 ms; shows it at the end either way.
int wait_screen(const char* vcsa, int ms, std::vector<std::string> texts, bool gone) {
  const long long end = now_ms() + ms;
  Screen s;
  for (;;) {
    bool ok = read_screen(vcsa, s);
    if (ok) {
      bool all = true;
      for (const std::string& t : texts) {
        // A text is looked for in a row (not across rows).
        bool found = s.text.find(t) != std::string::npos;
        if (found == gone) all = false;
      }
      if (all) {
        print_screen(s, true);
        return 0;
      }
    }
    if (now_ms() >= end) break;
    sleep_ms(20);
  }
  std::printf("timed out after %d ms waiting for the screen to %s:", ms, gone ? "lose" : "show");
  for (const std::string& t : texts) std::printf(" [%s]", t.c_str());
  std::printf("\n");
  if (!s.text.empty()) print_screen(s, false);
  return 1;
}

int hold(const char* path, int ms) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::perror("flock");
    return 1;
  }
  std::printf("holding %s\n", path);
  std::fflush(stdout);
  sleep_ms(ms);
  return 0;
}

// Takes a copy of every socket that process `pid` holds and keeps them for
// `ms`: a guard whose owner dies meanwhile does not see its owner's end
// close.
int hold_sockets(pid_t pid, int ms) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    std::perror("pidfd_open");
    return 1;
  }
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) {
    std::perror(dir.c_str());
    return 1;
  }
  int held = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[128];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0 || std::strncmp(target, "socket:", 7) != 0) continue;
    if (syscall(SYS_pidfd_getfd, pidfd, std::atoi(e->d_name), 0) >= 0) ++held;
  }
  closedir(d);
  if (held == 0) {
    std::printf("process %d holds no socket\n", static_cast<int>(pid));
    return 1;
  }
  std::printf("holding %d sockets\n", held);
  std::fflush(stdout);
  sleep_ms(ms);
  return 0;
}

std::string driver_of(const std::string& port_dir) {
  char buf[512];
  ssize_t n = readlink((port_dir + "/driver").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string t(buf, static_cast<size_t>(n));
  return t.substr(t.rfind('/') + 1);
}

char proc_state(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  return p && p[1] == ' ' ? p[2] : 0;
}

// Freezes the program at a moment it holds the keyboard: a SIGKILL then
// lands mid-transfer, with the port bound to serio_raw. The moment is its
// open of /dev/serio_rawN (an inotify event on /dev); this process runs at
// real-time priority so that the SIGSTOP arrives before the program takes
// another step. Exit 0 caught, 3 the program ended, 1 timed out.
int catch_bound(pid_t pid, const char* serio, int ms) {
  sched_param sp{};
  sp.sched_priority = 50;
  if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0) std::perror("sched_setscheduler");
  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, "/dev", IN_OPEN) < 0) {
    std::perror("inotify");
    return 1;
  }
  const std::string dir = std::string("/sys/bus/serio/devices/") + serio;
  const long long end = now_ms() + ms;
  int misses = 0;
  while (now_ms() < end) {
    if (kill(pid, 0) != 0) {
      std::printf("process %d ended\n", pid);
      return 3;
    }
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = read(in, buf, sizeof buf);
    bool opened = false;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->len > 0 && std::strncmp(ev->name, "serio_raw", 9) == 0) opened = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
    if (!opened) continue;
    kill(pid, SIGSTOP);
    for (int i = 0; i < 200 && proc_state(pid) != 'T'; ++i) sleep_ms(1);
    if (proc_state(pid) == 'T' && driver_of(dir) == "serio_raw") {
      std::printf("stopped %d with %s bound to serio_raw (after %d misses)\n", pid, serio, misses);
      return 0;
    }
    ++misses;
    kill(pid, SIGCONT);
  }
  std::printf("timed out: %s never stayed bound to serio_raw (%d misses)\n", serio, misses);
  return 1;
}

// What inputattach does: the serport line discipline on a serial port
// makes a serio port of it once read() is called; it stays while the read
// blocks.
int serport(const char* tty, int ms) {
  int fd = open(tty, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(tty);
    return 1;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  int ldisc = N_MOUSE;
  if (ioctl(fd, TIOCSETD, &ldisc) != 0) {
    std::perror("TIOCSETD");
    return 1;
  }
  alarm(static_cast<unsigned>((ms + 999) / 1000));
  signal(SIGALRM, [](int) {});
  char c;
  ssize_t n = read(fd, &c, 1);  // blocks while the serio port exists
  std::printf("serport read returned %zd (%s)\n", n, n < 0 ? std::strerror(errno) : "");
  return 0;
}

// The guest's command port has an interrupt line of its own: two ISA
// ports on one edge-triggered line lose interrupts.
int set_irq(const char* tty, int irq) {
  int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
  serial_struct ss{};
  if (fd < 0 || ioctl(fd, TIOCGSERIAL, &ss) != 0) {
    std::perror(tty);
    return 1;
  }
  ss.irq = irq;
  if (ioctl(fd, TIOCSSERIAL, &ss) != 0) {
    std::perror("TIOCSSERIAL");
    return 1;
  }
  close(fd);
  return 0;
}

volatile sig_atomic_t g_stop = 0;

// Copies what a device file gives (the text of usbmon) into DST until
// SIGTERM or MS, then what it still holds: every event up to the SIGTERM is
// in DST when this ends. DST.ready appears once SRC is open, so nothing
// after that is missed. usbmon cannot be polled and keeps few events (it
// drops the rest): its reads are tried every 2 ms, at real-time priority so
// that a busy program does not delay them.
int record(const char* src, const char* dst, int ms) {
  sched_param sp{};
  sp.sched_priority = 40;
  if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0) std::perror("sched_setscheduler");
  int in = open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    std::perror(src);
    return 1;
  }
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(dst);
    return 1;
  }
  signal(SIGTERM, [](int) { g_stop = 1; });
  const std::string ready = std::string(dst) + ".ready";
  close(open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  const long long end = now_ms() + ms;
  std::vector<char> buf(65536);
  for (;;) {
    const bool last = g_stop || now_ms() >= end;
    ssize_t n;
    while ((n = read(in, buf.data(), buf.size())) > 0) {
      if (write(out, buf.data(), static_cast<size_t>(n)) != n) return 1;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      std::perror(src);
      return 1;
    }
    if (last) return 0;
    sleep_ms(2);
  }
}

// Runs PROGRAM as an ordinary user: no capabilities, the groups given.
int run_as(int uid, int gid, const char* groups, char** argv) {
  std::vector<gid_t> list;
  for (const char* p = groups; *p;) {
    list.push_back(static_cast<gid_t>(std::strtoul(p, nullptr, 10)));
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
  if (setgroups(list.size(), list.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::perror("setuid");
    return 1;
  }
  execvp(argv[0], argv);
  std::perror(argv[0]);
  return 127;
}

// Process 1 inherits every orphan and is told of each one's end; a shell
// there has its reads cut short by those signals. This one only reaps.
int init(char** argv) {
  pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  for (;;) {
    int status = 0;
    pid_t p = wait(&status);
    if (p == child || (p < 0 && errno == ECHILD)) break;
  }
  sync();
  reboot(RB_POWER_OFF);
  return 0;
}

}  // namespace

// A keyboard of its own beside the PC's, as a USB keyboard would be: it
// exists before the program starts (which opens its keyboards then), and
// types only once the scenario says so.
int uinput_keyboard(const char* name, const char* plan, const char* go, int ms) {
  const long long start = now_ms();
  const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("/dev/uinput");
    return 1;
  }
  ioctl(fd, UI_SET_EVBIT, EV_KEY);
  ioctl(fd, UI_SET_EVBIT, EV_SYN);
  for (int k = 1; k < 256; ++k) ioctl(fd, UI_SET_KEYBIT, k);
  uinput_setup setup{};
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 0x1209;
  setup.id.product = 0x0161;
  std::snprintf(setup.name, sizeof setup.name, "%s", name);
  if (ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0) {
    std::perror("uinput device");
    return 1;
  }
  std::printf("created\n");
  std::fflush(stdout);
  auto emit = [fd](int type, int code, int value) {
    input_event ev{};
    ev.type = static_cast<unsigned short>(type);
    ev.code = static_cast<unsigned short>(code);
    ev.value = value;
    return write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
  };
  int status = 0;
  while (access(go, F_OK) != 0 && now_ms() - start < ms) sleep_ms(10);
  if (FILE* f = std::fopen(plan, "r")) {
    const long long t0 = now_ms();
    long long at = 0;
    int scan = 0, code = 0, press = 0;
    while (std::fscanf(f, "%lld %d %d %d", &at, &scan, &code, &press) == 4) {
      const long long wait = t0 + at - now_ms();
      if (wait > 0) sleep_ms(static_cast<int>(wait));
      if (!emit(EV_KEY, code, press) || !emit(EV_SYN, SYN_REPORT, 0)) status = 1;
    }
    std::fclose(f);
  } else {
    std::perror(plan);
    status = 1;
  }
  const std::string end = std::string(go) + ".end";
  while (access(end.c_str(), F_OK) != 0 && now_ms() - start < ms) sleep_ms(10);
  ioctl(fd, UI_DEV_DESTROY);
  close(fd);
  return status;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "kd" && argc == 3) return kd(argv[2]);
  if (cmd == "reset" && argc == 3) return reset(argv[2]);
  if (cmd == "screen" && (argc == 3 || argc == 4)) return screen(argv[2], argc == 4);
  if ((cmd == "wait" || cmd == "wait-gone") && argc >= 5) {
    return wait_screen(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc),
                       cmd == "wait-gone");
  }
  if (cmd == "hold" && argc == 4) return hold(argv[2], std::atoi(argv[3]));
  if (cmd == "hold-sockets" && argc == 4)
    return hold_sockets(std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "catch" && argc == 5)
    return catch_bound(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
  if (cmd == "record" && argc == 5) return record(argv[2], argv[3], std::atoi(argv[4]));
  if (cmd == "as" && argc >= 6)
    return run_as(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv + 5);
  if (cmd == "init" && argc >= 3) return init(argv + 2);
  if (cmd == "irq" && argc == 4) return set_irq(argv[2], std::atoi(argv[3]));
  if (cmd == "serport" && argc == 4) return serport(argv[2], std::atoi(argv[3]));
  if (cmd == "uinput" && argc == 6)
    return uinput_keyboard(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  return usage();
}
