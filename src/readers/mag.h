// The magnetic stripe reader menu: header, separator and suffix key code
// lists (records 648..650), tracks to read (653), their sequence (654) and
// sentinel stripping (657). The list editor serves the bar code menu too.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// The menu; returns 0 when the operator leaves with Esc.
int setup_mag(Ctx& ctx);

// The current value of menu item record `i` at window position (x, y), in
// black on light grey; the attribute is yellow on blue afterwards.
void msr_contents(Ctx& ctx, unsigned i, uint8_t x, uint8_t y);

// The key code list editor for record 646..650: the country's reference
// layout, the current contents, the key code entry, and the store of an
// accepted list. Returns 1.
int setup_mag1(Ctx& ctx, unsigned i);

// Tracks to read (653), sequence format (654), strip sentinel (657): 27 when
// cancelled, 0 when a value was taken.
int setup_mag2(Ctx& ctx);
int setup_mag3(Ctx& ctx);
int setup_mag4(Ctx& ctx);

// The display text of value `v` of settings record 653, 654 or 657:
// " Not defined " for anything outside the record's range.
const char* msr_value_text(int record, int v);

// A key code list record (646..650) as a menu field at window position
// (x, y) in the current attribute: 12 blanks when it holds no code, else its
// rendering, cut before the window's right frame column with a final "»"
// when it does not fit.
void show_code_list_field(Ctx& ctx, int record, int x, int y);
