#include "download/serial_exchange.h"

#include <algorithm>

#include "download/frame.h"
#include "download/serial_driver.h"

ExchangeBounds exchange_bounds(const DownloadState& dl) {
  return {dl.send_timeout_ms, dl.reply_timeout_ms, dl.poll_slice_ms};
}

SerialAnswer serial_exchange(SerialLine* line, DownloadState& dl, const uint8_t* bytes, size_t n,
                             const ExchangeBounds& bounds, const std::function<uint64_t()>& now_ms,
                             const std::function<bool()>& stop) {
  if (!line) {
    dl.error = "no serial port is open";
    return SerialAnswer::kPortError;
  }
  uint8_t chunk[256];
  // Late answers go into the reply state only to be reset with it.
  for (int got; (got = line->read(chunk, sizeof chunk, 0)) > 0;) rcv_232(dl, chunk, got);
  dl.rx_count = 0;
  dl.mbflag = 0;
  auto port_error = [&] {
    dl.error = line->error();
    return SerialAnswer::kPortError;
  };
  if (line->write(bytes, n, bounds.send_timeout_ms) != 0) return port_error();
  dl.bytes_sent += n;
  const uint64_t end =
      now_ms() + static_cast<uint64_t>(line->output_pending_ms() + bounds.reply_timeout_ms);
  for (;;) {
    if (stop && stop()) return SerialAnswer::kStopped;
    if (dl.mbflag == 1) {
      dl.mbflag = 0;
      dl.rx_buf[dl.rx_count] = 0;
      return reply_accepted(dl.rx_buf, dl.rx_count) ? SerialAnswer::kAccepted
                                                    : SerialAnswer::kErrorReply;
    }
    const uint64_t now = now_ms();
    if (now >= end) return SerialAnswer::kNoReply;
    const int slice = static_cast<int>(std::min<uint64_t>(end - now, bounds.poll_slice_ms));
    const int got = line->read(chunk, sizeof chunk, slice);
    if (got < 0) return port_error();
    rcv_232(dl, chunk, got);
  }
}
