// Downloads the factory setup file through the keyboard connector to
// kbsim --connector --pace, which gives every byte on the wire the time of
// a PS/2 byte, and compares the transfer time with what the pacing
// implies: every byte that crosses the connector, in both directions, at
// that time. Above 1 is our own time between the exchanges.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ctx.h"
#include "download/download.h"
#include "download/kbsim.h"
#include "image/setup_file.h"
#include "platform/headless.h"
#include "support/test_support.h"

namespace {

std::string own_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main() {
  const std::string out = "/tmp/setup161-connector-bench-" + std::to_string(getpid()) + ".map";
  const std::string cmd =
      own_dir() + "/kbsim --connector --pace --out " + out + " --expect " + factory_file_path();
  std::FILE* kb = popen(cmd.c_str(), "r");
  char line[256];
  if (!kb || !std::fgets(line, sizeof line, kb)) {
    std::fprintf(stderr, "connector_bench: cannot start %s\n", cmd.c_str());
    return 1;
  }
  std::string device(line);
  if (!device.empty() && device.back() == '\n') device.pop_back();
  setenv("SETUP161_KBD", device.c_str(), 1);

  // Esc at the question after the transfer: download returns at once.
  Headless fe("<Esc>");
  fe.use_real_clock(true);
  Console con(fe);
  auto ctx = std::make_unique<Ctx>(con);
  std::FILE* f = std::fopen(factory_file_path().c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "connector_bench: cannot read %s\n", factory_file_path().c_str());
    return 1;
  }
  init_file_buf(*ctx, f);
  std::fclose(f);

  const auto start = std::chrono::steady_clock::now();
  download(*ctx, 3);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t sent = ctx->dl.kbd.bytes_sent, received = ctx->dl.kbd.bytes_received;
  const bool success = row_text(con, 23).rfind("  download successful!", 0) == 0;
  ctx.reset();
  std::string summary;
  while (std::fgets(line, sizeof line, kb)) summary += line;
  const int kb_status = pclose(kb);
  std::remove(out.c_str());

  const double implied = static_cast<double>(sent + received) * kPs2ByteUs / 1e6;
  std::printf("keyboard-connector download of the factory file, %d us a byte on the wire\n",
              kPs2ByteUs);
  std::printf("  bytes sent      %8llu\n", static_cast<unsigned long long>(sent));
  std::printf("  bytes received  %8llu\n", static_cast<unsigned long long>(received));
  std::printf("  pacing implies  %8.3f s\n", implied);
  std::printf("  transfer time   %8.3f s\n", secs);
  std::printf("  ratio           %8.4f (target below 1.05)\n", secs / implied);
  if (!success || kb_status != 0) {
    std::printf("  download failed: kbsim %d\n%s", kb_status, summary.c_str());
    return 1;
  }
  return 0;
}
