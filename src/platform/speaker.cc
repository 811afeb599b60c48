/*
 * Two independent helpers built on direct system calls, sharing no state.
 */
#include "platform/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

void beep_without_screen(int hz, int ms) {
  // Milliseconds go in the high 16 bits, the timer divisor in the low: 1000 Hz gives 1193.
  unsigned long arg = (static_cast<unsigned long>(ms) << 16) | (1193182UL / hz);
  if (ioctl(STDIN_FILENO, KDMKTONE, arg) != 0 && isatty(STDERR_FILENO)) {
    ssize_t r = write(STDERR_FILENO, "\a", 1);
    (void)r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string program_directory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating zero, so n sets the length.
  std::string path(buf, n);
  return path.substr(0, path.rfind('/') + 1);
}
