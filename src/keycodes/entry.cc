/*
 * Lets an operator build a key code list on row 23, confirm it, and then writes the confirmed list
 * into key records. enter_key_codes runs one of two loops, hex_entry or key_press_entry, and both
 * fill EntryState::edit_code_list directly. After a change the list is copied to the image's
 * scratch slot and drawn from there, so set_scratch has to come before show_list. An accepted list
 * stays in the entry state; storing it is a separate step through store_key_cap_codes, which also
 * rewrites the same key cap on the other levels.
 */
#include "keycodes/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "image/records.h"
#include "keycodes/capture.h"
#include "keycodes/country.h"
#include "keycodes/legends.h"
#include "keycodes/render.h"
#include "platform/hex_digit.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

const Picture kHexPicture("hex code programming", 80, 21, R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│                        HEX CODE PROGRAMMING                                  │
│                                                                              │
│   Maximum 19 hex codes can be programmed in this mode.                       │
│                                                                              │
│   Users only need to enter the make code(s), the keyboard will send the      │
│   break code(s) automatically by itself.                                     │
│                                                                              │
│   Note : Only hex 00 to hex e7 can be selected, greater than or equal to     │
│          hex e8 is not allowed.                                              │
│   EX1:                                                                       │
│        To program a key station to send '1234'.                              │
│                                                                              │
│        Input : 16 1e 26 25                                                   │
│                                                                              │
│   EX2:                                                                       │
│        To program a key station to send left WINDOWS key.                    │
│                                                                              │
│        Input : e0 1f                                                         │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘
)");

constexpr int kCodeDigits = 3;
// The list elements are bytes, so the size in bytes is also the number of codes, 21. KeyList sizes
// its arrays by it.
constexpr int kMaxCodes = sizeof(EntryState::edit_code_list);

// The list so far in the scratch slot: `n` bytes of edit_code_list.
void set_scratch(const EntryContext& ctx, int n) {
  // The slot takes a count byte followed by the codes, the form contents_text and the empty check
  // in show_list read.
  uint8_t* s = slot(ctx.image, rec::kScratch);
  // Keeps the copy within edit_code_list whatever count is passed.
  n = std::clamp(n, 0, static_cast<int>(sizeof ctx.entry.edit_code_list));
  s[0] = static_cast<uint8_t>(n);
  std::memcpy(s + 1, ctx.entry.edit_code_list, n);
}

struct Pos {
  int x, y;
};

// Row 23 from column 1: "New contents :" and the scratch slot's rendering.
// Returns the cursor position after it (the entry position).
Pos show_list(const EntryContext& ctx, uint8_t a = attr::kScreen) {
  Console& con = ctx.con;
  con.textattr(a);
  con.gotoxy(1, 23);
  con.clreol();
  con.cputs("New contents :");
  if (slot(ctx.image, rec::kScratch)[0] != 0) {
    char text[kContentsMax];
    contents_text(ctx.image, rec::kScratch, 1, country_type(ctx.image), text);
    con.cputs(text);
  }
  // Direct mode puts the cursor back here, so it follows the list as it grows and shrinks.
  return {con.wherex(), con.wherey()};
}

// Where the source cannot see Num Lock, the key that stands in for it
// replaces "Num-Lock" in the prompt on row 25.
void name_toggle_key(Console& con, const char* name) {
  if (name == nullptr) return;
  constexpr std::string_view kNum = "Num-Lock";
  std::string row;
  for (int x = 1; x <= Console::kCols; ++x) row.push_back(static_cast<char>(con.cell(x, 25).ch));
  size_t at = row.find(kNum);
  if (at == std::string::npos) return;
  // One past the last non-blank column. A non-blank exists, because the name was found in the row.
  size_t end = row.find_last_not_of(' ') + 1;
  std::string text = name + row.substr(at + kNum.size(), end - at - kNum.size());
  // Pads to the old length, so that a shorter name leaves no letters of the old prompt behind:
  // "Ctrl+N" for "Num-Lock" moves the tail two columns left and adds two blanks.
  text.resize(std::max(text.size(), end - at), ' ');
  // The cursor is restored below because key_press_entry reads it right afterwards as the entry
  // position.
  int cx = con.wherex(), cy = con.wherey();
  uint8_t saved = con.textattr();
  // `at` counts from 0 and screen columns from 1. The new text takes the colour of the prompt it
  // replaces.
  con.textattr(con.cell(static_cast<int>(at) + 1, 25).attr);
  con.gotoxy(static_cast<int>(at) + 1, 25);
  con.cputs(text.substr(0, Console::kCols - at - 1));
  con.textattr(saved);
  con.gotoxy(cx, cy);
}

