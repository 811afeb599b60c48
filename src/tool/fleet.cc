#include "tool/fleet.h"

#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "download/connector_transfer.h"
#include "download/frame.h"
#include "download/serial_transfer.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace tool {

namespace {

// One past the last record, so that a single int can name any step: -1 the enter-setup command, 0
// to kRecords - 1 a record, kRecords the end frame.
constexpr int kEndStep = kRecords;

std::string step_text(int record) {
  if (record < 0) return "the enter-setup command";
  if (record >= kEndStep) return "the end frame";
  return "record " + std::to_string(record);
}

// Sleeps `ms` unless stopped first: woken by `stop_fd` when there is one,
// else looking at `stop` every `slice_ms`. False when stopped.
bool pause(int ms, const std::atomic<bool>& stop, int stop_fd, int slice_ms) {
  const uint64_t end = monotonic_ms() + static_cast<uint64_t>(std::max(ms, 0));
  for (uint64_t now = monotonic_ms();; now = monotonic_ms()) {
    if (stop.load(std::memory_order_relaxed)) return false;
    if (now >= end) return true;
    const int left = static_cast<int>(end - now);
    if (stop_fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, slice_ms)));
      continue;
    }
    pollfd p{stop_fd, POLLIN, 0};
    ::poll(&p, 1, left);
  }
}

// One port's line and session. Nothing in it is seen by another port.
class PortLink {
 public:
  PortLink(const std::string& device, const FleetOptions& opt, const std::atomic<bool>& stop,
           int stop_fd, std::unique_ptr<SerialLine> opened)
      : device_(device), opt_(opt), stop_(stop), stop_fd_(stop_fd), line_(std::move(opened)) {
    session_.bounds = {opt.send_timeout_ms, opt.reply_timeout_ms, opt.poll_slice_ms};
    session_.stop = [&stop] { return stop.load(std::memory_order_relaxed); };
    session_.stop_fd = stop_fd;
  }
  ~PortLink() { close(); }

  // The line, opened unless it is open and usable.
  SerialLine* open(std::string& error) {
    if (line_ && !line_->gone()) return line_.get();
    close();
    const std::string path = serial_device(device_);
    line_ = open_serial_port(path, error, &open_lasting_);
    if (!line_ && error.empty()) error = "cannot open " + path;
    return line_.get();
  }
  // The last open failed in a way that another try cannot mend.
  bool open_failed_lasting() const { return !line_ && open_lasting_; }
  void close() { line_.reset(); }
  SerialSession& session() { return session_; }

  // Waits up to `ms` for the device to open again, trying it every
  // wait_poll_ms; an open line is kept for the next attempt. False when
  // stopped.
  bool await_device(int ms) {
    close();
    const uint64_t end = monotonic_ms() + static_cast<uint64_t>(ms);
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      std::string error;
      if (open(error)) return true;
      const uint64_t now = monotonic_ms();
      if (now >= end) return true;
      const int next = static_cast<int>(std::min<uint64_t>(end - now, opt_.wait_poll_ms));
      if (!pause(next, stop_, stop_fd_, opt_.poll_slice_ms)) return false;
    }
  }

  // Listens for `ms` and drops what arrives: late answers of a failed
  // attempt. False when stopped.
  bool settle(int ms) {
    // A device that went away gets its name back only once nobody holds it.
    if (line_ && line_->gone()) close();
    const uint64_t end = monotonic_ms() + static_cast<uint64_t>(ms);
    uint8_t chunk[256];
    for (uint64_t now = monotonic_ms(); now < end; now = monotonic_ms()) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      const int left = static_cast<int>(end - now);
      // Nothing to listen to: the retry opens the device again.
      if (!line_ || line_->gone()) return pause(left, stop_, stop_fd_, opt_.poll_slice_ms);
      const int slice = stop_fd_ < 0 ? std::min(left, opt_.poll_slice_ms) : left;
      if (line_->read_wait(chunk, sizeof chunk, slice, {stop_fd_, 1}) < 0) {
        return pause(static_cast<int>(end - std::min(end, monotonic_ms())), stop_, stop_fd_,
                     opt_.poll_slice_ms);
      }
    }
    return true;
  }

 private:
  const std::string& device_;
  const FleetOptions& opt_;
  const std::atomic<bool>& stop_;
  const int stop_fd_;
  std::unique_ptr<SerialLine> line_;
  bool open_lasting_ = false;
  SerialSession session_;
};

