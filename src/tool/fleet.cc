#include "tool/fleet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "download/connector_port.h"
#include "download/download_state.h"
#include "download/frame.h"
#include "download/serial_exchange.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace tool {

namespace {

constexpr int kEndStep = kRecords;

std::string step_text(int record) {
  if (record < 0) return "the enter-setup command";
  if (record >= kEndStep) return "the end frame";
  return "record " + std::to_string(record);
}

using Answer = SerialAnswer;

// One port's line and reply state. Nothing in it is seen by another port.
class PortLink {
 public:
  PortLink(const std::string& device, const FleetOptions& opt, const std::atomic<bool>& stop)
      : device_(device),
        opt_(opt),
        stop_(stop),
        bounds_{opt.send_timeout_ms, opt.reply_timeout_ms, opt.poll_slice_ms} {}
  ~PortLink() { close(); }

  // Opens the device unless it is open and usable.
  bool ensure_open() {
    if (line_ && !line_->gone()) return true;
    close();
    std::string err;
    line_ = open_serial_port(device_, err);
    if (!line_) error_ = err.empty() ? "cannot open " + device_ : err;
    return line_ != nullptr;
  }
  void close() { line_.reset(); }

  // Sends `bytes` and waits for the reply within the reply bound, counted
  // from the moment they have left the PC.
  Answer exchange(const uint8_t* bytes, size_t n) {
    const Answer a = serial_exchange(line_.get(), dl_, bytes, n, bounds_, monotonic_ms,
                                     [this] { return stop_.load(std::memory_order_relaxed); });
    if (a == Answer::kErrorReply) reply_ = printable_reply(dl_.rx_buf, dl_.rx_count);
    if (a == Answer::kPortError) error_ = dl_.error;
    return a;
  }

  // Listens for `ms` and drops what arrives: late answers of a failed
  // attempt. False when stopped.
  bool settle(int ms) {
    const uint64_t end = monotonic_ms() + static_cast<uint64_t>(ms);
    uint8_t chunk[256];
    for (uint64_t now = monotonic_ms(); now < end; now = monotonic_ms()) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      const int slice = static_cast<int>(std::min<uint64_t>(end - now, opt_.poll_slice_ms));
      if (!line_ || line_->gone() || line_->read(chunk, sizeof chunk, slice) < 0) {
        // Nothing to listen to; the retry opens the device again.
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      }
    }
    return true;
  }

  const std::string& error() const { return error_; }
  const std::string& reply() const { return reply_; }

 private:
  const std::string& device_;
  const FleetOptions& opt_;
  const std::atomic<bool>& stop_;
  const ExchangeBounds bounds_;
  std::unique_ptr<SerialLine> line_;
  DownloadState dl_;  // reply state: rx_buf, rx_count, mbflag
  std::string error_, reply_;
};

void set_state(PortProgress& p, PortState s) {
  p.state.store(static_cast<int>(s), std::memory_order_relaxed);
}

// What one port's transfers go through.
class Transport {
 public:
  virtual ~Transport() = default;
  // One transfer from the enter-setup step to the end frame. True when the
  // records all went in; else `failure` says why.
  virtual bool attempt(PortProgress& progress, PortResult& result, TransferFailure& failure) = 0;
  // The pause before a retry. False when stopped.
  virtual bool settle(int ms) = 0;
  virtual void close() = 0;
};

class SerialTransport : public Transport {
 public:
  SerialTransport(const std::string& device, const uint8_t (*records)[kSlotSize],
                  const FleetOptions& opt, const std::atomic<bool>& stop)
      : link_(device, opt, stop), records_(records) {}

