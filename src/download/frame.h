// Record frames, the text form in which both transports carry the image:
// "60", the hex text of one slot, two check characters and ETX.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hex_digit.h"

inline constexpr uint8_t kETX = 0x03;
// The frame text after the last record: a record-shaped frame of type 0x02.
inline constexpr const char* kEndFrameText = "600402000000";
// The longest frame text: "60", then L = 26 and its data bytes as hex.
inline constexpr int kMaxFrameText = 2 + 2 * 27;

// The hex digit character of 0..15, upper case.
char hex_digit(int v);

// Writes the hex text of the slot `buf1` points to into `buf2`: its length
// byte L and the L data bytes after it, two digits each, high nibble first,
// then a NUL. Bytes after L are not part of it. `buf2` takes 2 * (L + 1) + 1
// bytes; a slot's L is at most 26.
void t_buf(const uint8_t* buf1, uint8_t* buf2);

// The bytes that go on the line for the frame text `text`: the text taken
// two characters at a time (up to a NUL in either position of a pair, or
// up to and including a pair with a character that is not a hex digit), the
// two check characters and ETX. Check value 1 folds the first digit of every
// pair by exclusive-or, check value 2 the second. Returns the number of bytes written to `out`,
// which must hold strlen(text) + 3.
size_t frame_line_bytes(const char* text, uint8_t* out);

// Judgement of a complete reply of `count` bytes (ETX included): accepted
// when it holds at least six bytes and bytes 4 and 5 are both '0'.
bool reply_accepted(const uint8_t* rx_buf, int count);
