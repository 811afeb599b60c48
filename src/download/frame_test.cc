#include "download/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string bytes_of(const Frame& f) {
  return std::string(reinterpret_cast<const char*>(f.bytes), f.size);
}

std::string line_text(const char* frame_text) {
  return bytes_of(text_frame(frame_text));
}

std::string frame_of_slot(const std::vector<uint8_t>& slot_bytes) {
  uint8_t slot[kSlotSize] = {};
  std::memcpy(slot, slot_bytes.data(), slot_bytes.size());
  return bytes_of(record_frame(slot));
}

TEST(RecordFrame, BytesOnTheLine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> slot;
    std::string line;
  };
  std::vector<uint8_t> full(kSlotSize, 0);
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
  uint8_t slot[kSlotSize];
  std::memset(slot, 0xEE, sizeof slot);
  slot[0] = 2;
  slot[1] = 0x03;
  slot[2] = 0x18;
  char hex[80];
  std::memset(hex, 'x', sizeof hex);
  slot_hex_text(slot, hex);
  EXPECT_STREQ(hex, "020318");
}

TEST(RecordFrame, TextThatIsNotHexEndsTheFrame) {
  // The pair holding the stray character is still sent; nothing after it,
  // and the check characters fold only the pairs before it.
  EXPECT_EQ(line_text("6001Zx4455"), std::string("6001Zx61") + '\x03');
  // An odd character at the end is not sent.
  EXPECT_EQ(line_text("6000A"), std::string("600060") + '\x03');
  // Nothing beyond the longest frame text is taken.
  const std::string longest = "60" + std::string(kMaxFrameText - 2, '0');
  EXPECT_EQ(line_text((longest + "1234").c_str()), line_text(longest.c_str()));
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

}  // namespace