// Relaxed order is enough because the display only shows these values and draws no conclusion
// about other memory from them. The outcome itself passes through the join of the thread.
void set_state(PortProgress& p, PortState s) {
  p.state.store(static_cast<int>(s), std::memory_order_relaxed);
}

void set_records(PortProgress& p, PortResult& result, int records) {
  result.records = records;
  p.records.store(records, std::memory_order_relaxed);
}

// The live view of a step as it starts.
void show_step(PortProgress& p, PortResult& result, const TransferStep& step) {
  switch (step.phase) {
    case Phase::kOpen:
      set_state(p, PortState::kOpening);
      break;
    case Phase::kEnterSetup:
      set_state(p, PortState::kEnterSetup);
      break;
    case Phase::kRecord:
      // The state changes once, at record 0; later records only move the count. When record 100
      // starts, records 0 to 99 are behind it, so its number is also the count to show.
      if (step.record == 0) set_state(p, PortState::kSending);
      set_records(p, result, step.record);
      break;
    case Phase::kEndFrame:
      set_state(p, PortState::kEndFrame);
      break;
  }
}

// How the keyboard's words read off the screen: a serial reply printable, a
// connector message without the screen's line breaks and dashes.
using ReplyText = std::string (*)(const std::string&);

std::string serial_reply_text(const std::string& reply) {
  return printable_reply(reinterpret_cast<const uint8_t*>(reply.data()),
                         static_cast<int>(reply.size()));
}

std::string connector_reply_text(const std::string& message) {
  // Only leading characters go: "\r\n--- error code 2 --- 33" becomes "error code 2 --- 33", with
  // the inner dashes kept. A message made of nothing else gives an empty string.
  const size_t k = message.find_first_not_of("\n\r -");
  return k == std::string::npos ? std::string() : message.substr(k);
}

TransferFailure::Kind kind_of(Answer a) {
  switch (a) {
    case Answer::kNoReply:
      return TransferFailure::Kind::kNoReply;
    case Answer::kErrorReply:
      return TransferFailure::Kind::kErrorReply;
    case Answer::kPortError:
      return TransferFailure::Kind::kPortError;
    case Answer::kStrayReply:
      return TransferFailure::Kind::kStrayReply;
    case Answer::kAccepted:
    case Answer::kStopped:
      break;
  }
  return TransferFailure::Kind::kStopped;
}

// One step as the report tells it.
TransferFailure step_failure(const StepAnswer& a, ReplyText reply_text) {
  TransferFailure f;
  f.kind = kind_of(a.answer);
  f.at_open = a.step.phase == Phase::kOpen;
  f.record = a.step.phase == Phase::kRecord     ? a.step.record
             : a.step.phase == Phase::kEndFrame ? kEndStep
                                                : -1;
  if (f.kind == TransferFailure::Kind::kErrorReply ||
      f.kind == TransferFailure::Kind::kStrayReply) {
    f.reply = reply_text(a.message);
  }
  if (f.kind == TransferFailure::Kind::kPortError) {
    f.reason = a.reason;
    f.went_away = a.gone;
    if (a.gone) f.device = a.device;
  }
  return f;
}

// The outcome of one transfer in the port's result: true when the keyboard
// is loaded; else `failure` says why. Only confirmed records count.
bool take_outcome(const TransferResult& t, ReplyText reply_text, const FleetOptions& opt,
                  PortResult& result, TransferFailure& failure) {
  // Taken from the transfer's own count, because the live count moves when a step starts, before
  // its answer is known. Warnings left from an earlier attempt go at the same time.
  result.records = t.records;
  result.warnings.clear();
  if (!t.done) {
    failure = step_failure(t.failure, reply_text);
    return false;
  }
  const StepAnswer& e = t.end_frame;
  // A stop during the end frame comes with `done` set, so it needs its own test: the records went
  // in, yet the port does not count as loaded.
  if (e.answer == Answer::kStopped) {
    failure.kind = TransferFailure::Kind::kStopped;
    failure.record = kEndStep;
    return false;
  }
  // Steps the transfer went on after: the editor's outcome, a warning here.
  for (const StepAnswer& a : t.passed_over) result.warnings.push_back(step_failure(a, reply_text));
  switch (e.answer) {
    case Answer::kAccepted:
      result.end_frame = "accepted";
      break;
    case Answer::kNoReply:
      result.end_frame = "no reply";
      result.warnings.push_back(step_failure(e, reply_text));
      break;
    default:
      result.end_frame = "error reply \"" + reply_text(e.message) + "\"";
      result.warnings.push_back(step_failure(e, reply_text));
      break;
  }
  // The first warning becomes the failure, so a passed-over record is named before the end frame.
  // The list is emptied so that the port does not carry the same step as a warning too.
  if (opt.strict && !result.warnings.empty()) {
    failure = result.warnings.front();
    result.warnings.clear();
    return false;
  }
  return true;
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
  // Before a retry after the device went away: waits up to `ms` for it to
  // come back. False when stopped.
  virtual bool await_device(int ms) {
    (void)ms;
    return true;
  }
  // Opens the port and lets it go again, sending nothing. False with
  // `reason` when it cannot be opened.
  virtual bool open_only(std::string& reason) = 0;
  virtual void close() = 0;
};

