// One command and its reply on a scripted line with its own clock: the
// judgement, the bound counted from the end of sending, stale input, the
// stop check and the port errors.
#include "download/serial_exchange.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes readable at given times on `clock`; a read that finds nothing lets
// the clock run for its wait.
class ScriptLine : public SerialLine {
 public:
  // The clock is held by reference and shared with the test and the session, so the waits move it
  // and no real time passes.
  ScriptLine(uint64_t& clock, std::string stale, std::string reply, int reply_at_ms)
      : clock_(clock), stale_(std::move(stale)), reply_(std::move(reply)), reply_at_(reply_at_ms) {}

  int pending_ms = 0;
  bool write_fails = false;
  int lost_at_ms = -1;
  std::string written;
  int asked = 0;  // output counts asked for

  int write(const uint8_t* data, size_t n, int) override {
    if (write_fails) return fail("ttyX: write failed");
    written.assign(reinterpret_cast<const char*>(data), n);
    sent_ = true;
    sent_at_ = clock_;
    return 0;
  }
  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    if (!stale_.empty()) return take(stale_, buf, n);
    const uint64_t limit = clock_ + static_cast<uint64_t>(timeout_ms);
    if (sent_ && lost_at_ms >= 0 && static_cast<uint64_t>(lost_at_ms) <= limit) {
      clock_ = static_cast<uint64_t>(lost_at_ms);
      return fail("ttyX: the line was hung up");
    }
    if (!sent_ || reply_.empty() || static_cast<uint64_t>(reply_at_) > limit) {
      clock_ = limit;
      return 0;
    }
    clock_ = std::max<uint64_t>(clock_, static_cast<uint64_t>(reply_at_));
    return take(reply_, buf, n);
  }
  // The bytes leave at the line's pace after the write.
  int output_pending_ms() override {
    ++asked;
    const uint64_t gone = clock_ - sent_at_;
    return gone >= static_cast<uint64_t>(pending_ms) ? 0 : pending_ms - static_cast<int>(gone);
  }
  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }

 private:
  // Hands over at most n bytes and leaves the rest for the next read.
  static int take(std::string& from, uint8_t* buf, size_t n) {
    const size_t k = std::min(n, from.size());
    std::memcpy(buf, from.data(), k);
    from.erase(0, k);
    return static_cast<int>(k);
  }
  int fail(const char* why) {
    error_ = why;
    return -1;
  }
  uint64_t& clock_;
  std::string stale_, reply_;
  int reply_at_;
  bool sent_ = false;
  uint64_t sent_at_ = 0;
  std::string error_, path_ = "ttyX";
};

