#include "kbsim/kbsim.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <type_traits>

#include "download/frame.h"
#include "platform/help_wrap.h"
#include "platform/serial.h"
#include "version.h"

namespace {
constexpr uint8_t kbd_ack = 0xFA;
}

// Leading zeros are accepted, so "007" gives record 7, while "658" is one past the last record and
// "0657" is too long. On failure `out` keeps its old value.
bool parse_position(std::string_view text, Position& out) {
  if (text == "setup") {
    out = {Position::kSetup, 0};
    return true;
  }
  if (text == "end") {
    out = {Position::kEnd, 0};
    return true;
  }
  // The three-character limit keeps n at 999 or below, so the sum cannot overflow before the range
  // test.
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n >= KeyboardModel::kRecordCount) return false;
  out = {Position::kRecord, n};
  return true;
}

// Drops whatever an unfinished transfer had stored and clears the ended state, so the next
// accepted frame is record 0.
void KeyboardModel::enter_setup() {
  records_.clear();
  received_ = 0;
  in_setup_ = true;
  ended_ = false;
}

bool KeyboardModel::received_image(const uint8_t (*slots)[kSlotSize]) const {
  // The count is tested first because the loop indexes records_ without a bounds check; records_
  // grows in step with received_.
  if (received_ != kRecordCount) return false;
  for (int r = 0; r < kRecordCount; ++r) {
    const uint8_t* s = slots[r];
    // s[0] counts only the data bytes, so s[0] + 1 bytes are compared: the length byte and its
    // data.
    if (records_[r] != std::vector<uint8_t>(s, s + s[0] + 1)) return false;
  }
  return true;
}

// Changes nothing, so feed can ask for the position before take_frame and get the one take_frame
// will use. With 656 records in, the end text means the end and other text means record 656; with
// 655 in, even the end text counts as record 655; with 658 in, everything counts as the end.
Position KeyboardModel::position_of(std::string_view text) const {
  // A frame carries no record number: the n-th frame is record n - 1, and the
  // end frame is told apart by its text once the last records are due (the
  // program sends it early when one of the last two records failed).
  std::string_view body = text.size() >= 2 ? text.substr(0, text.size() - 2) : text;
  if (received_ >= kRecordCount || (received_ >= kRecordCount - 2 && body == kEndFrameText)) {
    return {Position::kEnd, 0};
  }
  return {Position::kRecord, received_};
}

KeyboardModel::Verdict KeyboardModel::take_frame(std::string_view text, bool garble) {
  const Position at = position_of(text);
  auto upper_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  if (text.size() < 6 || text.size() % 2 != 0 ||
      !std::all_of(text.begin(), text.end(), upper_hex) || text.substr(0, 2) != "60") {
    return {kb_status::kNotFrame, at};
  }
  const std::string_view body = text.substr(0, text.size() - 2);
  const int len = hex_digit_value(body[2]) * 16 + hex_digit_value(body[3]);
  if (len > 26 || body.size() != static_cast<size_t>(2 + 2 * (len + 1))) {
    return {kb_status::kBadLength, at};
  }
  int first_digits = 0, second_digits = 0;
  for (size_t pos = 0; pos < body.size(); pos += 2) {
    first_digits ^= hex_digit_value(body[pos]);
    second_digits ^= hex_digit_value(body[pos + 1]);
  }
  char first_check = text[text.size() - 2];
  if (garble) first_check = hex_digit(hex_digit_value(first_check) ^ 0x5);
  if (first_check != hex_digit(first_digits) || text.back() != hex_digit(second_digits)) {
    return {kb_status::kBadCheck, at};
  }
  if (!in_setup_) return {kb_status::kOutOfOrder, at};
  if (at.kind == Position::kEnd) {
    if (body != kEndFrameText) return {kb_status::kOutOfOrder, at};
    in_setup_ = false;
    ended_ = true;
    return {received_ == kRecordCount ? kb_status::kAccepted : kb_status::kIncomplete, at};
  }
  std::vector<uint8_t> rec;
  for (size_t k = 2; k < body.size(); k += 2) {
    rec.push_back(
        static_cast<uint8_t>(hex_digit_value(body[k]) * 16 + hex_digit_value(body[k + 1])));
  }
  records_.push_back(std::move(rec));
  ++received_;
  return {kb_status::kAccepted, at};
}