class SerialTransport : public Transport {
 public:
  SerialTransport(const std::string& device, const uint8_t (*records)[kSlotSize],
                  const FleetOptions& opt, const std::atomic<bool>& stop, int stop_fd,
                  std::unique_ptr<SerialLine> opened)
      : link_(device, opt, stop, stop_fd, std::move(opened)), records_(records), opt_(opt) {}

  bool attempt(PortProgress& progress, PortResult& result, TransferFailure& failure) override {
    TransferHooks hooks;
    hooks.step_started = [&](const TransferStep& step) {
      show_step(progress, result, step);
      // Every record is in once the end frame goes.
      if (step.phase == Phase::kEndFrame) set_records(progress, result, kRecords);
    };
    const TransferResult t =
        serial_transfer([this](std::string& error) { return link_.open(error); }, link_.session(),
                        records_, kRecords, hooks);
    const bool ok = take_outcome(t, serial_reply_text, opt_, result, failure);
    failure.lasting = !ok && failure.at_open && link_.open_failed_lasting();
    set_records(progress, result, t.records);
    return ok;
  }
  bool settle(int ms) override { return link_.settle(ms); }
  bool await_device(int ms) override { return link_.await_device(ms); }
  bool open_only(std::string& reason) override {
    const bool ok = link_.open(reason) != nullptr;
    link_.close();
    return ok;
  }
  void close() override { link_.close(); }

 private:
  PortLink link_;
  const uint8_t (*records_)[kSlotSize];
  const FleetOptions& opt_;
};

// The keyboard connector: the connector's transfer asks the stop request
// before every byte and within every wait.
class ConnectorTransport : public Transport {
 public:
  ConnectorTransport(const std::string& kbd, const uint8_t (*records)[kSlotSize],
                     const FleetOptions& opt, const std::atomic<bool>& stop, int stop_fd)
      : records_(records), opt_(opt), stop_(stop), stop_fd_(stop_fd) {
    port_.cfg.kbd = kbd;
    port_.stop = [&stop] { return stop.load(std::memory_order_relaxed); };
    port_.poll_slice_ms = opt.poll_slice_ms;
    port_.stop_fd = stop_fd;
  }
  ~ConnectorTransport() override { close(); }

  bool attempt(PortProgress& progress, PortResult& result, TransferFailure& failure) override {
    TransferHooks hooks;
    // Unlike on a serial line, the end frame does not lift the count to kRecords here, since this
    // transfer can go on past records the keyboard did not confirm.
    hooks.step_started = [&](const TransferStep& step) { show_step(progress, result, step); };
    const TransferResult t = connector_transfer(port_, records_, kRecords, hooks);
    const bool ok = take_outcome(t, connector_reply_text, opt_, result, failure);
    set_records(progress, result, t.records);
    return ok;
  }

  bool open_only(std::string& reason) override {
    const bool ok = connector_take(port_);
    if (!ok) reason = port_.error;
    port_.error.clear();
    connector_give_back(port_);
    return ok;
  }

  bool settle(int ms) override { return pause(ms, stop_, stop_fd_, opt_.poll_slice_ms); }

  void close() override { connector_give_back(port_); }

 private:
  ConnectorPort port_;
  const uint8_t (*records_)[kSlotSize];
  const FleetOptions& opt_;
  const std::atomic<bool>& stop_;
  const int stop_fd_;
};

}  // namespace

