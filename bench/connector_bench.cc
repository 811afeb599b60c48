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

#include "download/download.h"
#include "image/setup_file.h"
#include "kbsim/kbsim.h"
#include "support/headless.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"

int main() {
  const std::string out = "/tmp/setup161-connector-bench-" + std::to_string(getpid()) + ".map";
  Kbsim kb({"--connector", "--pace", "--out", out, "--expect", factory_file_path()});
  if (kb.device().empty()) {
    std::fprintf(stderr, "connector_bench: cannot start %s\n", kbsim_path().c_str());
    return 1;
  }
  setenv("SETUP161_KBD", kb.device().c_str(), 1);

  // Esc at the question after the transfer: download returns at once.
  Headless fe("<Esc>");
  fe.use_real_clock(true);
  Console con(fe);
  auto img = std::make_unique<SetupImage>();
  auto dl = std::make_unique<DownloadState>();
  ExitHooks hooks;
  int record = 0;
  size_t used = 0;
  if (parse_setup_records(read_file(factory_file_path()), img->working, record, used) !=
      SetupParse::kOk) {
    std::fprintf(stderr, "connector_bench: cannot read %s\n", factory_file_path().c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  download(con, hooks, *img, *dl, "DEFAULT.MAP", DownloadPort::kConnector);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t sent = dl->connector.bytes_sent, received = dl->connector.bytes_received;
  const bool success = row_text(con, 23).rfind("  download successful!", 0) == 0;
  dl.reset();
  const int kb_status = kb.wait(10000);
  const std::string summary = kb.output();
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