enum class Outcome { kConfirm, kCancel };

// Builds a list whose first byte is the hex marker. `j` counts the marker too, so a limit of 20
// leaves 19 typed codes, and j == 1 means that nothing has been entered.
Outcome hex_entry(const EntryContext& ctx, int max_codes, int* count) {
  Console& con = ctx.con;
  con.textattr(attr::kScreen);
  // The window limits clrscr to the picture area; rows 23 to 25 keep their text.
  con.window(1, 1, Console::kCols, 22);
  con.clrscr();
  draw_picture(con, 1, 1, Console::kCols, 22, kHexPicture);
  full_window(con);
  message_line(con, 25, " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code", attr::kBox);
  uint8_t* buf = ctx.entry.edit_code_list;
  buf[0] = keycode::kHexMarker;
  set_scratch(ctx, 1);
  int j = 1;
  // A full list ends the loop just as Enter does, and the confirmation follows at once.
  while (j < max_codes) {
    con.textattr(attr::kScreen);
    con.gotoxy(56, 23);
    con.clreol();
    con.cputs("Enter hex code:");
    HexCode r{};
    for (;;) {
      r = read_hex_code(con);
      // With only the marker left, Backspace has nothing to remove: it beeps and the field is read
      // again.
      if (r.key != HexCode::Key::kRemoveLast || j > 1) break;
      warn_beep(con);
    }
    if (r.key == HexCode::Key::kCancel) {
      // Esc cancels only an empty list. With codes present it drops them, keeps the marker and
      // goes on, so leaving takes a second Esc.
      if (j == 1) return Outcome::kCancel;
      set_scratch(ctx, 1);
      show_list(ctx);
      j = 1;
    } else if (r.key == HexCode::Key::kEnd) {
      break;
    } else if (r.key == HexCode::Key::kRemoveLast) {
      --j;
      set_scratch(ctx, j);
      show_list(ctx);
    } else {
      // The code goes into the list first, since set_scratch copies from there.
      buf[j] = r.code;
      set_scratch(ctx, j + 1);
      show_list(ctx);
      ++j;
    }
  }
  *count = j;
  return Outcome::kConfirm;
}

using keycode::is_alt;
using keycode::is_ctrl;
using keycode::is_shift;

// The list of a key-press entry, built unit by unit: a key press or a typed
// number is one code; a key typed on a source that sees characters is the
// codes that make the list send what was typed. Backspace takes the last
// unit back.
//
// Each occurrence of a modifier's key number presses or releases it, so a
// typed key brings Shift to the state it was typed in (a code only where
// that state changes, so "ABC" is Shift, a, b, c), and presses Ctrl and
// Alt for itself alone when they are not already pressed. A Shift that
// typed keys left pressed is released before anything else is added and
// when the entry ends; the limit keeps room for that release.
class KeyList {
 public:
  // `buf` belongs to the caller and is written in place. `limit` must not exceed kMaxCodes, the
  // size of the arrays beside it; enter_key_codes clamps it.
  KeyList(uint8_t* buf, int limit) : buf_(buf), limit_(limit) {}

  int size() const { return n_; }
  bool empty() const { return units_ == 0; }
  // No further unit fits.
  bool full() const { return n_ + (open_shift() ? 1 : 0) >= limit_; }