// Each case runs one exchange on a fresh line and session with the clock at 0, so the times in the
// table are also the lengths of the waits.
TEST(SerialExchange, AnswersOfOneCommand) {
  constexpr int kSlice = 5;
  struct Case {
    const char* name;
    std::string stale, reply;
    int reply_at_ms;
    int pending_ms;
    int stop_at_ms;  // the stop check says yes from then on; -1 never
    bool write_fails;
    int lost_at_ms;
    Answer want;
    int waited_ms;     // the wait ends within one slice after this
    const char* text;  // the reply after an error reply, or s.error
  };
  const Case cases[] = {
      {"accepted", "", "R00000\x03", 30, 0, -1, false, -1, Answer::kAccepted, 30, ""},
      {"error reply kept for the message", "", "R00509\x03", 30, 0, -1, false, -1,
       Answer::kErrorReply, 30, "R00509\x03"},
      {"no reply: bound counted from the end of sending", "", "", 0, 300, -1, false, -1,
       Answer::kNoReply, 1300, ""},
      {"a reply while the bytes were still leaving counts", "", "R00000\x03", 1200, 300, -1, false,
       -1, Answer::kAccepted, 1200, ""},
      // The keyboard cannot answer a frame whose ETX has not left the PC.
      {"a reply before the bytes have left answers an earlier frame", "", "R00000\x03", 100, 300,
       -1, false, -1, Answer::kStrayReply, 100, "R00000\x03"},
      // Bytes between replies answer nothing: the command is not even sent.
      {"a stale reply is a stray one", "R00000\x03", "", 0, 0, -1, false, -1, Answer::kStrayReply,
       0, "R00000\x03"},
      {"stop ends the wait at once", "", "R00000\x03", 800, 0, 200, false, -1, Answer::kStopped,
       200, ""},
      {"stop wins over a reply that is in", "", "R00000\x03", 0, 0, 0, false, -1, Answer::kStopped,
       0, ""},
      {"write fails", "", "", 0, 0, -1, true, -1, Answer::kPortError, 0, "ttyX: write failed"},
      {"line lost during the wait", "", "", 0, 0, -1, false, 400, Answer::kPortError, 400,
       "ttyX: the line was hung up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t clock = 0;
    ScriptLine line(clock, c.stale, c.reply, c.reply_at_ms);
    line.pending_ms = c.pending_ms;
    line.write_fails = c.write_fails;
    line.lost_at_ms = c.lost_at_ms;
    SerialSession s;
    // Send timeout, reply timeout and poll slice, in that order; the bounds not named keep their
    // defaults.
    s.bounds = {2000, 1000, kSlice};
    s.now_ms = [&] { return clock; };
    s.stop = [&] { return c.stop_at_ms >= 0 && clock >= static_cast<uint64_t>(c.stop_at_ms); };
    const uint8_t bytes[] = {'6', '0', 0x03};
    const Answer got = serial_exchange(&line, s, bytes, sizeof bytes);
    EXPECT_EQ(got, c.want);
    EXPECT_GE(clock, static_cast<uint64_t>(c.waited_ms));
    EXPECT_LE(clock, static_cast<uint64_t>(c.waited_ms + kSlice));
    // A failed write records nothing, and stale bytes end the exchange before its write, so both
    // are left out of this check.
    if (!c.write_fails && c.stale.empty()) {
      EXPECT_EQ(line.written, "60\x03");
    }
    if (c.want == Answer::kStrayReply) {
      // The two ways to a stray reply differ here: stale bytes keep the command back, while a
      // reply that is too early is noticed only after the command was written.
      EXPECT_EQ(line.written, c.stale.empty() ? "60\x03" : "");
      EXPECT_EQ(s.reply.stray, c.text);
    }
    if (c.want == Answer::kErrorReply) {
      // Comparing as a C string relies on the NUL that the judgement puts after the kept bytes.
      EXPECT_STREQ(reinterpret_cast<const char*>(s.reply.bytes), c.text);
    }
    if (c.want == Answer::kPortError) {
      EXPECT_EQ(s.error, c.text);
    }
    // No outcome may leave the mark set: receive_reply_bytes would file whatever came next as
    // stray.
    EXPECT_FALSE(s.reply.complete);
  }
}

// Bytes that become readable at fixed times of `clock`, whatever was sent.
class TimedLine : public SerialLine {
 public:
  // Chunks must be listed in order of time, because read() looks only at the front one. Each read
  // returns at most one chunk, so bytes meant to arrive together belong in the same chunk.
  struct Chunk {
    uint64_t at_ms;
    std::string bytes;
  };
  TimedLine(uint64_t& clock, std::vector<Chunk> chunks)
      : clock_(clock), chunks_(std::move(chunks)) {}
  int write(const uint8_t* data, size_t n, int) override {
    // Appends, so that a test can see which commands went out and in what order.
    written.append(reinterpret_cast<const char*>(data), n);
    return 0;
  }
  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    const uint64_t limit = clock_ + static_cast<uint64_t>(std::max(timeout_ms, 0));
    if (chunks_.empty() || chunks_.front().at_ms > limit) {
      clock_ = limit;
      return 0;
    }
    clock_ = std::max(clock_, chunks_.front().at_ms);
    const std::string b = chunks_.front().bytes;
    // The chunk goes away whole, even if the buffer took only part of it, so a script's chunks
    // must fit the reader's buffer of 256 bytes.
    chunks_.erase(chunks_.begin());
    const size_t k = std::min(n, b.size());
    std::memcpy(buf, b.data(), k);
    return static_cast<int>(k);
  }
  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }
  std::string written;

 private:
  uint64_t& clock_;
  std::vector<Chunk> chunks_;
  std::string error_, path_ = "ttyX";
};

