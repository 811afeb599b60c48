/*
 * Keeps up to two serial lines in dl.com, COM1 in slot 0 and COM2 in slot 1. A successful open_com
 * sets com_in_use, and com_line, com_ready and release_lost_com then look only at that slot; a
 * failed open leaves com_in_use as it was.
 */
#include "download/com_ports.h"

namespace {

int index_of(ComPort port) {
  return port == ComPort::kCom2 ? 1 : 0;
}

}  // namespace

bool open_com(ExitHooks& hooks, DownloadState& dl, ComPort port) {
  const int idx = index_of(port);
  dl.com_tried = port;
  std::unique_ptr<SerialLine>& line = dl.com[idx];
  if (line && !line->gone()) {
    line->discard_input();
  } else {
    line.reset();  // a lost port gives its lock back before the new open
    const std::string path = com_device(idx + 1);
    std::string err;
    line = dl.open_line ? dl.open_line(path, err) : open_serial_port(path, err);
    if (!line) {
      dl.serial.error = err.empty() ? "cannot open " + path : err;
      return false;
    }
  }
  // The flag keeps later opens from adding a second release. The hook holds dl by reference, so dl
  // must outlive the hooks.
  if (!dl.com_release_hooked) {
    dl.com_release_hooked = true;
    hooks.push_back([&dl] { close_com_ports(dl); });
  }
  dl.com_in_use = port;
  // A reply left from an earlier download must not count for this one.
  dl.serial.reply.size = 0;
  dl.serial.reply.complete = false;
  return true;
}

SerialLine* com_line(DownloadState& dl) {
  return dl.com[index_of(dl.com_in_use)].get();
}

bool com_ready(const DownloadState& dl) {
  const SerialLine* line = dl.com[index_of(dl.com_in_use)].get();
  return line && !line->gone();
}

void release_lost_com(DownloadState& dl) {
  std::unique_ptr<SerialLine>& line = dl.com[index_of(dl.com_in_use)];
  if (line && line->gone()) line.reset();
}

void close_com_ports(DownloadState& dl) {
  dl.com[0].reset();
  dl.com[1].reset();
}