FleetOptions::FleetOptions() {
  const ExchangeBounds interactive;
  reply_timeout_ms = interactive.reply_timeout_ms;
  send_timeout_ms = interactive.send_timeout_ms;
  poll_slice_ms = interactive.poll_slice_ms;
}

// The switch has no default, so a compiler can warn about a state left out. The "?" is for a
// number that is no state, as PortProgress holds the state as a plain int.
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
    case PortState::kAwaitingDevice:
      return "waiting for device";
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
    case TransferFailure::Kind::kNone:
      return "none";
    case TransferFailure::Kind::kNoReply:
      return "no-reply";
    case TransferFailure::Kind::kErrorReply:
      return "error-reply";
    case TransferFailure::Kind::kPortError:
      return "port-error";
    case TransferFailure::Kind::kStopped:
      return "stopped";
    case TransferFailure::Kind::kStrayReply:
      return "stray-reply";
  }
  return "?";
}

std::string failure_text(const TransferFailure& f) {
  switch (f.kind) {
    case TransferFailure::Kind::kNone:
      return "";
    case TransferFailure::Kind::kNoReply:
      return "no reply at " + step_text(f.record);
    case TransferFailure::Kind::kErrorReply:
      return "error reply \"" + f.reply + "\" " + (f.record < 0 ? "to " : "at ") +
             step_text(f.record);
    case TransferFailure::Kind::kPortError: {
      if (f.at_open) return f.reason;
      if (!f.went_away) return "port error at " + step_text(f.record) + ": " + f.reason;
      std::string s = went_away_text(f.device, "at " + step_text(f.record), f.reason);
      // An empty optional does not equal false, so while it is unknown whether the device came
      // back, the text says nothing about it.
      if (f.came_back == false) {
        s += " and did not come back";
        if (!f.reopen.empty()) s += " (" + f.reopen + ")";
      }
      return s;
    }
    case TransferFailure::Kind::kStopped:
      return f.at_open ? "stopped before the transfer" : "stopped at " + step_text(f.record);
    case TransferFailure::Kind::kStrayReply:
      return "stray reply \"" + f.reply + "\" at " + step_text(f.record);
  }
  return "";
}

std::string warning_text(const TransferFailure& w) {
  if (w.kind == TransferFailure::Kind::kNoReply) {
    return "the keyboard did not answer " + step_text(w.record);
  }
  std::string s = "the keyboard refused " + step_text(w.record);
  if (!w.reply.empty()) s += " (\"" + w.reply + "\")";
  return s;
}

// The result can stand between quotes and stays unambiguous, because the quote and the backslash
// are escaped too, as \x22 and \x5C. The bytes 'R', '0', 0x07, ETX give R0\x07.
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

std::string serial_device(const std::string& port) {
  if (strcasecmp(port.c_str(), "COM1") == 0) return com_device(1);
  if (strcasecmp(port.c_str(), "COM2") == 0) return com_device(2);
  return port;
}

namespace {

// What one --port opens, to tell two names of one keyboard apart.
struct PortIdentity {
  std::string path;  // resolved, when it exists
  bool exists = false;
  dev_t dev = 0, rdev = 0;
  ino_t ino = 0;
  bool chr = false;
};

PortIdentity identity_of(const std::string& name) {
  std::string kbd;
  std::string path = name;
  // Connector names are tested first because one may hold a device path:
  // "connector:/dev/serio_raw0" and "/dev/serio_raw0" must both end up compared as that node.
  if (connector_target(name, kbd)) {
    if (kbd.empty()) {
      const char* env = std::getenv("SETUP161_KBD");
      kbd = env && *env ? env : "serio0";
    }
    // A serio port is known by its name; a device path by its node.
    if (kbd.empty() || kbd[0] != '/') return {"serio:" + kbd};
    path = kbd;
  } else {
    path = serial_device(name);
  }
  PortIdentity id{path};
  // With a null buffer realpath() allocates the string, hence the free(). When it fails the path
  // stays as given, so two equal names of a missing device still match.
  if (char* real = realpath(path.c_str(), nullptr)) {
    id.path = real;
    std::free(real);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.chr = S_ISCHR(st.st_mode);
    id.rdev = st.st_rdev;
  }
  return id;
}

}  // namespace

