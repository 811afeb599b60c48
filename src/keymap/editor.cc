/*
 * Runs the full-screen key map editor. key_map_editor redraws the picture, reads one key and hands
 * it to an operation, most of which prompt in a loop of their own until the operator leaves. An
 * operation checks the typed location against the image, then passes its change as a lambda to
 * make_step, so that it enters the history as one undoable step. The operations share the image,
 * the current level and drawn_picture, the saved copy of the screen picture. The picture must have
 * been drawn once before an operation opens its screen, because open_screen only puts that copy
 * back.
 */
#include "keymap/editor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/entry.h"
#include "keycodes/render.h"
#include "keymap/edits.h"
#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "keymap/select.h"
#include "ui/dialog.h"
#include "ui/exit.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

// The 40 columns match the window that level_command opens at columns 17 to 56. The current level
// is printed at column 21 of row 9, just behind "Key level:", so moving that row means changing
// the gotoxy there.
const Picture kLevelBox{"key code level box", 40, 11, R"(
 ┌────────────────────────────────────┐ 
 │       Select key code level        │ 
 │                                    │ 
 │         1. Normal level.           │ 
 │         2. Shift level.            │ 
 │         3. Ctrl level.             │ 
 │         4. Alt level.              │ 
 │                                    │ 
 │       Key level:                   │ 
 │       (ESC to exit)                │ 
 └────────────────────────────────────┘ 
)"};

// repeat_command prints the stored value at column 30 of row 10, behind "Please type a number:".
// Text and coordinates have to change together.
const Picture kRepeatBox{"repeat function box", 59, 12, R"(
 ┌───────────────────────────────────────────────────────┐ 
 │              Setup Key's Repeat Function              │ 
 │                                                       │ 
 │     User can enable or disable the repeat function    │ 
 │     of the keyboard. Note: Repeat function only       │ 
 │     works on single-code keys.                        │ 
 │                                                       │ 
 │         1 -- enable         0 -- disable              │ 
 │                                                       │ 
 │     Please type a number:                             │ 
 │     (ESC=Cancel)                                      │ 
 └───────────────────────────────────────────────────────┘ 
)"};

// The position 37, 15 that null_code_delay_command passes along lies on row 15 of this box, behind
// the "(0-255):" prompt.
const Picture kNullDelayBox{"Null Code delay box", 59, 17, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│    Set the delay time of Null Code.                     │
│                                                         │
│    Description :                                        │
│                                                         │
│    User can use a Null Code to delay the sending        │
│    of next key code(s) within a key.                    │
│    For example, if you define a key to send the         │
│    following key codes:                                 │
│    'A', NULL, 'B', 'C' --> the sending of 'B' will      │
│    delayed, while 'C' will not be.                      │
│    Note: A Null code counts as a key code too.          │
│                                                         │
│    Please type a number (0-255):                        │
│    (ESC=Cancel)                                         │
└─────────────────────────────────────────────────────────┘
)"};

// Takes back whatever was painted over the picture since drawn_picture was last filled, which is
// how a cancelled choice loses its highlight.
void restore_picture(const EditorContext& ctx) {
  ctx.con.puttext(1, 1, kLayoutCols, kLayoutRows, ctx.keymap.drawn_picture);
}

// Clear the screen, whole-screen window, clear, and the saved picture back.
void open_screen(const EditorContext& ctx) {
  Console& con = ctx.con;
  con.clrscr();
  // A dialog may have left a smaller window behind. Clearing again after the window is widened
  // reaches the whole screen.
  full_window(con);
  con.clrscr();
  restore_picture(ctx);
}

// Needed after cells are painted one by one. Without it the next restore_picture would bring the
// old colours back.
void save_picture(const EditorContext& ctx) {
  ctx.con.gettext(1, 1, kLayoutCols, kLayoutRows, ctx.keymap.drawn_picture);
}

// A typed location: 1..count; 0 for anything else.
int location_or_zero(const NumberEntry& typed, int count) {
  if (typed.kind != NumberEntry::Kind::kValue) return 0;
  // The smaller of the two bounds holds, so a caller's count above kLocations cannot let a number
  // past the last location. Typed 00 gives 0 as well, which callers treat as a refusal.
  if (typed.value < 1 || typed.value > std::min(count, kLocations)) return 0;
  return typed.value;
}

int key_cap_size(const SetupImage& img, int n) {
  return normal_key_cap(img, n).size;
}

// Callers show ON for exactly 1. Another stored number, such as 2, reads as OFF.
int repeat_value(const SetupImage& img) {
  return setting_value(img, rec::kRepeat);
}