  bool attempt(PortProgress& progress, PortResult& result, TransferFailure& failure) override {
    auto fail = [&](Answer a, int step) {
      failure.record = step;
      switch (a) {
        case Answer::kNoReply:
          failure.kind = TransferFailure::kNoReply;
          break;
        case Answer::kErrorReply:
          failure.kind = TransferFailure::kErrorReply;
          failure.reply = link_.reply();
          break;
        case Answer::kPortError:
          failure.kind = TransferFailure::kPortError;
          failure.reason = link_.error();
          break;
        case Answer::kStopped:
        case Answer::kAccepted:
          failure.kind = TransferFailure::kStopped;
          break;
      }
      return false;
    };

    set_state(progress, PortState::kOpening);
    if (!link_.ensure_open()) {
      failure.kind = TransferFailure::kPortError;
      failure.at_open = true;
      failure.reason = link_.error();
      return false;
    }

    // A keyboard that does not answer the enter-setup command still takes
    // the records; only an error reply (or a dead line) ends the attempt.
    set_state(progress, PortState::kEnterSetup);
    static const uint8_t kEnterSetup[2] = {0x00, 0x00};
    Answer a = link_.exchange(kEnterSetup, sizeof kEnterSetup);
    if (a != Answer::kAccepted && a != Answer::kNoReply) return fail(a, -1);

    set_state(progress, PortState::kSending);
    uint8_t hex[80];
    char text[256];
    uint8_t line[256 + 3];
    for (int r = 0; r < kRecords; ++r) {
      t_buf(records_[r], hex);
      std::snprintf(text, sizeof text, "60%s", reinterpret_cast<const char*>(hex));
      a = link_.exchange(line, frame_line_bytes(text, line));
      if (a != Answer::kAccepted) return fail(a, r);
      result.records = r + 1;
      progress.records.store(r + 1, std::memory_order_relaxed);
    }

    // The end frame's answer does not change the outcome; it is only told.
    set_state(progress, PortState::kEndFrame);
    a = link_.exchange(line, frame_line_bytes(kEndFrameText, line));
    switch (a) {
      case Answer::kAccepted:
        result.end_frame = "accepted";
        break;
      case Answer::kNoReply:
        result.end_frame = "no reply";
        break;
      case Answer::kErrorReply:
        result.end_frame = "error reply \"" + link_.reply() + "\"";
        break;
      case Answer::kPortError:
        result.end_frame = link_.error();
        break;
      case Answer::kStopped:
        return fail(a, kEndStep);
    }
    return true;
  }
  bool settle(int ms) override { return link_.settle(ms); }
  void close() override { link_.close(); }

 private:
  PortLink link_;
  const uint8_t (*records_)[kSlotSize];
};

// The keyboard connector: the connector layer runs the transfer (bytes with
// their answers, verdicts, the leniency on the last two records) and asks
// the stop request before every byte and within every wait.
class ConnectorTransport : public Transport {
 public:
  ConnectorTransport(const std::string& kbd, const uint8_t (*records)[kSlotSize],
                     const FleetOptions& opt, const std::atomic<bool>& stop)
      : records_(records), opt_(opt), stop_(stop) {
    port_.cfg.kbd = kbd;
    port_.stop = [&stop] { return stop.load(std::memory_order_relaxed); };
    port_.poll_slice_ms = opt.poll_slice_ms;
  }
  ~ConnectorTransport() override { close(); }

  bool attempt(PortProgress& progress, PortResult& result, TransferFailure& failure) override {
    set_state(progress, PortState::kOpening);
    port_.error.clear();
    if (kbd_take(port_) != 0) {
      failure.kind = TransferFailure::kPortError;
      failure.at_open = true;
      failure.reason = port_.error;
      return false;
    }
    set_state(progress, PortState::kEnterSetup);
    auto told = [&](int record) {
      if (record == kEndStep) {
        set_state(progress, PortState::kEndFrame);
        return;
      }
      if (record == 0) set_state(progress, PortState::kSending);
      result.records = record;
      progress.records.store(record, std::memory_order_relaxed);
    };
    std::string message;
    int failed_at = -1;
    KbdVerdict verdict;
    const int rc = kbd_transfer(port_, records_, kRecords, message, failed_at, told, &verdict);
    if (rc == 0) {
      result.records = kRecords;
      progress.records.store(kRecords, std::memory_order_relaxed);
      switch (verdict.kind) {
        case KbdVerdict::kAccepted:
          result.end_frame = "accepted";
          break;
        case KbdVerdict::kNoAnswer:
          result.end_frame = "no reply";
          break;
        case KbdVerdict::kErrorAnswer:
          result.end_frame = "error reply \"" + verdict.text + "\"";
          break;
        case KbdVerdict::kDeviceError:
          result.end_frame = verdict.text;
          break;
      }
      return true;
    }
    failure.record = failed_at;
    if (rc == -2) {
      failure.kind = TransferFailure::kStopped;
    } else if (!port_.error.empty()) {
      failure.kind = TransferFailure::kPortError;
      failure.reason = port_.error;
    } else if (message == "no answer") {
      failure.kind = TransferFailure::kNoReply;
    } else {
      failure.kind = TransferFailure::kErrorReply;
      failure.reply = message;
    }
    return false;
  }

  bool settle(int ms) override {
    const uint64_t end = monotonic_ms() + static_cast<uint64_t>(ms);
    while (monotonic_ms() < end) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(opt_.poll_slice_ms));
    }
    return true;
  }

  void close() override { kbd_give_back(port_); }

 private:
  ConnectorPort port_;
  const uint8_t (*records_)[kSlotSize];
  const FleetOptions& opt_;
  const std::atomic<bool>& stop_;
};

}  // namespace

FleetOptions::FleetOptions() {
  const DownloadState interactive;
  reply_timeout_ms = interactive.reply_timeout_ms;
  send_timeout_ms = interactive.send_timeout_ms;
  poll_slice_ms = interactive.poll_slice_ms;
}

