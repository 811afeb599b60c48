// Key code entry: the editor in which the operator enters the key code list
// of a key cap (or of a reader's header, separator or suffix) by pressing
// the keys themselves, by typing key numbers in code mode, or as raw hex
// codes in hex programming mode; and the store of a confirmed list.
#pragma once
#include <cstdint>

#include "core/ctx.h"

class Picture;

// The editor. `i` is the largest number of codes, the hex marker included in
// hex entry. 1: accepted, key_code_buf and number_buf hold the list and
// modified is set (nothing else is stored); 27: cancelled with nothing
// entered. Expects rows 1..22 prepared and the caller's prompts on rows 24
// and 25.
int select_key_code1(Ctx& ctx, int i);

// One hex code typed at the cursor: 0x00..0xE7, or -1 (Esc), -2 (Enter),
// -3 (Backspace), each with no digit typed.
int get_hex_code(Ctx& ctx);

// Stores key_code_buf/number_buf for the key cap key_cap_buf/key_location_buf
// at `level`, and the key cap on the other levels with their own codes.
void save_key_map(Ctx& ctx);

// Entry for a key cap just chosen in the key map editor; stores on
// acceptance. 1 after storing, else the editor's result.
int select_key_code(Ctx& ctx, int i);
// Entry that shows the key cap's current contents first (key_location_buf[0]
// is the location); stores on acceptance.
int modify_key_code(Ctx& ctx, int i);

// The most codes a key cap of `k` locations can take, at most `i`: a record
// holds 26 data bytes, so a quad key cap has room for 19.
int key_code_limit(int k, int i);
// 1 for a code the entry accepts for country type `country`.
bool valid_key_code(int code, uint8_t country);

const Picture& hex_code_picture();