// Level 2 gives "7-Level:C". The range check keeps a level outside 0 to 3 from indexing past the
// four texts.
const char* level_item(int level) {
  static constexpr const char* kItems[4] = {"7-Level:N", "7-Level:S", "7-Level:C", "7-Level:A"};
  return level >= 0 && level < rec::kLevels ? kItems[level] : "7-Level:?";
}

// Makes `edit` one step of the history. The dialogs ask everything an edit
// checks, so only an image damaged in a way they do not look at is refused:
// a beep, and the image stays as it was.
template <typename Edit>
void make_step(const EditorContext& ctx, const std::string& label, Edit&& edit) {
  // An empty result from apply means the step was made. The caller is not told of a refusal and
  // carries on with its drawing.
  if (!ctx.history.apply(ctx.image, label, std::forward<Edit>(edit)).empty()) warn_beep(ctx.con);
}

// The list the key code entry accepted.
std::vector<int> entered_codes(const EntryState& entry) {
  // Two pointers select the vector's range constructor, so this copies the first edit_code_count
  // codes. A count of 0 gives an empty list.
  return {entry.edit_code_list, entry.edit_code_list + entry.edit_code_count};
}

// Add: choose a key cap, give it codes, and again, until one step is left.
void add_command(const EditorContext& ctx) {
  for (;;) {
    draw_key_map(ctx.con, ctx.image, ctx.keymap, kLocations);
    // The history goes along because choosing a key that already has codes can delete it first, as
    // a step of its own. That deletion stays even when the code entry is then cancelled.
    const std::optional<KeyCap> cap =
        choose_key_cap(ctx.con, ctx.image, ctx.history, ctx.keymap, kLocations);
    if (!cap) return;
    // Esc in the entry ends the whole Add, not just this key cap, and stores no codes for it.
    if (enter_codes_for_key_cap(ctx.entry_context(), *cap, kKeyCodeLimit) == Choice::kCancelled) {
      return;
    }
    const std::vector<int> locations(cap->members, cap->members + cap->size);
    const std::vector<int> codes = entered_codes(ctx.entry);
    // Read once, so that the label and the edit speak of the same level.
    const int level = ctx.keymap.level;
    make_step(ctx, add_label(locations, level),
              [&](SetupImage& img) { return add_key_cap(img, locations, level, codes); });
  }
}

// 'U' and 'R' at the command line: the picture shows the image after it,
// row 24 what was undone or made again.
void history_step(const EditorContext& ctx, bool undo, std::string& note) {
  // The label has to be fetched before the step is taken, since afterwards the history's next undo
  // or redo is a different step.
  const std::string label = undo ? ctx.history.undo_label() : ctx.history.redo_label();
  if (!(undo ? ctx.history.undo(ctx.image) : ctx.history.redo(ctx.image))) {
    warn_beep(ctx.con);
    return;
  }
  // Handed back instead of printed here, because the command loop redraws rows 23 to 25 before it
  // waits for the next key.
  note = (undo ? " Undone: " : " Redone: ") + label;
}

}  // namespace