const char* state_name(PortState s) {
  switch (s) {
    case PortState::kWaiting:
      return "waiting";
    case PortState::kOpening:
      return "opening";
    case PortState::kEnterSetup:
      return "enter setup";
    case PortState::kSending:
      return "sending";
    case PortState::kEndFrame:
      return "end frame";
    case PortState::kSettling:
      return "retrying";
    case PortState::kOk:
      return "ok";
    case PortState::kFailed:
      return "failed";
    case PortState::kStopped:
      return "stopped";
  }
  return "?";
}

const char* failure_kind_name(TransferFailure::Kind k) {
  switch (k) {
    case TransferFailure::kNone:
      return "none";
    case TransferFailure::kNoReply:
      return "no-reply";
    case TransferFailure::kErrorReply:
      return "error-reply";
    case TransferFailure::kPortError:
      return "port-error";
    case TransferFailure::kStopped:
      return "stopped";
  }
  return "?";
}

std::string failure_text(const TransferFailure& f) {
  switch (f.kind) {
    case TransferFailure::kNone:
      return "";
    case TransferFailure::kNoReply:
      return "no reply at " + step_text(f.record);
    case TransferFailure::kErrorReply:
      return "error reply \"" + f.reply + "\" " + (f.record < 0 ? "to " : "at ") +
             step_text(f.record);
    case TransferFailure::kPortError:
      if (f.at_open) return f.reason;
      return "port error at " + step_text(f.record) + ": " + f.reason;
    case TransferFailure::kStopped:
      return f.at_open ? "stopped before the transfer" : "stopped at " + step_text(f.record);
  }
  return "";
}

std::string printable_reply(const uint8_t* bytes, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b == kETX) continue;
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      s.push_back(static_cast<char>(b));
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      s += esc;
    }
  }
  return s;
}

bool connector_target(const std::string& port, std::string& kbd) {
  if (port == "connector") {
    kbd.clear();
    return true;
  }
  if (port.rfind("connector:", 0) == 0) {
    kbd = port.substr(10);
    return true;
  }
  if (port.rfind("/dev/serio_raw", 0) == 0) {
    kbd = port;
    return true;
  }
  return false;
}

PortResult transfer_port(const std::string& device, const uint8_t (*records)[kSlotSize],
                         const FleetOptions& opt, PortProgress& progress,
                         const std::atomic<bool>& stop) {
  PortResult result;
  result.device = device;
  std::unique_ptr<Transport> transport;
  if (std::string kbd; connector_target(device, kbd)) {
    transport = std::make_unique<ConnectorTransport>(kbd, records, opt, stop);
  } else {
    transport = std::make_unique<SerialTransport>(result.device, records, opt, stop);
  }
  auto stopped = [&](bool before) {
    result.failure = TransferFailure{};
    result.failure.kind = TransferFailure::kStopped;
    result.failure.at_open = before;
    result.failure.record = result.records;
  };
  for (int n = 0; n <= opt.retries; ++n) {
    if (stop.load()) {
      stopped(n == 0);
      break;
    }
    if (n > 0) {
      set_state(progress, PortState::kSettling);
      if (!transport->settle(opt.settle_ms)) {
        stopped(false);
        break;
      }
    }
    ++result.attempts;
    progress.attempt.store(result.attempts, std::memory_order_relaxed);
    progress.records.store(0, std::memory_order_relaxed);
    result.records = 0;
    TransferFailure failure;
    if (transport->attempt(progress, result, failure)) {
      result.ok = true;
      result.failure = TransferFailure{};
      break;
    }
    result.failure = failure;
    if (failure.kind == TransferFailure::kStopped) break;
    if (n < opt.retries) result.retried.push_back(failure);
  }
  transport->close();
  set_state(progress, result.ok                                          ? PortState::kOk
                      : result.failure.kind == TransferFailure::kStopped ? PortState::kStopped
                                                                         : PortState::kFailed);
  return result;
}

Fleet::Fleet(std::vector<std::string> devices, const uint8_t (*records)[kSlotSize],
             const FleetOptions& opt)
    : image_(std::make_unique<Image>()), opt_(opt) {
  std::memcpy(image_->rec, records, sizeof image_->rec);
  for (auto& d : devices) {
    ports_.push_back(std::make_unique<Port>(std::move(d)));
  }
}

Fleet::~Fleet() {
  stop();
  join();
}

void Fleet::start() {
  for (auto& p : ports_) {
    Port* port = p.get();
    port->thread = std::thread([this, port] {
      port->result = transfer_port(port->device, image_->rec, opt_, port->progress, stop_);
      port->finished.store(true);
    });
  }
}

void Fleet::stop() {
  stop_.store(true);
}

bool Fleet::done() const {
  return std::all_of(ports_.begin(), ports_.end(),
                     [](const auto& p) { return !p->thread.joinable() || p->finished.load(); });
}

std::vector<PortResult> Fleet::join() {
  std::vector<PortResult> out;
  for (auto& p : ports_) {
    if (p->thread.joinable()) p->thread.join();
    out.push_back(p->result);
  }
  return out;
}

}  // namespace tool