// A line and a session on one clock, with the default bounds. The line refers to the clock member
// and the lambda holds this, so a copy would go on using the first object's clock.
struct Timed {
  explicit Timed(std::vector<TimedLine::Chunk> chunks) : line(clock, std::move(chunks)) {
    s.now_ms = [this] { return clock; };
  }
  Answer send(const char* cmd) {
    return serial_exchange(&line, s, reinterpret_cast<const uint8_t*>(cmd), std::strlen(cmd));
  }
  // Valid after an accepted or error reply, when the kept bytes end in a NUL.
  std::string reply() const { return reinterpret_cast<const char*>(s.reply.bytes); }
  uint64_t clock = 0;
  TimedLine line;
  SerialSession s;
};

TEST(SerialExchange, AReplyAnswersOnlyTheCommandWhoseWaitItCameIn) {
  // Bounds: 1000 ms for the reply, then owed until 3000 ms after that.
  {
    SCOPED_TRACE("a late reply is listened for, and judged as its own");
    // The wait for AA ends at 1000 and leaves the reply owed until 4000, so the bytes at 1500
    // still count as AA's.
    Timed t({{1500, "S00009\x03"}});
    EXPECT_EQ(t.send("AA"), Answer::kNoReply);
    EXPECT_TRUE(t.s.reply_owed);
    EXPECT_EQ(serial_late_reply(&t.line, t.s), Answer::kErrorReply);
    EXPECT_EQ(t.reply(), "S00009\x03");
    EXPECT_EQ(t.clock, 1500u);
    EXPECT_FALSE(t.s.reply_owed);
  }
  {
    SCOPED_TRACE("none comes: the wait ends at the late bound");
    Timed t({});
    EXPECT_EQ(t.send("AA"), Answer::kNoReply);
    EXPECT_EQ(serial_late_reply(&t.line, t.s), Answer::kNoReply);
    // 1000 ms for the reply and 3000 ms more for a late one, with one poll slice of 5 ms to spare.
    EXPECT_GE(t.clock, 4000u);
    EXPECT_LE(t.clock, 4005u);
  }
  {
    SCOPED_TRACE("bytes at the bound hold it until the line is quiet; a torso is no reply");
    // The bytes at 3990 hold the wait until 4040, past the bound of 4000, and those at 4030 hold
    // it until 4080. The hard limit, 7000, is not reached. With no ETX the collected bytes are
    // dropped, which leaves size at 0.
    Timed t({{3990, "S00"}, {4030, "0"}});
    EXPECT_EQ(t.send("AA"), Answer::kNoReply);
    EXPECT_EQ(serial_late_reply(&t.line, t.s), Answer::kNoReply);
    EXPECT_GE(t.clock, 4080u);
    EXPECT_LE(t.clock, 4085u);
    EXPECT_EQ(t.s.reply.size, 0);
  }
  {
    SCOPED_TRACE("the next command waits for an owed reply and puts it aside");
    // The reply at 1500 settles what AA is owed; only then is BB written, and the reply at 1510 is
    // its answer.
    Timed t({{1500, "R00000\x03"}, {1510, "R00109\x03"}});
    EXPECT_EQ(t.send("AA"), Answer::kNoReply);
    EXPECT_EQ(t.send("BB"), Answer::kErrorReply);
    EXPECT_EQ(t.reply(), "R00109\x03");
    EXPECT_EQ(t.line.written, "AABB");
  }
  {
    SCOPED_TRACE("a second reply in one read answers nothing");
    // Everything after the first ETX goes to stray during AA's wait. AA is still accepted, and BB
    // fails on the stray bytes before it is written.
    Timed t({{10, "R00000\x03R00100\x03"}});
    EXPECT_EQ(t.send("AA"), Answer::kAccepted);
    EXPECT_EQ(t.send("BB"), Answer::kStrayReply);
    EXPECT_EQ(t.s.reply.stray, "R00100\x03");
    EXPECT_EQ(t.line.written, "AA");
  }
  {
    SCOPED_TRACE("a reply cut short by a stop is still owed, and a new start drops it");
    Timed t({{400, "R00000\x03"}});
    // The stop ends AA's wait at 200. It says no again from 300 on, or it would end
    // serial_drop_input and the next command as well.
    t.s.stop = [&] { return t.clock >= 200 && t.clock < 300; };
    EXPECT_EQ(t.send("AA"), Answer::kStopped);
    t.clock = 300;
    EXPECT_EQ(serial_drop_input(&t.line, t.s), Answer::kAccepted);
    // The reply is owed until 4000, but its ETX ends the wait as soon as it arrives.
    EXPECT_EQ(t.clock, 400u);
    EXPECT_EQ(t.send("BB"), Answer::kNoReply);  // not answered by the dropped one
  }
  {
    SCOPED_TRACE("a quiet line after the last reply, and one that is not");
    Timed quiet({});
    EXPECT_EQ(serial_quiet(&quiet.line, quiet.s, 100), Answer::kAccepted);
    EXPECT_EQ(quiet.clock, 100u);
    // The bytes have no ETX, yet they end the listening at 60 instead of 100: here any byte is a
    // stray one.
    Timed busy({{60, "E658"}});
    EXPECT_EQ(serial_quiet(&busy.line, busy.s, 100), Answer::kStrayReply);
    EXPECT_EQ(busy.s.reply.stray, "E658");
    EXPECT_EQ(busy.clock, 60u);
  }
}

