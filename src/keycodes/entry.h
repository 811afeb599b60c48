// Key code entry: the editor in which the operator enters the key code list
// of a key cap (or of a reader's header, separator or suffix) by pressing
// the keys themselves, by typing key numbers in code mode, or as raw hex
// codes in hex programming mode; and the store of a confirmed list.
#pragma once
#include <cstdint>

#include "image/records.h"
#include "keycodes/capture_state.h"
#include "platform/console.h"
#include "ui/dialog.h"

class Picture;

// How key codes are entered: by the keys themselves (or their numbers), or
// as raw hex codes (the main menu's programming mode).
enum class EntryMode : uint8_t { kKeys, kHex };

// The list the entry builds, and the programming mode it builds it in.
struct EntryState {
  uint8_t edit_code_list[21]{};
  uint8_t edit_code_count = 0;
  EntryMode mode = EntryMode::kKeys;
};

// What the entry works with: the console, the image (its scratch slot holds
// the list on screen), the capture of physical keys and the entry's list.
struct EntryContext {
  Console& con;
  SetupImage& image;
  CaptureState& capture;
  EntryState& entry;
};

// The editor. `max_codes` is the largest number of codes, the hex marker
// included in hex entry. kDone: accepted, edit_code_list and edit_code_count hold the list and
// modified is set (nothing else is stored); kCancelled: cancelled with
// nothing entered. Expects rows 1..22 prepared and the caller's prompts on
// rows 24 and 25.
Choice enter_key_codes(const EntryContext& ctx, int max_codes);

// What one hex code field gave: a code 0x00..0xE7, or, with no digit typed,
// Esc (kCancel), Enter (kEnd) or Backspace (kRemoveLast).
struct HexCode {
  enum class Key { kCode, kCancel, kEnd, kRemoveLast } key;
  uint8_t code = 0;
};

// One hex code typed at the cursor.
HexCode read_hex_code(Console& con);

// Stores the entry's list for key cap `cap` at `level`, and the key cap on
// the other levels with their own codes.
void store_key_cap_codes(SetupImage& img, int level, const KeyCap& cap, const EntryState& entry);

// Entry for key cap `cap` just chosen in the key map editor. The accepted
// list is left in the entry's state: the editor stores it as one step of
// its history.
Choice enter_codes_for_key_cap(const EntryContext& ctx, const KeyCap& cap, int max_codes);
// Entry that shows the current contents of location `loc` at `level` first;
// the accepted list is left in the entry's state.
Choice edit_codes_of_key(const EntryContext& ctx, int level, int loc, int max_codes);

// The most codes a key cap of `cap_size` locations can take, at most
// `max_codes`: a record holds 26 data bytes, so a quad key cap has room for 19.
int key_code_limit(int cap_size, int max_codes);
// Whether the entry accepts `code` for country type `country`.
bool valid_key_code(int code, uint8_t country);

const Picture& hex_code_picture();