// A position strikes once per fault kind, because each kind has its own fired list. A garbled
// record 5 is refused and not stored, so its repeat is again record 5 and passes. Naming a
// position twice does not make it strike twice.
bool SerialKeyboard::fault(std::vector<Position>& fired, const std::vector<Position>& wanted,
                           Position at) {
  if (std::find(wanted.begin(), wanted.end(), at) == wanted.end()) return false;
  if (std::find(fired.begin(), fired.end(), at) != fired.end()) return false;
  fired.push_back(at);
  return true;
}

// The model has already taken the command or frame, so faults here change only what is sent back,
// not what is stored. Hanging up and silence return early and leave later faults at this position
// unfired; an error status, a delay and a split can combine in one reply.
void SerialKeyboard::answer(char kind, int number, const char* status, Position at,
                            KbAction& action) {
  action = KbAction{};
  if (fault(fired_hangup_, opt_.hangup_at, at)) {
    action.hangup = true;
    action.note = "hanging up";
    return;
  }
  if (fault(fired_no_reply_, opt_.no_reply, at)) {
    action.note = "no reply (on demand)";
    return;
  }
  if (fault(fired_error_, opt_.error_at, at)) status = kb_status::kOnDemand;
  char text[16];
  // The modulo holds the number to three digits, which keeps the text at the six characters copied
  // below. Record 7 accepted gives "R00700", then ETX, seven bytes in all.
  std::snprintf(text, sizeof text, "%c%03d%s", kind, number % 1000, status);
  action.reply.assign(text, text + 6);
  action.reply.push_back(kETX);
  if (fault(fired_delay_, opt_.delay_at, at)) action.delay_ms = opt_.delay_ms;
  if (fault(fired_split_, opt_.split_at, at)) {
    // The cut falls inside the number: "R00" goes out first, then "700" and the ETX after the
    // pause.
    action.split_after = 3;
    action.split_ms = opt_.split_ms;
  }
  action.note = std::string("reply ") + text;
}

// Returns true only when `action` has been filled in, which is after the second zero byte or after
// an ETX.
bool SerialKeyboard::feed(uint8_t byte, KbAction& action) {
  if (!in_frame_) {
    // Zeros count as a command only between frames and only in a row: another byte after a single
    // zero resets the count. Inside a frame a zero is kept as a character, and the hex check then
    // refuses the frame.
    if (byte == 0x00) {
      if (++zeros_ < 2) return false;
      zeros_ = 0;
      model_.enter_setup();
      answer('S', 0, kb_status::kAccepted, {Position::kSetup, 0}, action);
      return true;
    }
    // The byte that opens a frame is also its first character, so control falls through. A lone
    // ETX therefore closes an empty frame, which take_frame refuses.
    zeros_ = 0;
    in_frame_ = true;
    frame_.clear();
  }
  if (byte != kETX) {
    // Excess bytes are dropped but the frame still runs to its ETX. The longest acceptable text is
    // 58 characters, so a cut one is refused anyway.
    if (frame_.size() < 512) frame_.push_back(static_cast<char>(byte));
    return false;
  }
  in_frame_ = false;
  // The garble fault has to be chosen before the frame is checked, so the position is worked out
  // here first.
  const Position at = model_.position_of(frame_);
  const bool garble = fault(fired_garble_, opt_.garble_at, at);
  KeyboardModel::Verdict v = model_.take_frame(frame_, garble);
  if (v.at.kind == Position::kEnd) {
    // An end reply carries the count of records received and a record reply the record's own
    // number: "E65800" after a full transfer, "E65605" after one that ended two records early.
    answer('E', model_.records_received(), v.status, v.at, action);
  } else {
    answer('R', v.at.record, v.status, v.at, action);
  }
  return true;
}

bool ConnectorKeyboard::fault(std::vector<Position>& fired, const std::vector<Position>& wanted,
                              Position at) {
  if (std::find(wanted.begin(), wanted.end(), at) == wanted.end()) return false;
  if (std::find(fired.begin(), fired.end(), at) != fired.end()) return false;
  fired.push_back(at);
  return true;
}

