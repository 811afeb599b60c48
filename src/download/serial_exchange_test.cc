// One command and its reply on a scripted line with its own clock: the
// judgement, the bound counted from the end of sending, stale input, the
// stop check and the port errors.
#include "download/serial_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes readable at given times on `clock`; a read that finds nothing lets
// the clock run for its wait.
class ScriptLine : public SerialLine {
 public:
  ScriptLine(uint64_t& clock, std::string stale, std::string reply, int reply_at_ms)
      : clock_(clock), stale_(std::move(stale)), reply_(std::move(reply)), reply_at_(reply_at_ms) {}

  int pending_ms = 0;
  bool write_fails = false;
  int lost_at_ms = -1;
  std::string written;

  int write(const uint8_t* data, size_t n, int) override {
    if (write_fails) return fail("ttyX: write failed");
    written.assign(reinterpret_cast<const char*>(data), n);
    sent_ = true;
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
  int output_pending_ms() override { return pending_ms; }
  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }

 private:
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
  std::string error_, path_ = "ttyX";
};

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
      {"a stale reply is not the answer", "R00000\x03", "", 0, 0, -1, false, -1, Answer::kNoReply,
       1000, ""},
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
    s.bounds = {2000, 1000, kSlice};
    s.now_ms = [&] { return clock; };
    s.stop = [&] { return c.stop_at_ms >= 0 && clock >= static_cast<uint64_t>(c.stop_at_ms); };
    const uint8_t bytes[] = {'6', '0', 0x03};
    const Answer got = serial_exchange(&line, s, bytes, sizeof bytes);
    EXPECT_EQ(got, c.want);
    EXPECT_GE(clock, static_cast<uint64_t>(c.waited_ms));
    EXPECT_LE(clock, static_cast<uint64_t>(c.waited_ms + kSlice));
    if (!c.write_fails) {
      EXPECT_EQ(line.written, "60\x03");
    }
    if (c.want == Answer::kErrorReply) {
      EXPECT_STREQ(reinterpret_cast<const char*>(s.reply.bytes), c.text);
    }
    if (c.want == Answer::kPortError) {
      EXPECT_EQ(s.error, c.text);
    }
    EXPECT_FALSE(s.reply.complete);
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
  receive_reply_bytes(s, reply, 4);
  EXPECT_FALSE(s.reply.complete);
  receive_reply_bytes(s, reply + 4, 4);
  EXPECT_EQ(s.reply.size, 8);
  EXPECT_TRUE(s.reply.complete);
  EXPECT_EQ(s.reply.bytes[7], 0x03);

  // A runaway reply: the buffer keeps room for the NUL, the ETX still ends it.
  SerialSession big;
  std::vector<uint8_t> junk(400, 'z');
  receive_reply_bytes(big, junk.data(), static_cast<int>(junk.size()));
  const uint8_t etx = 0x03;
  receive_reply_bytes(big, &etx, 1);
  EXPECT_EQ(big.reply.size, 255);
  EXPECT_TRUE(big.reply.complete);
  EXPECT_EQ(big.bytes_received, 401u);
}

}  // namespace
