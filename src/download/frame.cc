/*
 * Builds the frames that go on the line and judges the replies to them. record_frame turns a slot
 * into hex text and hands it to text_frame, which adds the check characters and ETX.
 */
#include "download/frame.h"

char hex_digit(int v) {
  return "0123456789ABCDEF"[v & 0x0F];
}

void slot_hex_text(const uint8_t* slot, char* text) {
  const int len = slot[0] < kSlotSize - 1 ? slot[0] : kSlotSize - 1;
  for (int i = 0; i <= len; ++i) {
    *text++ = hex_digit(slot[i] >> 4);
    *text++ = hex_digit(slot[i]);
  }
  *text = 0;
}

Frame text_frame(const char* text) {
  Frame f;
  int v1 = 0, v2 = 0;
  // The limit leaves room in `bytes` for the three bytes added after the loop.
  for (size_t k = 0; k + 2 <= static_cast<size_t>(kMaxFrameText) && text[k] && text[k + 1];
       k += 2) {
    f.bytes[f.size++] = static_cast<uint8_t>(text[k]);
    f.bytes[f.size++] = static_cast<uint8_t>(text[k + 1]);
    const int a = hex_digit_value(static_cast<unsigned char>(text[k]));
    const int b = hex_digit_value(static_cast<unsigned char>(text[k + 1]));
    // Leaves before the fold: for "6001Zx" the check characters are 6^0 = 6 and 0^1 = 1.
    if (a < 0 || b < 0) break;
    v1 ^= a;
    v2 ^= b;
  }
  f.bytes[f.size++] = static_cast<uint8_t>(hex_digit(v1));
  f.bytes[f.size++] = static_cast<uint8_t>(hex_digit(v2));
  f.bytes[f.size++] = kETX;
  return f;
}

Frame record_frame(const uint8_t* slot) {
  char text[kMaxFrameText + 1] = {'6', '0'};
  slot_hex_text(slot, text + 2);
  return text_frame(text);
}

bool reply_accepted(const uint8_t* reply, int count) {
  // The count is tested first, so a short reply is not read past its end.
  return count >= 6 && reply[4] == '0' && reply[5] == '0';
}
