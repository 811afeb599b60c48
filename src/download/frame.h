// Record frames, the text form in which both transports carry the image:
// "60", the hex text of one slot, two check characters and ETX.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/setup_image.h"
#include "platform/hex_digit.h"

inline constexpr uint8_t kETX = 0x03;
// The frame text after the last record: a record-shaped frame of type 0x02.
inline constexpr const char* kEndFrameText = "600402000000";
// The longest frame text: "60", then a full slot (L = 26 and its data bytes)
// as hex.
inline constexpr int kMaxFrameText = 2 + 2 * kSlotSize;

// The hex digit character of 0..15, upper case.
char hex_digit(int v);

// Writes the hex text of `slot` into `text`: its length byte L and the L
// data bytes after it, two digits each, high nibble first, then a NUL.
// Bytes after L are not part of it. `text` takes 2 * (L + 1) + 1 bytes; a
// slot's L is at most kSlotSize - 1 (a larger one is taken as that).
void slot_hex_text(const uint8_t* slot, char* text);

// One frame as it goes on the line: the frame text, its two check
// characters and ETX.
struct Frame {
  uint8_t bytes[kMaxFrameText + 3];
  size_t size = 0;
};

// The frame of the frame text `text`: the text taken two characters at a
// time (up to a NUL in either position of a pair, up to and including a
// pair with a character that is not a hex digit, and at most kMaxFrameText
// characters), the two check characters and ETX. The first check character
// folds the first digit of every pair by exclusive-or, the second the second.
Frame text_frame(const char* text);

// The frame of one record: the text "60" and the hex text of `slot`.
Frame record_frame(const uint8_t* slot);

// Judgement of a complete reply of `count` bytes (ETX included): accepted
// when it holds at least six bytes and bytes 4 and 5 are both '0'.
bool reply_accepted(const uint8_t* reply, int count);
