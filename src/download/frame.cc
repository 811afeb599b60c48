/*
 * Turns a slot into hex text, closes such text with two folded check characters and ETX, and
 * judges replies; record_frame chains the first two steps.
 */
#include "download/frame.h"

char hex_digit(int v) {
  return "0123456789ABCDEF"[v & 0x0F];
}

void slot_hex_text(const uint8_t* slot, char* text) {
  const int len = slot[0] < kSlotSize - 1 ? slot[0] : kSlotSize - 1;
  // The bound is inclusive because slot[0] is written too: L = 2 gives three bytes, six digits.
  for (int i = 0; i <= len; ++i) {
    *text++ = hex_digit(slot[i] >> 4);
    *text++ = hex_digit(slot[i]);
  }
  *text = 0;
}

Frame text_frame(const char* text) {
  Frame f;
  int first_digits = 0, second_digits = 0;
  for (size_t pos = 0; pos + 2 <= static_cast<size_t>(kMaxFrameText) && text[pos] && text[pos + 1];
       pos += 2) {
    f.bytes[f.size++] = static_cast<uint8_t>(text[pos]);
    f.bytes[f.size++] = static_cast<uint8_t>(text[pos + 1]);
    const int first = hex_digit_value(static_cast<unsigned char>(text[pos]));
    const int second = hex_digit_value(static_cast<unsigned char>(text[pos + 1]));
    // The pair is already stored but not yet folded, so "6001Zx" gets 6^0 and 0^1, "61".
    if (first < 0 || second < 0) break;
    first_digits ^= first;
    second_digits ^= second;
  }
  f.bytes[f.size++] = static_cast<uint8_t>(hex_digit(first_digits));
  f.bytes[f.size++] = static_cast<uint8_t>(hex_digit(second_digits));
  f.bytes[f.size++] = kETX;
  return f;
}

Frame record_frame(const uint8_t* slot) {
  char text[kMaxFrameText + 1] = {'6', '0'};
  slot_hex_text(slot, text + 2);
  return text_frame(text);
}

bool reply_accepted(const uint8_t* reply, int count) {
  // The count is tested first, so a short reply is never read past its end.
  return count >= 6 && reply[4] == '0' && reply[5] == '0';
}
