// Downloads the factory setup file to one kbsim keyboard at 9600 bit/s, then
// to eight at once, and prints both times and their ratio: parallel ports
// must not slow each other (target: at most 1.1).
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "tool/fleet.h"
#include "tool/load.h"

namespace {

struct Keyboard {
  std::unique_ptr<Kbsim> kbsim;
  std::string device, out;
};

// Seconds for the download to `count` keyboards at once, or -1 when one of
// them did not receive the file.
double download_to(int count, const uint8_t (*records)[kSlotSize]) {
  std::vector<Keyboard> kbs(static_cast<size_t>(count));
  std::vector<std::string> devices;
  for (int i = 0; i < count; ++i) {
    Keyboard& k = kbs[static_cast<size_t>(i)];
    k.out =
        "/tmp/setup161-fleet-bench-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".map";
    k.kbsim = std::make_unique<Kbsim>(std::vector<std::string>{"--baud", "9600", "--out", k.out,
                                                               "--expect", factory_file_path()});
    k.device = k.kbsim->device();
    if (k.device.empty()) {
      std::fprintf(stderr, "fleet_bench: cannot start %s\n", kbsim_path().c_str());
      return -1;
    }
    devices.push_back(k.device);
  }

  tool::Fleet fleet(devices, records);
  const auto start = std::chrono::steady_clock::now();
  fleet.start();
  const auto results = fleet.join();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  bool ok = true;
  for (size_t i = 0; i < kbs.size(); ++i) {
    const int kb_status = kbs[i].kbsim->wait(10000);
    const std::string summary = kbs[i].kbsim->output();
    std::remove(kbs[i].out.c_str());
    if (!results[i].ok || kb_status != 0) {
      std::printf("  %s failed: %s\n%s", kbs[i].device.c_str(),
                  tool::failure_text(results[i].failure).c_str(), summary.c_str());
      ok = false;
    }
  }
  return ok ? secs : -1;
}

}  // namespace

int main() {
  tool::SetupFile file;
  std::string error;
  if (tool::load_setup_file(factory_file_path(), file, error) != tool::Load::kLoaded) {
    std::fprintf(stderr, "fleet_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("download of the factory file at 9600 bit/s, 8N2\n");
  const double one = download_to(1, file.img->working);
  if (one < 0) return 1;
  std::printf("  one keyboard     %8.3f s\n", one);
  const double eight = download_to(8, file.img->working);
  if (eight < 0) return 1;
  std::printf("  eight at once    %8.3f s\n", eight);
  std::printf("  ratio            %8.4f (target at most 1.1)\n", eight / one);
  return 0;
}
