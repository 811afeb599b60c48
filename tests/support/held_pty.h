// A pseudo-terminal that another program holds for exclusive use, as a
// terminal program or a second download would: its line open with TIOCEXCL
// set and an exclusive flock on it. Tests check that a refused open leaves
// both exactly as they were.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

struct HeldPty {
  HeldPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return;
    path = name;
    line = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0) return;
    held = ioctl(line, TIOCEXCL) == 0 && flock(line, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldPty() {
    if (line >= 0) ::close(line);
    if (master >= 0) ::close(master);
  }
  HeldPty(const HeldPty&) = delete;
  HeldPty& operator=(const HeldPty&) = delete;

  // The holder's exclusive use, as the line reports it.
  bool exclusive() const {
    int excl = 0;
    return ioctl(line, TIOCGEXCL, &excl) == 0 && excl != 0;
  }
  // The holder's lock: a new opener cannot take it. An open refused by the
  // exclusive use (without root's rights) cannot ask, and counts as locked.
  bool locked() const {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    const bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
  }

  int master = -1;
  int line = -1;
  std::string path;
  bool held = false;
};
