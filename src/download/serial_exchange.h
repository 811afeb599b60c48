// One command on a serial line and the keyboard's answer to it, without a
// screen: the interactive download and the unattended one of many ports
// both go through here, each with its own line and reply state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "download/download_state.h"
#include "platform/serial.h"

enum class SerialAnswer { kAccepted, kNoReply, kErrorReply, kPortError, kStopped };

struct ExchangeBounds {
  int send_timeout_ms;   // handing the bytes to the line
  int reply_timeout_ms;  // counted from the moment they have left the PC
  int poll_slice_ms;     // how often the wait asks whether to stop
};
// The bounds the download state carries.
ExchangeBounds exchange_bounds(const DownloadState& dl);

// Drops what arrived while no reply was awaited, resets the reply state,
// writes `bytes` and waits for the reply. `stop` is asked before every poll
// of the line: true ends the wait at once (kStopped). A complete reply is
// left NUL-terminated in dl.rx_buf for kErrorReply; kPortError leaves the
// line's reason in dl.error (also for a null line).
SerialAnswer serial_exchange(SerialLine* line, DownloadState& dl, const uint8_t* bytes, size_t n,
                             const ExchangeBounds& bounds, const std::function<uint64_t()>& now_ms,
                             const std::function<bool()>& stop);