  // False (and the list as it was) when the codes do not fit.
  bool add_code(uint8_t code) {
    // The release of an open Shift joins the code's own unit, so one Backspace takes both back.
    // After "A", code 61 makes the list 44, 31, 44, 61; Backspace leaves 44, 31, with the Shift
    // open again.
    Unit u;
    if (open_shift()) u.push(keycode::kLeftShift, true);
    u.push(code, false);
    return add(u, false);
  }
  bool add_typed(const TypedChord& t) {
    Unit u;
    const bool shift_was_open = open_shift();
    // Shift is a code only where its state differs from the one needed: "aAb" gives 31, then 44
    // 31, then 44 50, the second 44 being the release.
    const bool press_shift = pressed(is_shift) != t.shift;
    if (press_shift) u.push(keycode::kLeftShift, true);
    // Ctrl and Alt are wrapped around the key and released in reverse order, so Ctrl+C is 30, 48,
    // 30. One the operator already holds by number is neither pressed nor released here.
    const bool press_ctrl = t.ctrl && !pressed(is_ctrl);
    const bool press_alt = t.alt && !pressed(is_alt);
    if (press_ctrl) u.push(keycode::kLeftCtrl, true);
    if (press_alt) u.push(keycode::kLeftAlt, true);
    u.push(t.key, false);
    if (press_alt) u.push(keycode::kLeftAlt, true);
    if (press_ctrl) u.push(keycode::kLeftCtrl, true);
    // Room for a release is needed only if this key or an earlier typed one pressed the Shift. A
    // Shift entered by number stays as the operator left it.
    return add(u, t.shift && (press_shift || shift_was_open));
  }
  void remove_last() {
    // Nothing else needs undoing: the modifier state is worked out from the remaining codes, and
    // later units overwrite the stale flags.
    if (units_ > 0) n_ -= unit_len_[--units_];
  }
  void clear() { n_ = units_ = 0; }
  // The release of a Shift that typed keys left pressed, as part of the
  // last unit.
  void close() {
    // The space for this code was kept by add(), which counts the release in advance. An open
    // Shift implies at least one unit, so the index below is valid.
    if (!open_shift()) return;
    buf_[n_] = keycode::kLeftShift;
    inserted_[n_++] = true;
    ++unit_len_[units_ - 1];
  }

 private:
  // The codes that one key adds and one Backspace removes. The longest is six: Shift, Ctrl and Alt
  // down, the key, Alt and Ctrl up.
  struct Unit {
    uint8_t codes[8];
    bool inserted[8];
    int n = 0;
    void push(uint8_t c, bool ins) {
      codes[n] = c;
      inserted[n++] = ins;
    }
  };

  bool add(const Unit& u, bool leaves_shift_open) {
    // Tested before anything is written, so a refused unit leaves the list unchanged. A unit has
    // at least one code, which keeps the number of units within unit_len_ too.
    if (n_ + u.n + (leaves_shift_open ? 1 : 0) > limit_) return false;
    for (int i = 0; i < u.n; ++i) {
      buf_[n_ + i] = u.codes[i];
      inserted_[n_ + i] = u.inserted[i];
    }
    n_ += u.n;
    unit_len_[units_++] = static_cast<uint8_t>(u.n);
    return true;
  }
  // Whether the list leaves the modifier of a group pressed.
  bool pressed(bool (*group)(uint8_t)) const {
    // An odd number of occurrences means pressed. Counting afresh each time keeps the answer right
    // after Backspace.
    bool on = false;
    for (int i = 0; i < n_; ++i) {
      if (group(buf_[i])) on = !on;
    }
    return on;
  }
  // Shift is pressed, and by a typed key rather than by the operator.
  bool open_shift() const {
    // The latest Shift decides. If the operator entered it as a number, it is not open even while
    // pressed, and close() adds nothing.
    for (int i = n_ - 1; i >= 0; --i) {
      if (is_shift(buf_[i])) return inserted_[i] && pressed(is_shift);
    }
    return false;
  }

  uint8_t* buf_;
  int limit_;
  int n_ = 0;
  // Marks the codes that were added for a typed key, not entered by the operator.
  bool inserted_[kMaxCodes]{};
  uint8_t unit_len_[kMaxCodes]{};
  int units_ = 0;
};

