// Downloads the factory setup file to kbsim pacing the line at 9600 bit/s
// and compares the transfer time with what the line allows: every byte that
// crosses it, in both directions, at 11 bits a byte. Above 1 is our own idle
// time between frames (the simulated keyboard answers at once).
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/download.h"
#include "image/setup_file.h"
#include "platform/serial.h"
#include "support/headless.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"

int main() {
  const std::string out = "/tmp/setup161-bench-" + std::to_string(getpid()) + ".map";
  Kbsim kb({"--baud", "9600", "--out", out, "--expect", factory_file_path()});
  if (kb.device().empty()) {
    std::fprintf(stderr, "download_bench: cannot start %s\n", kbsim_path().c_str());
    return 1;
  }
  setenv("SETUP161_COM1", kb.device().c_str(), 1);

  Headless fe;
  fe.use_real_clock(true);
  Console con(fe);
  auto img = std::make_unique<SetupImage>();
  auto dl = std::make_unique<DownloadState>();
  ExitHooks hooks;
  int record = 0;
  size_t used = 0;
  if (parse_setup_records(read_file(factory_file_path()), img->working, record, used) !=
      SetupParse::kOk) {
    std::fprintf(stderr, "download_bench: cannot read %s\n", factory_file_path().c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  try {
    download(con, hooks, *img, *dl, "DEFAULT.MAP", DownloadPort::kCom1);
  } catch (const ExitProgram& e) {
    status = e.status;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t sent = dl->serial.bytes_sent, received = dl->serial.bytes_received;
  dl.reset();  // lets go of the port, so kbsim ends
  const int kb_status = kb.wait(10000);
  const std::string summary = kb.output();
  std::remove(out.c_str());

  const double limit = static_cast<double>(sent + received) * kBitsPerByte / kLineBaud;
  std::printf("download of the factory file at 9600 bit/s, 8N2\n");
  std::printf("  bytes sent      %8llu\n", static_cast<unsigned long long>(sent));
  std::printf("  bytes received  %8llu\n", static_cast<unsigned long long>(received));
  std::printf("  line limit      %8.3f s\n", limit);
  std::printf("  transfer time   %8.3f s\n", secs);
  std::printf("  ratio           %8.4f (target below 1.05)\n", secs / limit);
  if (status != 0 || kb_status != 0) {
    std::printf("  download failed: exit status %d, kbsim %d\n%s", status, kb_status,
                summary.c_str());
    return 1;
  }
  return 0;
}
