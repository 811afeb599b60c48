/*
 * Checks digit values at the ends of the ranges, and -1 for the characters just beside them.
 */
#include "platform/hex_digit.h"

#include <gtest/gtest.h>

namespace {

TEST(HexDigit, Values) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // 0x141 carries 'A' (0x41) in its low byte: a reader that cut the value to a char would answer
  // 10.
  for (int c : {int{'g'}, int{'G'}, int{'/'}, int{':'}, int{'@'}, int{'`'}, 0, 255, 0x141})
    EXPECT_EQ(hex_digit_value(c), -1) << c;
}

}  // namespace