// Only a line that holds bytes back says when a frame has left: one that
// has taken a write whole is not asked again for one no longer, until a new
// start.
TEST(SerialExchange, TheOutputCountIsAskedWhereItCanTellSomething) {
  struct Step {
    size_t bytes;
    int pending_ms;  // what the line says right after the write
    bool restart;    // a new start before it
    int asked;
  };
  const Step steps[] = {
      {15, 0, false, 1},                                          // learned: 15 bytes go at once
      {10, 0, false, 0},  {15, 0, false, 0},  {20, 0, false, 1},  // longer than any before
      {5, 0, true, 1},                         // a new start learns the line again
      {30, 40, false, 1}, {30, 40, false, 1},  // held back: asked every time
  };
  uint64_t clock = 0;
  SerialSession s;
  s.bounds = {2000, 1000, 5};
  s.now_ms = [&] { return clock; };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.bytes);
    ScriptLine line(clock, "", "R00000\x03", static_cast<int>(clock) + 60);
    line.pending_ms = st.pending_ms;
    if (st.restart) {
      ASSERT_EQ(serial_drop_input(&line, s), Answer::kAccepted);
    }
    const std::string frame(st.bytes, '0');
    ASSERT_EQ(serial_exchange(&line, s, reinterpret_cast<const uint8_t*>(frame.data()), st.bytes),
              Answer::kAccepted);
    EXPECT_EQ(line.asked, st.asked);
  }
}

TEST(SerialExchange, NoOpenPortIsAPortError) {
  SerialSession s;
  const uint8_t b = 0;
  EXPECT_EQ(serial_exchange(nullptr, s, &b, 1), Answer::kPortError);
  EXPECT_EQ(s.error, "no serial port is open");
}

TEST(SerialExchange, TheReceiveSideCollectsUpToEtxAndKeepsAtMost255Bytes) {
  SerialSession s;
  const uint8_t reply[] = {'K', 'B', 'R', '0', '0', '0', '0', 0x03};
  // The reply arrives in two pieces: the first must not mark it complete, and the second must
  // continue where the first stopped.
  receive_reply_bytes(s, reply, 4);
  EXPECT_FALSE(s.reply.complete);
  receive_reply_bytes(s, reply + 4, 4);
  EXPECT_EQ(s.reply.size, 8);
  EXPECT_TRUE(s.reply.complete);
  // The ETX is stored as part of the reply, which makes the size 8 for seven characters before it.
  EXPECT_EQ(s.reply.bytes[7], 0x03);

  // A runaway reply: the buffer keeps room for the NUL, the ETX still ends it.
  SerialSession big;
  // Of the 400 bytes 255 are kept. The ETX finds no room but still marks the reply complete, and
  // the count of received bytes includes the dropped ones: 400 + 1 = 401.
  std::vector<uint8_t> junk(400, 'z');
  receive_reply_bytes(big, junk.data(), static_cast<int>(junk.size()));
  const uint8_t etx = 0x03;
  receive_reply_bytes(big, &etx, 1);
  EXPECT_EQ(big.reply.size, 255);
  EXPECT_TRUE(big.reply.complete);
  EXPECT_EQ(big.bytes_received, 401u);
}