void key_map_editor(const EditorContext& ctx) {
  Console& con = ctx.con;
  // This first drawing is the one whose result is checked; the drawings in the loop below ignore
  // it. A broken key cap counts when it is programmed at the level being drawn.
  if (draw_key_map(ctx.con, ctx.image, ctx.keymap, kLocations) == KeyMapDrawing::kDamagedKeyCap) {
    con.textattr(attr::kBox);
    con.gotoxy(1, 25);
    con.clreol();
    warn_beep(con);
    con.cputs(" Data file contents error, hit any key to exit...");
    wait_key(con);
    to_exit(ctx.con, ctx.exit_hooks, 1);
  }

  struct Item {
    int column;
    const char* text;
  };
  // Columns leave two blanks between items: "1-Edit" fills 1 to 6 and "2-Add" starts at 9. The
  // repeat texts are both 12 characters, 46 to 57, so the level can stay at 60.
  const Item items[] = {
      {1, "1-Edit"},
      {9, "2-Add"},
      {16, "3-Move"},
      {24, "4-Delete"},
      {34, "5-Set Null"},
      {46, repeat_value(ctx.image) == 1 ? "6-Repeat:ON " : "6-Repeat:OFF"},
      {60, level_item(ctx.keymap.level)},
      {71, "0-Exit"},
  };
  message_line(con, 25, "");
  for (const Item& item : items) {
    con.gotoxy(item.column, 25);
    con.cputs(item.text);
  }
  // "0-Exit" starts at 71 and is 6 characters long, so the cursor waits at column 77.
  const int command_x = con.wherex();
  con.textattr(attr::kScreen);
  // Three rows with a character and an attribute byte per cell: 3 * 80 * 2 = 480 bytes for 80
  // columns.
  uint8_t command_rows[3 * kLayoutCols * 2];
  con.gettext(1, 23, kLayoutCols, 25, command_rows);

  std::string note;
  for (;;) {
    // The level and repeat dialogs return with their own window still set. The coordinates below
    // count from the corner of the full screen, so the window is reset first.
    full_window(con);
    draw_key_map(ctx.con, ctx.image, ctx.keymap, kLocations);
    // Operations write their prompts over rows 23 to 25, so the command line is put back on each
    // pass. The note must come after this or it would be overwritten.
    con.puttext(1, 23, kLayoutCols, 25, command_rows);
    if (!note.empty()) {
      message_line(con, 24, fit_message(note), attr::kScreen);
      // Cleared once shown, so the note stays for a single key and is gone at the next pass.
      note.clear();
    }
    // command_rows keeps the repeat state and level from when the editor was entered, so both
    // items are written again with their present values.
    con.textattr(attr::kBox);
    con.gotoxy(46, 25);
    con.cputs(repeat_value(ctx.image) == 1 ? "6-Repeat:ON  " : "6-Repeat:OFF");
    con.gotoxy(60, 25);
    con.cputs(level_item(ctx.keymap.level));
    con.textattr(attr::kScreen);
    con.gotoxy(command_x, 25);
    switch (read_key(con)) {
      case kEsc:
      case '0':
        return;
      case '1':
        edit_command(ctx, kLocations);
        break;
      case '2':
        add_command(ctx);
        break;
      case '3':
        move_command(ctx, kLocations);
        break;
      case '4':
        delete_command(ctx);
        break;
      case '5':
        null_code_delay_command(ctx);
        break;
      case '6':
        repeat_command(ctx);
        break;
      case '7':
        // The result is not needed: the next pass shows the level whether or not it changed.
        level_command(ctx.con, ctx.keymap);
        break;
      case 'u':
      case 'U':
        history_step(ctx, true, note);
        break;
      case 'r':
      case 'R':
        history_step(ctx, false, note);
        break;
      default:
        warn_beep(con);
        break;
    }
  }
}

void edit_command(const EditorContext& ctx, int count) {
  Console& con = ctx.con;
  open_screen(ctx);
  for (;;) {
    message_line(con, 23, "", attr::kScreen);
    message_line(con, 25, " ESC=Cancel");
    // Written last, directly before the number is read, since read_hex_number is given no
    // position.
    message_line(con, 24, " Enter key location number to edit: ");
    const NumberEntry typed = read_hex_number(con);
    if (typed.kind == NumberEntry::Kind::kCancelled) return;
    const int n = location_or_zero(typed, count);
    if (n == 0) {
      warn_beep(con);
      continue;
    }
    // Codes at some level are enough. A key programmed only at Normal can be given its first codes
    // at Alt here.
    if (!has_codes(ctx.image, Location(n), kAnyLevel)) {
      warn_beep(con);
      con.textattr(attr::kBox);
      con.gotoxy(1, 25);
      con.cputs(" Key is empty! Please use 'Add' function. Hit any key.");
      wait_key(con);
      continue;
    }
    paint_key_cap_of(ctx.con, ctx.image, disp::kSelected, n);
    const KeyCap cap =
        show_contents_line(ctx.con, ctx.image, ctx.keymap.level, n, 23, "Current contents");
    const int level = ctx.keymap.level;
    // The edit goes through the first location of the key cap. Typing 29 for the key cap 28+29
    // gives 28 here, while the label below keeps the typed 29.
    const int key = cap.members[0];
    if (edit_codes_of_key(ctx.entry_context(), level, key, kKeyCodeLimit) == Choice::kDone) {
      const std::vector<int> codes = entered_codes(ctx.entry);
      make_step(ctx, key_label(n, level),
                [&](SetupImage& img) { return set_key_codes(img, key, level, codes); });
    }
    // Also done after a cancelled entry, because the entry draws its own picture over the key map.
    draw_key_map(ctx.con, ctx.image, ctx.keymap, kLocations);
    restore_picture(ctx);
  }
}