std::string same_keyboard(const std::string& a, const std::string& b) {
  // The tests go from the plainest to the least direct: one resolved path, then two names of one
  // node such as hard links, then two nodes with one device number, such as two made for 4:64.
  // Node numbers count only when both exist, or two missing devices would match on their zeros.
  const PortIdentity x = identity_of(a), y = identity_of(b);
  if (x.path == y.path) return "both are " + x.path;
  if (x.exists && y.exists && x.dev == y.dev && x.ino == y.ino) return "one device node";
  if (x.exists && y.exists && x.chr && y.chr && x.rdev == y.rdev) {
    return "both are device " + std::to_string(major(x.rdev)) + ":" + std::to_string(minor(x.rdev));
  }
  return "";
}

bool connector_target(const std::string& port, std::string& kbd) {
  if (port == "connector") {
    kbd.clear();
    return true;
  }
  // rfind() from position 0 tests the start alone. "connector:serio1" gives "serio1", the prefix
  // being 10 characters; "connector:" alone leaves `kbd` empty, which is the default again.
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
                         const std::atomic<bool>& stop, int stop_fd,
                         std::unique_ptr<SerialLine> opened) {
  PortResult result;
  result.device = device;
  std::unique_ptr<Transport> transport;
  if (std::string kbd; connector_target(device, kbd)) {
    transport = std::make_unique<ConnectorTransport>(kbd, records, opt, stop, stop_fd);
  } else {
    transport = std::make_unique<SerialTransport>(result.device, records, opt, stop, stop_fd,
                                                  std::move(opened));
  }
  auto stopped = [&](bool before) {
    result.failure = TransferFailure{};
    result.failure.kind = TransferFailure::Kind::kStopped;
    result.failure.at_open = before;
    result.failure.record = result.records;
  };
  if (opt.dry_run) {
    set_state(progress, PortState::kOpening);
    result.dry_run = true;
    std::string reason;
    result.ok = transport->open_only(reason);
    if (!result.ok) {
      result.failure.kind = TransferFailure::Kind::kPortError;
      result.failure.at_open = true;
      result.failure.reason = reason.empty() ? "cannot open " + device : reason;
    }
    set_state(progress, result.ok ? PortState::kOk : PortState::kFailed);
    return result;
  }
  // The retried failure of a device that went away, while no attempt since
  // has got past opening it again; -1 when there is none.
  int away = -1;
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
      if (away >= 0 && opt.wait_port_ms > 0) {
        set_state(progress, PortState::kAwaitingDevice);
        if (!transport->await_device(opt.wait_port_ms)) {
          stopped(false);
          break;
        }
      }
    }
    ++result.attempts;
    progress.attempt.store(result.attempts, std::memory_order_relaxed);
    progress.records.store(0, std::memory_order_relaxed);
    result.records = 0;
    TransferFailure failure;
    result.warnings.clear();
    const bool ok = transport->attempt(progress, result, failure);
    if (away >= 0 && (ok || !failure.at_open)) {
      result.retried[static_cast<size_t>(away)].came_back = true;
      away = -1;
    }
    if (ok) {
      result.ok = true;
      result.failure = TransferFailure{};
      break;
    }
    result.failure = failure;
    if (failure.kind == TransferFailure::Kind::kStopped || failure.lasting) break;
    if (n < opt.retries) {
      result.retried.push_back(failure);
      if (failure.went_away) away = static_cast<int>(result.retried.size()) - 1;
    }
  }
  // The retries could only try to open a device that went away: that it
  // went away, and that it did not come back, is the port's failure.
  if (!result.ok && away >= 0 && result.failure.kind == TransferFailure::Kind::kPortError &&
      result.failure.at_open) {
    TransferFailure& gone = result.retried[static_cast<size_t>(away)];
    gone.came_back = false;
    gone.reopen = result.failure.reason;
    result.failure = gone;
  }
  transport->close();
  set_state(progress, result.ok ? PortState::kOk
                      : result.failure.kind == TransferFailure::Kind::kStopped
                          ? PortState::kStopped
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
  // Without it the waits look at the stop request every poll slice.
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  done_fd_ = eventfd(ports_.empty() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
}

namespace {

// Never read: it stays readable, and every wait on it ends.
void raise_flag(int fd) {
  const uint64_t one = 1;
  if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
  }
}

}  // namespace

Fleet::~Fleet() {
  stop();
  join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (done_fd_ >= 0) ::close(done_fd_);
}