// A keyboard on a pseudo-terminal that answers each command "R00000" ETX,
// at once or only after the line time of the command and the reply at
// 9600 bit/s, or not at all, as `pace` says at the moment the command is in.
class PacedKeyboard {
 public:
  enum Pace { kAtOnce, kLineSpeed, kSilent };
  PacedKeyboard() {
    std::string err;
    master_ = open_pty_master(path_, err);
    EXPECT_NE(master_, nullptr) << err;
    if (master_) port = open_serial_port(path_, err);
    EXPECT_NE(port, nullptr) << err;
    thread_ = std::thread([this] { answer(); });
  }
  ~PacedKeyboard() {
    done_ = true;
    thread_.join();
  }
  std::atomic<Pace> pace{kAtOnce};
  std::unique_ptr<SerialLine> port;

 private:
  void answer() {
    uint8_t buf[4096];
    while (!done_ && master_) {
      // Every command of the test ends with ETX; a command is answered
      // once its last byte is in.
      const int n = master_->read(buf, sizeof buf, 20);
      if (n > 0) got_ += static_cast<size_t>(n);
      if (n <= 0 || buf[n - 1] != 0x03) continue;
      const Pace p = pace.load();
      if (p == kSilent) continue;
      if (p == kLineSpeed) {
        // A little slower than the line: a busy machine's late wake-up of
        // the waiting side is then no reply that came early.
        const auto byte = std::chrono::microseconds(1000000 * kBitsPerByte / kLineBaud);
        std::this_thread::sleep_for(byte * static_cast<int>(got_ + 7) +
                                    std::chrono::milliseconds(20));
      }
      got_ = 0;
      const uint8_t reply[] = {'R', '0', '0', '0', '0', '0', 0x03};
      master_->write(reply, sizeof reply, 1000);
    }
  }
  std::string path_;
  std::unique_ptr<SerialLine> master_;
  std::atomic<bool> done_{false};
  size_t got_ = 0;
  std::thread thread_;
};

TEST(SerialExchangeOnAPty, ALineAtItsSpeedIsSleptThroughAndAFasterOneIsNot) {
  PacedKeyboard kb;
  ASSERT_NE(kb.port, nullptr);
  SerialSession s;
  s.bounds.reply_timeout_ms = 10000;
  s.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const uint8_t frame[] = {'6', '0', '0', '1', '2', '2', '0', '3', 0x03};
  auto exchange = [&] { return serial_exchange(kb.port.get(), s, frame, sizeof frame); };
  // Replies at once: never slept through.
  EXPECT_EQ(exchange(), Answer::kAccepted);
  EXPECT_FALSE(s.line_paced);
  // At the line's speed: learned, and the replies are still taken whole.
  kb.pace = PacedKeyboard::kLineSpeed;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(exchange(), Answer::kAccepted) << i;
    EXPECT_TRUE(s.line_paced) << i;
  }
  // Faster again: the reply is there when the sleep ends, and the next wait
  // learns the line afresh.
  kb.pace = PacedKeyboard::kAtOnce;
  EXPECT_EQ(exchange(), Answer::kAccepted);
  EXPECT_FALSE(s.line_paced);
  EXPECT_EQ(exchange(), Answer::kAccepted);
  EXPECT_FALSE(s.line_paced);
  ::close(s.stop_fd);
}

TEST(SerialExchangeOnAPty, AStopEndsTheSleepAtOnce) {
  PacedKeyboard kb;
  ASSERT_NE(kb.port, nullptr);
  SerialSession s;
  s.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> stop{false};
  s.stop = [&stop] { return stop.load(); };
  kb.pace = PacedKeyboard::kLineSpeed;
  const uint8_t frame[] = {'6', '0', '0', '0', '6', '0', 0x03};
  ASSERT_EQ(serial_exchange(kb.port.get(), s, frame, sizeof frame), Answer::kAccepted);
  ASSERT_TRUE(s.line_paced);
  // A command whose reply could not be in for some 3.5 seconds.
  std::vector<uint8_t> command(3000, '0');
  command.back() = 0x03;
  kb.pace = PacedKeyboard::kSilent;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    const uint64_t one = 1;
    EXPECT_EQ(::write(s.stop_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serial_exchange(kb.port.get(), s, command.data(), command.size()), Answer::kStopped);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  // Well before the sleep would have ended by itself.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_TRUE(s.reply_owed);
  ::close(s.stop_fd);
}

}  // namespace