// Tries the byte faults first, and one that strikes replaces the whole answer. Otherwise the byte
// gets its acknowledge and accepted answer, and an ETX gets the frame's verdict as a third byte.
KbdAction ConnectorKeyboard::feed(uint8_t byte) {
  KbdAction a;
  Position at;
  int index = 0;
  if (byte == 0x88) {
    // Never part of a frame (frames are hex digits and ETX): a new transfer.
    model_.enter_setup();
    // Text left from a frame that was broken off is discarded, so it cannot run into the first
    // frame of the new transfer.
    frame_.clear();
    at = {Position::kSetup, 0};
  } else {
    // Byte faults know a frame by the records taken so far: "end" strikes
    // once all records are in.
    at = model_.records_received() >= KeyboardModel::kRecordCount
             ? Position{Position::kEnd, 0}
             : Position{Position::kRecord, model_.records_received()};
    // Taken before the byte is appended, so the first byte of a frame has index 0 and the ETX has
    // the length of the text before it.
    index = static_cast<int>(frame_.size());
    if (byte != kETX && frame_.size() < 512) frame_.push_back(static_cast<char>(byte));
  }
  // The enter-setup byte belongs to no frame, so faults at "setup" strike it whatever --fault-byte
  // says.
  const bool chosen = byte == 0x88 || index == opt_.fault_byte;
  if (chosen && fault(fired_hangup_, opt_.hangup_at, at)) {
    a.hangup = true;
    a.note = "hanging up";
    return a;
  }
  if (chosen && fault(fired_no_answer_, opt_.no_answer, at)) {
    a.note = "no answer (on demand)";
    return a;
  }
  if (chosen && fault(fired_error_, opt_.error_answer, at)) {
    a.bytes = {static_cast<uint8_t>(opt_.answer_byte)};
    a.note = "error answer (on demand)";
    return a;
  }
  if (chosen && fault(fired_stream_, opt_.ack_stream, at)) {
    a.bytes = {kbd_ack};
    a.ack_stream = true;
    a.note = "acknowledges only (on demand)";
    return a;
  }
  a.bytes = {kbd_ack, byte_ok()};
  if (byte != kETX) return a;

  // The buffer is emptied before the verdict is chosen, so both ways out leave it ready for the
  // next frame.
  const std::string text = frame_;
  frame_.clear();
  // With the whole text at hand, an early end frame can be recognised. The byte faults above would
  // still have placed it at record 656 or 657.
  const Position fat = model_.position_of(text);
  if (fault(fired_verdict_, opt_.bad_verdict, fat)) {
    // The keyboard refuses the frame: nothing is stored.
    a.bytes.push_back(static_cast<uint8_t>(opt_.verdict_byte));
    a.note = "bad verdict (on demand)";
    return a;
  }
  const KeyboardModel::Verdict v = model_.take_frame(text);
  const bool ok = v.status[0] == '0' && v.status[1] == '0';
  // A failed check becomes 0x30 plus its digit, so status "01" is sent as 0x31.
  a.bytes.push_back(ok ? frame_ok() : static_cast<uint8_t>(0x30 + (v.status[1] - '0')));
  if (v.at.kind == Position::kEnd && model_.ended()) transfer_ended = true;
  char note[48];
  std::snprintf(note, sizeof note, "%s %d: status %s",
                v.at.kind == Position::kEnd ? "end frame after" : "record",
                v.at.kind == Position::kEnd ? model_.records_received() : v.at.record, v.status);
  a.note = note;
  return a;
}

