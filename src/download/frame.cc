#include "download/frame.h"

char hex_digit(int v) {
  return "0123456789ABCDEF"[v & 0x0F];
}

void t_buf(const uint8_t* buf1, uint8_t* buf2) {
  const int len = buf1[0];
  for (int i = 0; i <= len; ++i) {
    *buf2++ = static_cast<uint8_t>(hex_digit(buf1[i] >> 4));
    *buf2++ = static_cast<uint8_t>(hex_digit(buf1[i]));
  }
  *buf2 = 0;
}

size_t frame_line_bytes(const char* text, uint8_t* out) {
  size_t n = 0;
  int v1 = 0, v2 = 0;
  for (size_t k = 0; text[k] && text[k + 1]; k += 2) {
    out[n++] = static_cast<uint8_t>(text[k]);
    out[n++] = static_cast<uint8_t>(text[k + 1]);
    int a = hex_digit_value(static_cast<unsigned char>(text[k]));
    int b = hex_digit_value(static_cast<unsigned char>(text[k + 1]));
    if (a < 0 || b < 0) break;
    v1 ^= a;
    v2 ^= b;
  }
  out[n++] = static_cast<uint8_t>(hex_digit(v1));
  out[n++] = static_cast<uint8_t>(hex_digit(v2));
  out[n++] = kETX;
  return n;
}

bool reply_accepted(const uint8_t* rx_buf, int count) {
  return count >= 6 && rx_buf[4] == '0' && rx_buf[5] == '0';
}