Outcome key_press_entry(const EntryContext& ctx, int max_codes, int* count) {
  Console& con = ctx.con;
  // Declared before the capture starts, so that leaving by return or by exception ends it. The
  // confirmation in enter_key_codes then reads the console itself.
  CaptureGuard guard(ctx.capture);
  start_capture(con, ctx.capture);
  name_toggle_key(con, ctx.capture.source ? ctx.capture.source->toggle_key() : nullptr);
  KeyList list(ctx.entry.edit_code_list, max_codes);
  uint8_t country = country_type(ctx.image);
  Pos entry = {con.wherex(), con.wherey()};
  while (!list.full()) {
    // Drawn again for each entry, because show_list clears the whole of row 23, the code field at
    // column 60 included.
    con.gotoxy(67, 24);
    con.textattr(attr::kMode);
    if (ctx.capture.locks_on & lock::kNum) {
      con.cputs(" Mode: Code   ");
      con.textattr(attr::kScreen);
      con.gotoxy(60, 23);
      con.clreol();
      con.cputs("Enter code:");
    } else {
      con.cputs(" Mode: Direct ");
      con.textattr(attr::kScreen);
      con.gotoxy(entry.x, entry.y);
    }
    using Kind = CapturedKey::Kind;
    CapturedKey r;
    for (;;) {
      r = read_captured_key(con, ctx.capture, ctx.image, kCodeDigits);
      if (r.kind == Kind::kCancel || r.kind == Kind::kDone) break;
      if (r.kind == Kind::kDeleteLast) {
        if (!list.empty()) break;
      } else if (r.kind == Kind::kTyped) {
        // The list is changed inside the condition: a key that is invalid or does not fit falls
        // through to the beep, and the next one is read.
        if (valid_key_code(r.chord.key, country) && list.add_typed(r.chord)) break;
      } else if (valid_key_code(r.value, country) && list.add_code(r.value)) {
        break;
      }
      warn_beep(con);
    }
    if (r.kind == Kind::kCancel) {
      if (list.empty()) return Outcome::kCancel;
      list.clear();
    } else if (r.kind == Kind::kDone) {
      break;
    } else if (r.kind == Kind::kDeleteLast) {
      list.remove_last();
    }
    // Reached after an added unit, a removed one or an emptied list, so all three are redrawn in
    // the same way.
    set_scratch(ctx, list.size());
    entry = show_list(ctx);
  }
  // May add one code that was not on screen during the entry; enter_key_codes draws the final list
  // before asking for acceptance.
  list.close();
  *count = list.size();
  return Outcome::kConfirm;
}

}  // namespace

const Picture& hex_code_picture() {
  return kHexPicture;
}

bool valid_key_code(int code, uint8_t country) {
  // The range comes first, since a typed number can have three digits: 113 is refused here.
  if (code < 0 || code > keycode::kLast) return false;
  switch (code) {
    case 29:
    case 42:
    case 56:
    case 59:
    case 60:
    case 62:
    case 63:
    case 78:
    case 94:
      return false;
    // This key is refused for country type 0 and accepted for the others.
    case keycode::kExtra:
      return country != 0;
    default:
      return true;
  }
}

int key_code_limit(int cap_size, int max_codes) {
  // Besides members and codes a record holds three bytes: type, key cap size and code count. For a
  // quad key cap 26 - 3 - 4 = 19; for a single one 22, which a `max_codes` of 20 cuts to 20.
  int room = rec::kMaxLength - 3 - std::clamp(cap_size, 1, 4);
  return std::min(max_codes, room);
}

Choice enter_key_codes(const EntryContext& ctx, int max_codes) {
  Console& con = ctx.con;
  // Both loops and KeyList rely on this bound to stay within the list.
  max_codes = std::min(max_codes, static_cast<int>(sizeof ctx.entry.edit_code_list));
  full_window(con);
  // Two rows, with a character byte and an attribute byte per cell.
  uint8_t saved_rows[2 * Console::kCols * 2];
  con.gettext(1, 24, Console::kCols, 25, saved_rows);
  std::memset(ctx.capture.pressed, 0, 256);
  for (;;) {
    con.textattr(attr::kScreen);
    con.gotoxy(1, 23);
    con.clreol();
    con.cputs("New contents :");
    slot(ctx.image, rec::kScratch)[0] = 0;
    int j = 0;
    Outcome o = ctx.entry.mode == EntryMode::kHex ? hex_entry(ctx, max_codes, &j)
                                                  : key_press_entry(ctx, max_codes, &j);
    // Leaves `modified` and edit_code_count alone, though bytes of edit_code_list may already have
    // changed: the list counts only after kDone.
    if (o == Outcome::kCancel) return Choice::kCancelled;

    set_scratch(ctx, j);
    show_list(ctx, attr::kContents);
    message_line(con, 25, " Accept it ?    [Enter]=Ok    [ESC]=Cancel", attr::kBox);
    for (;;) {
      int c = read_key(con);
      if (c == kEnter) {
        ctx.image.modified = 1;
        ctx.entry.edit_code_count = static_cast<uint8_t>(j);
        return Choice::kDone;
      }
      if (c == kEsc) break;
      warn_beep(con);
    }
    // Esc starts over with an empty list. The caller's rows come back first, so name_toggle_key
    // finds its prompt again.
    con.puttext(1, 24, Console::kCols, 25, saved_rows);
  }
}

