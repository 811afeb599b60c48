#include "download/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "download/serial_driver.h"

namespace {

std::string line_text(const char* frame_text) {
  uint8_t out[300];
  size_t n = frame_line_bytes(frame_text, out);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string frame_of_slot(const std::vector<uint8_t>& slot_bytes) {
  uint8_t slot[27] = {};
  std::memcpy(slot, slot_bytes.data(), slot_bytes.size());
  uint8_t hex[80];
  t_buf(slot, hex);
  std::string text = "60" + std::string(reinterpret_cast<char*>(hex));
  return line_text(text.c_str());
}

TEST(RecordFrame, BytesOnTheLine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> slot;
    std::string line;
  };
  std::vector<uint8_t> full(27, 0);
  full[0] = 26;
  for (int i = 1; i <= 26; ++i) full[i] = static_cast<uint8_t>(i * 9);
  const Case cases[] = {
      {"empty record", {0}, std::string("600060") + '\x03'},
      {"bar code options 0x18", {2, 0x03, 0x18}, std::string("6002031879") + '\x03'},
      {"high nibbles in upper case", {1, 0xAF}, std::string("6001AFCE") + '\x03'},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_of_slot(c.slot), c.line) << c.what;
  // The longest record: 59 bytes, ETX last, nothing but hex digits before it.
  std::string longest = frame_of_slot(full);
  ASSERT_EQ(longest.size(), 59u);
  EXPECT_EQ(longest.back(), '\x03');
  EXPECT_EQ(longest.find_first_not_of("0123456789ABCDEF"), 58u);
}

TEST(RecordFrame, EndFrameCarriesCheckCharacters66) {
  EXPECT_EQ(line_text(kEndFrameText), std::string("60040200000066") + '\x03');
}

TEST(RecordFrame, HexTextStopsAtTheLengthByte) {
  // A slot that once held a longer record keeps its old bytes after L.
  uint8_t slot[27];
  std::memset(slot, 0xEE, sizeof slot);
  slot[0] = 2;
  slot[1] = 0x03;
  slot[2] = 0x18;
  uint8_t hex[80];
  std::memset(hex, 'x', sizeof hex);
  t_buf(slot, hex);
  EXPECT_STREQ(reinterpret_cast<char*>(hex), "020318");
}

TEST(RecordFrame, TextThatIsNotHexEndsTheFrame) {
  // The pair holding the stray character is still sent; nothing after it,
  // and the check characters fold only the pairs before it.
  EXPECT_EQ(line_text("6001Zx4455"), std::string("6001Zx61") + '\x03');
  // An odd character at the end is not sent.
  EXPECT_EQ(line_text("6000A"), std::string("600060") + '\x03');
}

TEST(ReplyJudgement, OnlyBytesFourAndFiveCount) {
  struct Case {
    std::string reply;
    bool accepted;
  };
  const Case cases[] = {
      {std::string("R00000") + '\x03', true},
      {std::string("\x7f\x01zz00") + '\x03', true},         // anything before the status
      {std::string("0000") + "01" + "00" + '\x03', false},  // "00" elsewhere does not count
      {std::string("R00501") + '\x03', false},
      {std::string("00") + '\x03', false},  // three bytes
      {std::string("0000") + '0' + '\x03', false},
      {std::string("abcd00"), true},  // six bytes are enough
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_accepted(reinterpret_cast<const uint8_t*>(c.reply.data()),
                             static_cast<int>(c.reply.size())),
              c.accepted)
        << c.reply;
  }
}

TEST(ReceiveSide, CollectsUpToEtxAndKeepsAtMost255Bytes) {
  DownloadState dl;
  const uint8_t reply[] = {'K', 'B', 'R', '0', '0', '0', '0', 0x03};
  rcv_232(dl, reply, 4);
  EXPECT_EQ(dl.mbflag, 0);
  rcv_232(dl, reply + 4, 4);
  EXPECT_EQ(dl.rx_count, 8);
  EXPECT_EQ(dl.mbflag, 1);
  EXPECT_EQ(dl.rx_buf[7], 0x03);

  // A runaway reply: the buffer keeps room for the NUL, the ETX still ends it.
  DownloadState big;
  std::vector<uint8_t> junk(400, 'z');
  rcv_232(big, junk.data(), static_cast<int>(junk.size()));
  const uint8_t etx = 0x03;
  rcv_232(big, &etx, 1);
  EXPECT_EQ(big.rx_count, 255);
  EXPECT_EQ(big.mbflag, 1);
}

}  // namespace
