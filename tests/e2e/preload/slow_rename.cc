// Preloaded into the programs by end-to-end tests: every rename() waits
// $SLOW_RENAME_MS milliseconds first, as on a slow disk, so that two saves
// at once overlap for certain.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using RenameFn = int (*)(const char*, const char*);
  static RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  if (const char* ms = std::getenv("SLOW_RENAME_MS")) {
    const long n = std::strtol(ms, nullptr, 10);
    struct timespec t = {n / 1000, (n % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
  return real(from, to);
}