// Enter, Esc and Backspace act on the digits while there are some, and are reported to the caller
// only from an empty field.
HexCode read_hex_code(Console& con) {
  int digits = 0;
  int value[2] = {0, 0};
  auto erase = [&] {
    for (; digits > 0; --digits) con.cputs("\b \b");
  };
  for (;;) {
    int c = read_key(con);
    if (c == kBackspace) {
      if (digits == 0) return {HexCode::Key::kRemoveLast};
      con.cputs("\b \b");
      --digits;
    } else if (c == kEnter) {
      if (digits == 0) return {HexCode::Key::kEnd};
      // A single digit stands for itself, so "5" is 0x05; "e7" is 14 * 16 + 7 = 0xE7.
      int v = digits == 1 ? value[0] : value[0] * 16 + value[1];
      erase();
      // The field is already erased here, so a refused "e8" beeps and leaves it empty for another
      // try.
      if (v < 0xE8) return {HexCode::Key::kCode, static_cast<uint8_t>(v)};
      warn_beep(con);
    } else if (c == kEsc) {
      if (digits == 0) return {HexCode::Key::kCancel};
      erase();
    } else {
      const int d = hex_digit_value(c);
      // A third digit is refused and the first two stay: "123" and Enter give 0x12.
      if (digits == 2 || d < 0) {
        warn_beep(con);
      } else {
        value[digits++] = d;
        con.putch(static_cast<uint8_t>(c));
      }
    }
  }
}

void store_key_cap_codes(SetupImage& img, int level, const KeyCap& cap, const EntryState& entry) {
  const int k = cap.size;
  if (k < 1 || k > 4 || level < 0 || level >= rec::kLevels) return;
  uint8_t members[4];
  std::memcpy(members, cap.members, k);
  // All members are checked before the first write, so a bad key cap leaves the image unchanged.
  for (int m = 0; m < k; ++m) {
    if (members[m] < 1 || members[m] > kLocations) return;
  }
  // Each location of the key cap gets its own record, with the full member list and the same
  // codes.
  for (int m = 0; m < k; ++m) {
    store_key_record(img, rec::key_record(level, members[m]), k, members, entry.edit_code_count,
                     entry.edit_code_list);
  }
  // The key cap must have the same members on all levels, so the other levels are rewritten as
  // well, each location with the codes it had.
  for (int v = 0; v < rec::kLevels; ++v) {
    if (v == level) continue;
    for (int m = 0; m < k; ++m) {
      const KeyRecordView own = key_record_view(img, v, members[m]);
      // The level's own codes, read within the slot whatever its key cap
      // size byte says.
      const int c = own.codes_in_slot(own.cap_size());
      // Copied out first, because store_key_record rewrites the slot they are read from.
      uint8_t codes[rec::kMaxLength];
      if (c > 0) std::memcpy(codes, own.codes(own.cap_size()), c);
      store_key_record(img, rec::key_record(v, members[m]), k, members, c, codes);
    }
  }
}

Choice enter_codes_for_key_cap(const EntryContext& ctx, const KeyCap& cap, int max_codes) {
  draw_country_layout(ctx.con, country_type(ctx.image));
  // One value goes to both the prompt and the editor, so the number shown is the one enforced. The
  // prompts have to be drawn before enter_key_codes, which saves rows 24 and 25 on entry.
  int limit = key_code_limit(cap.size, max_codes);
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, " Enter key codes to be sent. (max %d)", limit);
  message_line(ctx.con, 24, prompt, attr::kBox);
  message_line(ctx.con, 25, " Enter=Done, ESC=Cancel, '0'=Null Code, Num-Lock=Toggle Mode  ",
               attr::kBox);
  return enter_key_codes(ctx, limit);
}

Choice edit_codes_of_key(const EntryContext& ctx, int level, int loc, int max_codes) {
  draw_country_layout(ctx.con, country_type(ctx.image));
  // Also returns the key cap found at `loc`, whose size sets the limit below.
  const KeyCap cap = show_contents_line(ctx.con, ctx.image, level, loc, 24, "Current contents");
  message_line(ctx.con, 25,
               " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code, Num-Lock=Toggle mode",
               attr::kBox);
  return enter_key_codes(ctx, key_code_limit(cap.size, max_codes));
}