namespace {

using Clock = std::chrono::steady_clock;

// Records of a setup file, each as its length byte and data; false when the
// file is missing or ends inside a record.
bool read_setup_records(const std::string& path, std::vector<std::vector<uint8_t>>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t p = 0;
  out.clear();
  for (int r = 0; r < KeyboardModel::kRecordCount; ++r) {
    if (p >= bytes.size()) return false;
    // Each record is its length byte plus that many data bytes: a length of 3 at p = 0 takes bytes
    // 0 to 3 and moves p to 4. Bytes after the last record are ignored.
    size_t len = bytes[p];
    if (len > 26 || p + 1 + len > bytes.size()) return false;
    out.emplace_back(bytes.begin() + static_cast<long>(p),
                     bytes.begin() + static_cast<long>(p + 1 + len));
    p += 1 + len;
  }
  return true;
}

bool write_records(const std::string& path, const std::vector<std::vector<uint8_t>>& recs) {
  // Named per process: simulators started side by side may share one --out.
  std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    // The records go to a temporary file that is renamed over the target, so a failed write leaves
    // an earlier image untouched. The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& r : recs)
      out.write(reinterpret_cast<const char*>(r.data()), static_cast<long>(r.size()));
    // Flushing brings out buffered write errors while the target can still be left alone.
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Sleeps until `t` on the monotonic clock, by the absolute deadline, so
// that a late wake-up is never added to the next one: the schedule stays
// where the line would have it. Nothing spins: many simulated keyboards
// cost little CPU.
void wait_until(Clock::time_point t) {
  static_assert(std::is_same_v<Clock, std::chrono::steady_clock>);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns.count() / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns.count() % 1000000000LL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The paced sleeps are a millisecond or less: the default timer slack of
// 50 us would add a twentieth to every one of them.
void tight_timer() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// Paces the bytes of both directions at the line time of `baud`, 11 bits a
// byte, on a schedule kept in absolute time so that a late wake-up is made up
// by the next byte.
class Pacer {
 public:
  explicit Pacer(int baud)
      : on_(baud > 0),
        byte_(on_ ? std::chrono::nanoseconds(1000000000LL * kBitsPerByte / baud)
                  : Clock::duration{}) {}
  // Each byte takes `byte` on the wire (zero: no pacing).
  explicit Pacer(std::chrono::microseconds byte) : on_(byte.count() > 0), byte_(byte) {}

  // A byte read at `read_at` has fully arrived one byte time after the
  // line was free for it. Only the schedule moves: whatever is sent next
  // waits for the arrival anyway.
  void arrive(Clock::time_point read_at) {
    if (!on_) return;
    in_ = std::max(in_, read_at) + byte_;
  }
  // Sends one byte as the line would: it starts once the line is free and
  // no earlier than `ready`, and is in the other side's hands one byte time
  // later.
  int send(SerialLine& line, uint8_t b, Clock::time_point ready) {
    if (on_) {
      out_ = std::max(out_, ready) + byte_;
      wait_until(out_);
    }
    return line.write(&b, 1, 2000);
  }
  // When the last byte received had fully arrived.
  Clock::time_point last_arrival() const { return on_ ? in_ : Clock::now(); }
  bool on() const { return on_; }

 private:
  bool on_;
  Clock::duration byte_;
  Clock::time_point in_{}, out_{};
};

bool add_positions(const std::vector<std::string>& texts, std::vector<Position>& out) {
  for (const auto& t : texts) {
    Position p;
    if (!parse_position(t, p)) {
      std::fprintf(stderr, "kbsim: '%s' is not setup, end or a record number 0..657\n", t.c_str());
      return false;
    }
    out.push_back(p);
  }
  return true;
}

int perform(SerialLine& line, Pacer& pacer, const KbAction& a, bool verbose) {
  if (verbose && !a.note.empty()) std::fprintf(stderr, "kbsim: %s\n", a.note.c_str());
  // The keyboard answers as soon as the command has arrived.
  Clock::time_point ready = pacer.last_arrival();
  if (a.delay_ms > 0) {
    wait_until(ready + std::chrono::milliseconds(a.delay_ms));
    ready = Clock::now();
  }
  if (!pacer.on() && a.split_after == 0) {
    return a.reply.empty() ? 0 : line.write(a.reply.data(), a.reply.size(), 2000);
  }
  for (size_t i = 0; i < a.reply.size(); ++i) {
    if (a.split_after > 0 && i == a.split_after) {
      std::this_thread::sleep_for(std::chrono::milliseconds(a.split_ms));
      ready = Clock::now();
    }
    if (pacer.send(line, a.reply[i], ready) != 0) return -1;
  }
  return 0;
}

// Writes the image and compares it; the exit status of the run.
int finish(const KbsimOptions& opt, const KeyboardModel& model) {
  const auto& recs = model.records();
  std::printf("kbsim: %d records received, transfer %s\n", model.records_received(),
              model.records_received() == KeyboardModel::kRecordCount ? "complete" : "incomplete");
  if (!write_records(opt.out, recs)) {
    std::printf("kbsim: cannot write %s\n", opt.out.c_str());
    return 2;
  }
  std::printf("kbsim: image written to %s\n", opt.out.c_str());
  // An incomplete transfer is still written to the file, but gives status 1.
  int status = model.records_received() == KeyboardModel::kRecordCount ? 0 : 1;
  if (!opt.expect.empty()) {
    std::vector<std::vector<uint8_t>> want;
    if (!read_setup_records(opt.expect, want)) {
      std::printf("kbsim: %s is not a complete setup file\n", opt.expect.c_str());
      return 2;
    }
    for (int r = 0; r < KeyboardModel::kRecordCount; ++r) {
      // The size test comes first so that a missing record counts as a difference instead of being
      // indexed. Only the first difference is reported.
      if (r >= static_cast<int>(recs.size()) || recs[r] != want[r]) {
        std::printf("kbsim: record %d differs from %s\n", r, opt.expect.c_str());
        return 1;
      }
    }
    std::printf("kbsim: equal to %s\n", opt.expect.c_str());
  }
  return status;
}

// Waits for a program to open the pseudo-terminal `path`: woken by the
// kernel at the open (inotify), so that the first bytes are answered at
// once; where that cannot be had, by a short sleep.
class OpenWatch {
 public:
  OpenWatch(const std::string& path, int fallback_ms) : fallback_ms_(fallback_ms) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // Returns at an open (one since the last wait counts) or after at most
  // `ms`.
  void wait(int ms) {
    if (fd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, fallback_ms_)));
      return;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char events[1024];
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }

 private:
  int fd_ = -1;
  int fallback_ms_;
};

// The keyboard connector on a pseudo-terminal. The program opens the line
// when it takes the keyboard and closes it whenever it gives it back, so a
// closed line is a pause, not the end: kbsim ends once `keyboards`
// transfers are done and the line is closed, or after `idle_ms` without the
// program. Before the program first comes, kbsim waits at least
// kConnectorFirstOpenMs: a program that starts slowly on a busy machine has
// not stayed away. Each finished transfer writes the image (the last one
// stays).
constexpr int kConnectorFirstOpenMs = 60000;

int serve_connector(const KbsimOptions& opt, std::unique_ptr<SerialLine> line,
                    const std::string& path) {
  ConnectorKeyboard kb(opt);
  OpenWatch opened(path, 5);
  Pacer pacer{std::chrono::microseconds(opt.pace_us)};
  if (opt.pace_us > 0) tight_timer();
  bool connected = false, came = false;
  Clock::time_point away_since = Clock::now();
  Clock::time_point stream_until{}, next_ack{};
  bool streaming = false;
  int ended = 0;
  int status = 0;
  uint8_t chunk[256];
  for (;;) {
    int wait = 50;
    if (streaming) {
      wait = static_cast<int>(std::max<int64_t>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(next_ack - Clock::now()).count()));
    }
    const int n = line->read(chunk, sizeof chunk, wait);
    const Clock::time_point read_at = Clock::now();
    if (n < 0) {
      streaming = false;
      if (connected) {
        connected = false;
        away_since = read_at;
        if (opt.verbose) std::fprintf(stderr, "kbsim: the program let go of the line\n");
        if (ended >= opt.keyboards) break;
      }
      const int away_ms = came ? opt.idle_ms : std::max(opt.idle_ms, kConnectorFirstOpenMs);
      if (opt.idle_ms > 0 && read_at - away_since > std::chrono::milliseconds(away_ms)) break;
      opened.wait(100);
      continue;
    }
    connected = came = true;
    if (n == 0) {
      if (streaming && read_at >= next_ack) {
        uint8_t ack = kbd_ack;
        if (line->write(&ack, 1, 2000) != 0) streaming = false;
        next_ack = read_at + std::chrono::milliseconds(opt.ack_ms);
        if (read_at >= stream_until) streaming = false;
      }
      continue;
    }
    streaming = false;
    for (int i = 0; i < n; ++i) {
      pacer.arrive(read_at);
      KbdAction a = kb.feed(chunk[i]);
      if (opt.verbose && !a.note.empty()) std::fprintf(stderr, "kbsim: %s\n", a.note.c_str());
      if (a.hangup) {
        line.reset();
        std::printf("kbsim: hung up on demand\n");
        std::fflush(stdout);
        return 1;
      }
      // The keyboard answers as soon as the byte has arrived.
      const Clock::time_point ready = pacer.last_arrival();
      for (uint8_t b : a.bytes) {
        if (pacer.send(*line, b, ready) != 0) break;
      }
      if (a.ack_stream) {
        streaming = true;
        next_ack = Clock::now() + std::chrono::milliseconds(opt.ack_ms);
        stream_until = Clock::now() + std::chrono::seconds(60);
      }
      if (kb.transfer_ended) {
        kb.transfer_ended = false;
        ++ended;
        if (finish(opt, kb.model()) != 0) status = 1;
        std::fflush(stdout);
      }
    }
  }
  if (ended < opt.keyboards) {
    std::printf("kbsim: %d of %d transfers ended with an end frame\n", ended, opt.keyboards);
    status = 1;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

// CLI11's help, wrapped for an 80-column terminal as the tool's is.
class WrappedHelp : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return wrap_help(CLI::Formatter::make_help(app, std::move(name), mode), 80, get_column_width());
  }
};

