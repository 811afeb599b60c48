// The magnetic stripe reader menu: header, separator and suffix key code
// lists (records 648..650), tracks to read (653), their sequence (654) and
// sentinel stripping (657). The list editor serves the bar code menu too.
#pragma once
#include <cstdint>
#include <string>

#include "image/setup_image.h"
#include "keycodes/entry.h"
#include "platform/console.h"
#include "ui/dialog.h"

// The menu, until the operator leaves it with Esc.
void stripe_reader_menu(const EntryContext& ctx);

// The current value of menu item record `i` at window position (x, y), in
// black on light grey; the attribute is yellow on blue afterwards.
void show_stripe_reader_setting(Console& con, const SetupImage& img, unsigned i, uint8_t x,
                                uint8_t y);

// The key code list editor for record 646..650: the country's reference
// layout, the current contents, the key code entry, and the store of an
// accepted list.
void code_list_editor(const EntryContext& ctx, unsigned i);

// Tracks to read (653), sequence format (654), strip sentinel (657).
Choice tracks_dialog(Console& con, SetupImage& img);
Choice track_sequence_dialog(Console& con, SetupImage& img);
Choice strip_sentinel_dialog(Console& con, SetupImage& img);

// The display text of value `v` of settings record 653, 654 or 657:
// " Not defined " for anything outside the record's range.
std::string stripe_reader_setting_text(int record, int v);

// A key code list record (646..650) as a menu field at window position
// (x, y) in the current attribute: 12 blanks when it holds no code, else its
// rendering, cut before the window's right frame column with a final "»"
// when it does not fit.
void show_code_list_field(Console& con, const SetupImage& img, int record, int x, int y);