// Asks for source, target and confirmation, and starts over at the source after a refusal or a
// '0'. Source and target must both be single key caps. The source needs codes at the current
// level, yet the move takes its codes at all four levels.
void move_command(const EditorContext& ctx, int count) {
  Console& con = ctx.con;
  open_screen(ctx);
  for (;;) {
    message_line(con, 23, "", attr::kScreen);
    message_line(con, 25,
                 " NOTE:'Move' replaces the Target with the Source, and delete the Source.");
    message_line(con, 24, " Enter key location number to move from (Source): ");
    const NumberEntry typed_source = read_hex_number(con);
    if (typed_source.kind == NumberEntry::Kind::kCancelled) return;
    const int s = location_or_zero(typed_source, count);
    if (s == 0) {
      warn_beep(con);
      continue;
    }
    if (!has_codes(ctx.image, Location(s), ctx.keymap.level)) {
      warn_beep(con);
      message_line(con, 25, " Source is empty! Nothing to move, press any to continue.");
      wait_key(con);
      continue;
    }
    if (key_cap_size(ctx.image, s) != 1) {
      warn_beep(con);
      message_line(con, 25, " Sorry! Move only works on single key cap, press any to continue.");
      wait_key(con);
      continue;
    }

    paint_key_cap_of(ctx.con, ctx.image, disp::kSelected, s);
    show_contents_line(ctx.con, ctx.image, ctx.keymap.level, s, 23, "Source's contents");
    message_line(con, 25, " Esc=Cancel");
    message_line(con, 24, " Enter key location number to move to (Target): ");
    const NumberEntry typed_target = read_hex_number(con);
    if (typed_target.kind == NumberEntry::Kind::kCancelled) return;
    const int t = location_or_zero(typed_target, count);
    if (t == 0) {
      warn_beep(con);
      continue;
    }
    // Onto itself the copy would be reset right after it is made, and the
    // key would lose its codes at every level.
    if (t == s) {
      warn_beep(con);
      message_line(con, 25, " Sorry! Target is the Source, press any to continue.");
      wait_key(con);
      // The source was found to have codes at this level, so the programmed colour is what its
      // cell had before it was selected.
      paint_key_cap_of(ctx.con, ctx.image, disp::kProgrammed, s);
      continue;
    }
    if (key_cap_size(ctx.image, t) != 1) {
      warn_beep(con);
      message_line(con, 25, " Sorry! Move only works on single key cap, press any to continue.");
      wait_key(con);
      paint_key_cap_of(ctx.con, ctx.image, disp::kProgrammed, s);
      continue;
    }

    con.textattr(attr::kScreen);
    paint_key_cap_of(ctx.con, ctx.image, disp::kSelected, t);
    show_contents_line(ctx.con, ctx.image, ctx.keymap.level, t, 24, "Target's contents");
    message_line(con, 25, " Confirm move? (1 -- Yes, 0 -- No)");
    if (read_choice(con, "01") == '0') {
      // Neither highlight was saved to drawn_picture, so putting it back clears source and target
      // together.
      restore_picture(ctx);
      continue;
    }
    make_step(ctx, move_label(s, t), [&](SetupImage& img) { return move_key(img, s, t); });
    // Two cells are enough instead of a full redraw: the source is now empty at every level, and
    // the target holds codes at the current one.
    paint_location(ctx.con, disp::kPlain, s);
    paint_location(ctx.con, disp::kProgrammed, t);
    save_picture(ctx);
  }
}

void delete_command(const EditorContext& ctx) {
  Console& con = ctx.con;
  open_screen(ctx);
  for (;;) {
    message_line(con, 25, " '0'=Clear all, ESC=Cancel");
    message_line(con, 24, " Enter key location number to delete: ");
    const NumberEntry typed = read_hex_number(con);
    if (typed.kind == NumberEntry::Kind::kCancelled) return;
    // Must be tested before location_or_zero, which would turn a typed 0 into a refusal. An empty
    // entry is not a value and does not match.
    if (typed == NumberEntry{NumberEntry::Kind::kValue, 0}) {
      clear_all_command(ctx);
      return;
    }
    const int n = location_or_zero(typed, kLocations);
    if (n == 0) {
      warn_beep(con);
      continue;
    }
    if (!has_codes(ctx.image, Location(n), ctx.keymap.level)) {
      message_line(con, 24, "", attr::kScreen);
      message_line(con, 25, " Already empty in this level, hit any key... ");
      warn_beep(con);
      wait_key(con);
      continue;
    }
    paint_key_cap_of(ctx.con, ctx.image, disp::kSelected, n);
    message_line(con, 24, "", attr::kScreen);
    message_line(con, 25, " Delete it? (1-Delete current level, 2-Delete all levels, 0-Exit)");
    const int c = read_choice(con, "012");
    if (c == '0') {
      restore_picture(ctx);
      continue;
    }
    // kAnyLevel stands for all four levels, both in the label and in delete_key.
    const int level = c == '1' ? ctx.keymap.level : kAnyLevel;
    make_step(ctx, delete_label(n, level),
              [&](SetupImage& img) { return delete_key(img, n, level); });
    // Deleting at all levels breaks a key cap up into single keys, so the whole picture is drawn
    // anew rather than one cell.
    draw_key_map(ctx.con, ctx.image, ctx.keymap, kLocations);
  }
}