int kbsim_main(int argc, char** argv) {
  KbsimOptions opt;
  std::vector<std::string> no_reply, error_at, delay_at, split_at, garble_at, hangup_at;
  CLI::App app{
      "kbsim: the programmable keyboard's side of the serial download (or, with "
      "--connector, of the keyboard-connector download), on a new "
      "pseudo-terminal (its path is the first line printed) or on a serial device.\n"
      "Fault positions: 'setup' (the enter-setup command), a record number 0..657, or 'end'; "
      "each fault strikes the first time its position is reached."};
  app.formatter(std::make_shared<WrappedHelp>());
  app.set_version_flag("--version", std::string("setup161-kbsim ") + kSetup161Version,
                       "print the version and exit");
  app.add_option("--device", opt.device, "serial device to answer on instead of a pseudo-terminal");
  app.add_option("--out", opt.out, "where the received image is written as a setup file")
      ->capture_default_str();
  app.add_option("--expect", opt.expect, "setup file the received records must equal");
  app.add_option("--baud", opt.baud, "pace both directions at this line speed, 11 bits a byte");
  app.add_option("--no-reply", no_reply, "give no reply at this position");
  app.add_option("--error-at", error_at, "reply with status 09 at this position");
  app.add_option("--delay-at", delay_at, "reply late at this position");
  app.add_option("--delay-ms", opt.delay_ms, "how late a delayed reply is")->capture_default_str();
  app.add_option("--split-at", split_at, "send the reply in two parts at this position");
  app.add_option("--split-ms", opt.split_ms, "pause inside a split reply")->capture_default_str();
  app.add_option("--garble-at", garble_at,
                 "take the frame at this position with a damaged check character");
  app.add_option("--hangup-at", hangup_at, "close the line when this position is reached");
  app.add_flag("--verbose", opt.verbose, "log every reply on standard error");
  std::vector<std::string> error_answer, no_answer, ack_stream, bad_verdict;
  bool pace = false;
  app.add_flag("--connector", opt.connector,
               "be the keyboard on the PC keyboard connector (pseudo-terminal only)");
  app.add_flag("--untranslated", opt.untranslated,
               "connector: answer in scan code set 2 (1C, 0E) instead of set 1 (1E, 29)");
  app.add_flag("--pace", pace, "connector: each byte on the wire takes 1 ms, as on PS/2");
  app.add_option("--pace-us", opt.pace_us, "connector: each byte on the wire takes this long");
  app.add_option("--keyboards", opt.keyboards, "connector: transfers to serve before ending")
      ->capture_default_str();
  app.add_option("--idle-ms", opt.idle_ms,
                 "end when no program comes for this long: on a serial line before the "
                 "program first opens it, on the connector after it has let go (and at "
                 "least 60 s before it first comes); 0: wait for ever")
      ->capture_default_str();
  app.add_option("--error-answer", error_answer,
                 "connector: answer the fault byte at this position with --answer-byte");
  app.add_option("--answer-byte", opt.answer_byte, "the error answer")->capture_default_str();
  app.add_option("--no-answer", no_answer, "connector: no answer to the fault byte");
  app.add_option("--ack-stream", ack_stream,
                 "connector: answer the fault byte with acknowledges (0xFA) only, every --ack-ms");
  app.add_option("--ack-ms", opt.ack_ms, "spacing of the acknowledges")->capture_default_str();
  app.add_option("--bad-verdict", bad_verdict,
                 "connector: refuse the frame at this position with --verdict-byte");
  app.add_option("--verdict-byte", opt.verdict_byte, "the bad verdict")->capture_default_str();
  app.add_option("--fault-byte", opt.fault_byte,
                 "connector: which byte of the frame a byte fault strikes, from 0")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!add_positions(no_reply, opt.no_reply) || !add_positions(error_at, opt.error_at) ||
      !add_positions(delay_at, opt.delay_at) || !add_positions(split_at, opt.split_at) ||
      !add_positions(garble_at, opt.garble_at) || !add_positions(hangup_at, opt.hangup_at)) {
    return 2;
  }
  if (opt.baud < 0) {
    std::fprintf(stderr, "kbsim: --baud must be positive\n");
    return 2;
  }
  if (!add_positions(error_answer, opt.error_answer) || !add_positions(no_answer, opt.no_answer) ||
      !add_positions(ack_stream, opt.ack_stream) || !add_positions(bad_verdict, opt.bad_verdict)) {
    return 2;
  }
  if (pace && opt.pace_us == 0) opt.pace_us = kPs2ByteUs;
  if (opt.connector) {
    if (!opt.device.empty()) {
      std::fprintf(stderr, "kbsim: --connector works on a pseudo-terminal only\n");
      return 2;
    }
    if (opt.pace_us < 0 || opt.keyboards < 1 || opt.fault_byte < 0 || opt.answer_byte < 0 ||
        opt.answer_byte > 255 || opt.verdict_byte < 0 || opt.verdict_byte > 255) {
      std::fprintf(stderr, "kbsim: a connector option is out of range\n");
      return 2;
    }
    std::string cerr, cpath;
    std::unique_ptr<SerialLine> cline = open_pty_master(cpath, cerr);
    if (!cline) {
      std::fprintf(stderr, "kbsim: %s\n", cerr.c_str());
      return 2;
    }
    std::printf("%s\n", cpath.c_str());
    std::fflush(stdout);
    return serve_connector(opt, std::move(cline), cpath);
  }

  std::string err, path;
  const bool pty = opt.device.empty();
  std::unique_ptr<SerialLine> line =
      pty ? open_pty_master(path, err) : open_serial_port(opt.device, err);
  if (!line) {
    std::fprintf(stderr, "kbsim: %s\n", err.c_str());
    return 2;
  }
  if (!pty) path = opt.device;
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  SerialKeyboard kb(opt);
  Pacer pacer(opt.baud);
  if (pacer.on()) tight_timer();
  bool connected = !pty;
  OpenWatch opened(path, 10);
  const Clock::time_point started = Clock::now();
  bool done = false;
  uint8_t chunk[256];
  for (;;) {
    int n = line->read(chunk, sizeof chunk, 50);
    const Clock::time_point read_at = Clock::now();
    if (n < 0) {
      if (!pty) {
        std::fprintf(stderr, "kbsim: %s\n", line->error().c_str());
        return 2;
      }
      // A pseudo-terminal reads as gone until a program opens it and after
      // that program has closed it again.
      if (connected) break;
      // Left behind by a test that failed before it opened the line.
      if (opt.idle_ms > 0 && read_at - started > std::chrono::milliseconds(opt.idle_ms)) {
        std::printf("kbsim: no program opened %s within %d ms\n", path.c_str(), opt.idle_ms);
        std::fflush(stdout);
        return 1;
      }
      opened.wait(100);
      continue;
    }
    connected = true;
    for (int i = 0; i < n && !done; ++i) {
      pacer.arrive(read_at);
      KbAction action;
      if (!kb.feed(chunk[i], action)) continue;
      if (action.hangup) {
        if (opt.verbose) std::fprintf(stderr, "kbsim: hanging up\n");
        line.reset();
        std::printf("kbsim: hung up on demand\n");
        return 1;
      }
      if (perform(*line, pacer, action, opt.verbose) != 0) {
        std::fprintf(stderr, "kbsim: %s\n", line->error().c_str());
      }
      done = kb.model().ended();
    }
    if (done) break;
  }
  const int status = kb.model().ended() ? finish(opt, kb.model()) : 1;
  if (!kb.model().ended()) std::printf("kbsim: the other side left without an end frame\n");
  if (pty && done) {
    // The reply to the end frame is lost if the line closes before the
    // program has read it: wait until the program lets go (bounded).
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && line->read(chunk, sizeof chunk, 50) >= 0) {
    }
  }
  std::fflush(stdout);
  return status;
}