std::vector<std::string> Fleet::open_first() {
  std::vector<std::string> errors(ports_.size());
  size_t n = ports_.size();
  if (opt_.max_open > 0) n = std::min(n, opt_.max_open);
  // The serial ports of the first turn are opened here, before any worker
  // runs: opening one starts its guard process, and a fork costs ten times
  // as much once hundreds of threads are there. One that does not open now
  // is tried again, and told, by its transfer.
  for (size_t i = 0; i < n; ++i) {
    Port& p = *ports_[i];
    if (std::string kbd; p.opened || connector_target(p.device, kbd)) continue;
    const std::string path = serial_device(p.device);
    p.opened = open_serial_port(path, errors[i]);
    if (!p.opened && errors[i].empty()) errors[i] = "cannot open " + path;
  }
  return errors;
}

void Fleet::start() {
  if (!workers_.empty()) return;
  size_t n = ports_.size();
  if (opt_.max_open > 0) n = std::min(n, opt_.max_open);
  open_first();
  for (size_t i = 0; i < n; ++i) workers_.emplace_back([this, n] { work(n); });
}

void Fleet::work(size_t workers) {
  for (;;) {
    const size_t i = next_.fetch_add(1);
    if (i >= ports_.size()) return;
    Port& port = *ports_[i];
    // A port that had not started when the stop came ends before it.
    port.result = transfer_port(port.device, image_->rec, opt_, port.progress, stop_, stop_fd_,
                                std::move(port.opened));
    port.result.waited = i >= workers;
    port.finished.store(true);
    if (finished_.fetch_add(1) + 1 == ports_.size()) raise_flag(done_fd_);
  }
}

void Fleet::stop() {
  if (stop_.exchange(true)) return;
  raise_flag(stop_fd_);
}

bool Fleet::done() const {
  if (workers_.empty()) return true;
  return std::all_of(ports_.begin(), ports_.end(),
                     [](const auto& p) { return p->finished.load(); });
}

std::vector<PortResult> Fleet::join() {
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  std::vector<PortResult> out;
  for (auto& p : ports_) out.push_back(p->result);
  return out;
}

namespace {

// The descriptors this process has open now.
int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 0;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - 1;  // the directory's own
}

}  // namespace

PortRoom room_for_ports(size_t ports) {
  PortRoom room;
  room.in_use = open_descriptors();
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    room.at_once = ports;
    return room;
  }
  const rlim_t need = static_cast<rlim_t>(room.in_use + kDescriptorsSpare) +
                      static_cast<rlim_t>(ports) * kDescriptorsPerPort;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < need && rl.rlim_max > rl.rlim_cur) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max == RLIM_INFINITY ? need : std::min(need, rl.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      rl = raised;
      room.raised = true;
    }
  }
  room.limit = rl.rlim_cur == RLIM_INFINITY ? 0 : static_cast<unsigned long>(rl.rlim_cur);
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= need) {
    room.at_once = ports;
    return room;
  }
  const rlim_t taken = static_cast<rlim_t>(room.in_use + kDescriptorsSpare);
  room.at_once = rl.rlim_cur > taken ? (rl.rlim_cur - taken) / kDescriptorsPerPort : 0;
  return room;
}

std::optional<SameKeyboard> find_same_keyboard(const std::vector<std::string>& ports) {
  // The first port seen under each key; a later one that meets any of them
  // is the same keyboard as the earliest it meets.
  std::unordered_map<std::string, size_t> by_name, by_path;
  std::map<std::pair<dev_t, ino_t>, size_t> by_node;
  std::map<dev_t, size_t> by_device;
  for (size_t i = 0; i < ports.size(); ++i) {
    const PortIdentity id = identity_of(ports[i]);
    std::optional<SameKeyboard> met;
    auto meet = [&](auto& map, const auto& key, std::string why) {
      const auto it = map.find(key);
      if (it == map.end()) {
        map.emplace(key, i);
        return;
      }
      if (!met || it->second < met->first) met = SameKeyboard{it->second, i, std::move(why)};
    };
    meet(by_name, ports[i], "");
    meet(by_path, id.path, "both are " + id.path);
    if (id.exists) meet(by_node, std::make_pair(id.dev, id.ino), "one device node");
    if (id.exists && id.chr) {
      meet(by_device, id.rdev,
           "both are device " + std::to_string(major(id.rdev)) + ":" +
               std::to_string(minor(id.rdev)));
    }
    if (met) return met;
  }
  return std::nullopt;
}

}  // namespace tool