void clear_all_command(const EditorContext& ctx) {
  Console& con = ctx.con;
  open_screen(ctx);
  // Previews the two choices: keys with codes at the current level get one highlight, keys with
  // codes only elsewhere another. The second group is lost only with answer 2.
  for (int n = 1; n <= kLocations; ++n) {
    if (in_qwerty_portion(n)) continue;
    if (has_codes(ctx.image, Location(n), ctx.keymap.level)) {
      paint_key_cap_of(ctx.con, ctx.image, disp::kSelected, n);
    } else if (has_codes(ctx.image, Location(n), kAnyLevel)) {
      paint_location(ctx.con, disp::kClearing, n);
    }
  }
  message_line(con, 24, "Clear all keys except QWERTY portion:");
  con.gotoxy(1, 25);
  con.cputs("(1-Clear current level, 2-Clear all levels, 0-Exit):");
  const int c = read_choice(con, "012");
  if (c == '0') return;
  const int level = c == '1' ? ctx.keymap.level : kAnyLevel;
  make_step(ctx, clear_all_label(level),
            [level](SetupImage& img) { return clear_all_keys(img, level); });
}

Choice level_command(Console& con, KeymapState& km) {
  con.textattr(attr::kBox);
  draw_picture(con, 17, 9, 56, 20, kLevelBox);
  // Coordinates count from the dialog's window: column 17 + 21 - 1 = 37 and row 9 + 9 - 1 = 17 on
  // the screen.
  con.gotoxy(21, 9);
  con.textattr(attr::kCurrent);
  con.cprintf("%d", km.level + 1);
  con.textattr(attr::kScreen);
  for (;;) {
    const int c = read_key(con);
    if (c == kEnter || c == kEsc) return Choice::kCancelled;
    if (c >= '1' && c <= '4') {
      // Typed 1 to 4 become levels 0 to 3. The level belongs to the editor's state and not to the
      // image, so changing it is no step of the history.
      km.level = static_cast<uint8_t>(c - '1');
      return Choice::kDone;
    }
    warn_beep(con);
  }
}

void repeat_command(const EditorContext& ctx) {
  Console& con = ctx.con;
  con.textattr(attr::kBox);
  draw_picture(con, 10, 9, 68, 25, kRepeatBox);
  con.gotoxy(30, 10);
  con.textattr(attr::kCurrent);
  con.cprintf("%d", repeat_value(ctx.image));
  con.textattr(attr::kScreen);
  // Enter accepts the shown value only as this first key. Once another key has come, the loop
  // below answers Enter with a beep.
  const int first = read_key(con);
  if (first == kEnter) return;
  // Any other key is already the first answer and is read again below; a
  // function key would only be refused there.
  if (first < 0x100) con.ungetch(first);
  // Backs over the shown digit, blanks it and backs up again, leaving the cursor where the digit
  // stood.
  con.cputs("\b \b");
  if (first >= 0x100) warn_beep(con);
  for (;;) {
    const int c = read_key(con);
    if (c == kEsc) return;
    if (c == '0' || c == '1') {
      // A value already set is no step and leaves the image unmodified.
      make_step(ctx, setting_label(rec::kRepeat),
                [c](SetupImage& img) { return set_setting_value(img, rec::kRepeat, c - '0'); });
      return;
    }
    warn_beep(con);
  }
}

Choice null_code_delay_command(const EditorContext& ctx) {
  // No value means the box was cancelled, which is different from a delay of 0.
  const std::optional<uint8_t> v =
      delay_box(ctx.con, kNullDelayBox, 37, 15, setting_value(ctx.image, rec::kNullDelay));
  if (!v) return Choice::kCancelled;
  const int value = *v;
  make_step(ctx, setting_label(rec::kNullDelay),
            [value](SetupImage& img) { return set_setting_value(img, rec::kNullDelay, value); });
  return Choice::kDone;
}
