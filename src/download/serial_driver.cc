/*
 * Keeps the download's two serial ports in dl.com and makes the requested one the port in use.
 * set_com reuses a line that is still there or opens a new one, then clears the receive state that
 * rcv_232 fills. The lookups follow dl.com_port.
 */
#include "download/serial_driver.h"

#include "download/frame.h"

namespace {

int set_com(Ctx& ctx, int idx) {
  DownloadState& dl = ctx.dl;
  std::unique_ptr<SerialLine>& line = dl.com[idx];
  if (line && !line->gone()) {
    line->discard_input();
  } else {
    line.reset();  // a lost port gives its lock back before the new open
    const std::string path = com_device(idx + 1);
    std::string err;
    line = dl.open_line ? dl.open_line(path, err) : open_serial_port(path, err);
    if (!line) {
      dl.error = err.empty() ? "cannot open " + path : err;
      return -1;
    }
  }
  if (!dl.exit_hook_added) {
    dl.exit_hook_added = true;
    // The hook holds dl by reference, so dl must outlive the exit hooks.
    ctx.exit_hooks.push_back([&dl] {
      disCOM1(dl);
      disCOM2(dl);
    });
  }
  // Reached only on success: a failed open leaves com_port as it was.
  dl.com_port = static_cast<uint8_t>(idx);
  dl.rx_count = 0;
  dl.mbflag = 0;
  return 0;
}

SerialLine* line_in_use(DownloadState& dl) {
  // The mask keeps the index at 0 or 1.
  return dl.com[dl.com_port & 1].get();
}

}  // namespace

int set_com1(Ctx& ctx) {
  return set_com(ctx, 0);
}
int set_com2(Ctx& ctx) {
  return set_com(ctx, 1);
}

void rcv_232(DownloadState& dl, const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    if (dl.rx_count < sizeof dl.rx_buf - 1) dl.rx_buf[dl.rx_count++] = bytes[i];
    if (bytes[i] == kETX) dl.mbflag = 1;
  }
  dl.bytes_received += static_cast<uint64_t>(n);
}

SerialLine* com_line(DownloadState& dl) {
  return line_in_use(dl);
}

bool com_ready(const DownloadState& dl) {
  const SerialLine* line = dl.com[dl.com_port & 1].get();
  return line && !line->gone();
}

void disCOM1(DownloadState& dl) {
  dl.com[0].reset();
}
void disCOM2(DownloadState& dl) {
  dl.com[1].reset();
}
