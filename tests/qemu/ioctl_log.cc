// Preloaded into the program in the guest: logs every console ioctl
// (KDMKTONE, KDSKBMODE, ...) with its result to $QEMU_IOCTL_LOG, so a test
// can tell that the tone was asked for and taken even though nobody hears it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

void log_call(unsigned long req, unsigned long arg, int ret, int err) {
  const char* path = std::getenv("QEMU_IOCTL_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[128];
  int n = std::snprintf(line, sizeof line, "ioctl 0x%lx arg 0x%lx ret %d errno %d\n", req, arg, ret,
                        ret == 0 ? 0 : err);
  if (n > 0) {
    ssize_t w = write(fd, line, static_cast<size_t>(n));
    (void)w;
  }
  close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long req, ...) {
  static IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  va_list ap;
  va_start(ap, req);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int ret = real(fd, req, arg);
  const int err = errno;
  // The console's own requests: 0x4Bxx.
  if ((req & 0xFF00) == 0x4B00 && (req >> 16) == 0) {
    log_call(req, reinterpret_cast<unsigned long>(arg), ret, err);
  }
  errno = err;
  return ret;
}
