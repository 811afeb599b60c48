/*
 * Key-by-key entry fields for the dialogs: accepted characters are echoed at the cursor, Backspace
 * takes back one, Enter ends with a value or as empty, and Esc cancels. For decimal numbers
 * control runs from the box through the offered current value to the plain digit reader, which
 * gets the first key back through the console. Nothing is kept between calls except the console's
 * cursor and attribute, so the cursor must stand at the field before a number is read.
 */
#include "ui/fields.h"

#include <cstring>

#include "platform/hex_digit.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

// Both the columns blanked for a new name and the limit on typed characters.
constexpr int kNameField = 12;

void rub_out(Console& con) {
  con.cputs("\b \b");
}

// A function or cursor key comes back as -1.
int read_field_key(Console& con) {
  int c = read_key(con);
  return c >= kExtendedKey ? -1 : c;
}

}  // namespace

// The first loop decides what happens to the default, the second edits `text`. `filename` is
// overwritten only when Enter accepts edited text, so cancelling or an empty entry leaves it
// unchanged; it needs room for 12 typed characters and the terminator.
NameEntry edit_file_name(Console& con, char* filename, int x, int y, bool editable) {
  char text[16] = {};
  size_t len = 0;
  con.gotoxy(x, y);
  bool has_default = filename[0] != 0;
  if (has_default) con.cputs(filename);

  for (;;) {
    int c = read_field_key(con);
    if (c == -1) {
      warn_beep(con);
      continue;
    }
    if (c == kBackspace) {
      if (!has_default) {
        warn_beep(con);
        return NameEntry::kCancelled;
      }
      // A default that is not editable goes as a whole, and entry continues with `text` empty.
      if (!editable) {
        con.gotoxy(x, y);
        for (size_t i = 0; i < std::strlen(filename); ++i) con.putch(' ');
        con.gotoxy(x, y);
        break;
      }
      // The copy stops at 15 characters, so the zeroed last byte of `text` still terminates it.
      std::strncpy(text, filename, 15);
      len = std::strlen(text);
      if (len > 0) text[--len] = 0;
      rub_out(con);
      break;
    }
    if (c == kEnter) return has_default ? NameEntry::kAccepted : NameEntry::kEmpty;
    if (c == kEsc) return NameEntry::kCancelled;
    con.gotoxy(x, y);
    for (int i = 0; i < kNameField; ++i) con.putch(' ');
    con.gotoxy(x, y);
    con.putch(static_cast<uint8_t>(c));
    text[0] = static_cast<char>(c);
    len = 1;
    break;
  }

  for (;;) {
    int c = read_field_key(con);
    if (c == -1) {
      warn_beep(con);
    } else if (c == kBackspace) {
      if (len == 0) {
        warn_beep(con);
      } else {
        text[--len] = 0;
        rub_out(con);
      }
    } else if (c == kEnter) {
      if (len == 0) return NameEntry::kEmpty;
      std::memcpy(filename, text, len + 1);
      return NameEntry::kAccepted;
    } else if (c == kEsc) {
      return NameEntry::kCancelled;
    } else if (len >= kNameField) {
      warn_beep(con);
    } else {
      text[len++] = static_cast<char>(c);
      text[len] = 0;
      con.putch(static_cast<uint8_t>(c));
    }
  }
}

// Enter and Esc rub out the echoed digits, leaving the cursor where it began. One digit counts as
// the low one: "A" gives 10, "2A" gives 2 * 16 + 10 = 42.
NumberEntry read_hex_number(Console& con) {
  uint8_t digits[2];
  int n = 0;
  for (;;) {
    int c = read_field_key(con);
    if (c == kBackspace) {
      if (n == 0) {
        warn_beep(con);
      } else {
        --n;
        rub_out(con);
      }
    } else if (c == kEnter) {
      if (n == 0) return {NumberEntry::Kind::kEmpty};
      for (int i = 0; i < n; ++i) rub_out(con);
      return {NumberEntry::Kind::kValue,
              static_cast<uint8_t>(n == 1 ? digits[0] : digits[0] * 16 + digits[1])};
    } else if (c == kEsc) {
      for (int i = 0; i < n; ++i) rub_out(con);
      return {NumberEntry::Kind::kCancelled};
    } else if (n == 2) {
      warn_beep(con);
    } else if (c != -1) {
      const int v = hex_digit_value(c);
      if (v >= 0) {
        digits[n++] = static_cast<uint8_t>(v);
        con.putch(static_cast<uint8_t>(c));
      }
    }
  }
}

NumberEntry read_decimal_number(Console& con, int max_digits) {
  int digits[3];
  int n = 0;
  // `digits` has room for three.
  if (max_digits > 3) max_digits = 3;
  for (;;) {
    int c = read_field_key(con);
    if (c == kBackspace) {
      if (n == 0) {
        warn_beep(con);
      } else {
        --n;
        rub_out(con);
      }
    } else if (c == kEnter) {
      if (n == 0) return {NumberEntry::Kind::kEmpty};
      int value = 0;
      for (int i = 0; i < n; ++i) {
        value = value * 10 + digits[i];
        rub_out(con);
      }
      // The digits are already rubbed out, so after a value such as 256 the beep is followed by a
      // fresh entry.
      n = 0;
      if (value <= 255) return {NumberEntry::Kind::kValue, static_cast<uint8_t>(value)};
      warn_beep(con);
    } else if (c == kEsc) {
      for (int i = 0; i < n; ++i) rub_out(con);
      return {NumberEntry::Kind::kCancelled};
    } else if (n >= max_digits) {
      warn_beep(con);
    } else if (c >= '0' && c <= '9') {
      digits[n++] = c - '0';
      con.putch(static_cast<uint8_t>(c));
    }
  }
}

NumberEntry edit_decimal_number(Console& con, int max_digits, uint8_t value) {
  con.textattr(attr::kCurrent);
  con.cprintf("%d", value);
  con.textattr(attr::kScreen);
  // Read raw, not with read_key: for a function key only the leading 0 is taken and pushed back,
  // so the digit reader still finds the whole pair.
  int c = con.getch();
  if (c == kEnter) return {NumberEntry::Kind::kValue, value};
  con.ungetch(c);
  // Columns the value takes up, as 42 takes two.
  int shown = value >= 100 ? 3 : value >= 10 ? 2 : 1;
  for (int i = 0; i < shown; ++i) rub_out(con);
  return read_decimal_number(con, max_digits);
}

std::optional<uint8_t> delay_box(Console& con, const Picture& box, int x, int y, uint8_t value) {
  con.textattr(attr::kBox);
  draw_picture(con, 10, 5, 68, 25, box);
  con.gotoxy(x, y);
  const NumberEntry v = edit_decimal_number(con, 3, value);
  if (v.kind == NumberEntry::Kind::kCancelled) return std::nullopt;
  // An emptied field keeps the old value; only Esc gives nullopt.
  return v.kind == NumberEntry::Kind::kEmpty ? value : v.value;
}
