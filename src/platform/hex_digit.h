// The value of a hex digit character, for every reader of hex text: entry
// fields, the key layout picture, record frames and the setup text form.
#pragma once

// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f'; -1 for any other value.
constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
