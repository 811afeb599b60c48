/*
 * Shows and edits the bar code decoder's settings in a setup image: five yes/no options that share
 * one setting byte, and two code lists, the header and the suffix. The menu loop draws the present
 * values, waits for a key and passes control to the option dialog or the code list editor. Both
 * work on the image itself, so the menu takes no result back from them and reads the values again
 * on its next pass. An option travels as its menu number 1 to 5, which also picks its picture and
 * its entry in the option table.
 */
#include "readers/bar_code.h"

#include "image/records.h"
#include "image/settings.h"
#include "readers/stripe_reader.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

// The menu code places values by this picture's rows and columns: items 1 to 7 are on rows 7 to 13
// and the selection prompt is on row 16. Moving a line here means changing the coordinates in
// bar_code_menu() too.
const Picture kBarCodeMenu{"bar code decoder menu", 58, 18, R"(
┌────────────────────────────────────────────────────────┐
│                                                        │
│                   Bar Code Decoder                     │
│                      Setup Menu                        │
│                                                        │
│                                                        │
│        1. Send first char. of UPC/EAN    :             │
│        2. Send check digit               :             │
│        3. Enable check digit verification:             │
│        4. Enable Code 39 full ASCII      :             │
│        5. Send UPC/EAN supplemental code :             │
│        6. Header:                                      │
│        7. Suffix:                                      │
│                                                        │
│                                                        │
│        Selection number:                               │
│        (Esc=Exit)                                      │
└────────────────────────────────────────────────────────┘
)"};

// Indexed by menu number less one, so the order must match the menu's items 1 to 5 and the option
// table. All five keep the prompt on row 16 with its colon in column 28, because the dialog puts
// its digit at one fixed place, column 30.
const Picture kOptionBoxes[5] = {
    {"send first character box", 59, 18, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│        Send or not send first char. of UPC/EAN.         │
│                                                         │
│      Description :                                      │
│                                                         │
│      User can define whether to send the first          │
│      character of UPC/EAN code or not.                  │
│                                                         │
│                                                         │
│                                                         │
│      (0 -- not send, 1 -- send)                         │
│                                                         │
│                                                         │
│                                                         │
│      Please type a number:                              │
│      (ESC=Cancel)                                       │
└─────────────────────────────────────────────────────────┘
)"},
    {"send check digit box", 59, 18, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│             Send or not send check digit.               │
│                                                         │
│      Description :                                      │
│                                                         │
│      User can define whether to send the check          │
│      digit(s) of a bar code data or not.                │
│                                                         │
│      Only valid for : Code 39, Interleave 25,           │
│                       Code 11, UPC/EAN, CODABAR,        │
│                       and MSI/PLESSEY.                  │
│                                                         │
│      (0 -- not send, 1 -- send)                         │
│                                                         │
│      Please type a number:                              │
│      (ESC=Cancel)                                       │
└─────────────────────────────────────────────────────────┘
)"},
    {"check digit verification box", 59, 18, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│          Enable or disable verify check digit.          │
│                                                         │
│      Description :                                      │
│                                                         │
│      User can define whether to verify the check        │
│      digit(s) of a bar code label or not.               │
│                                                         │
│      Only valid for : Code 39, Interleave 25,           │
│                       Code 11, and CODABAR.             │
│                                                         │
│                                                         │
│      (0 -- not verify, 1 -- verify)                     │
│                                                         │
│      Please type a number:                              │
│      (ESC=Cancel)                                       │
└─────────────────────────────────────────────────────────┘
)"},
    {"Code 39 full ASCII box", 59, 18, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│          Enable or disable code 39 full ASCII.          │
│                                                         │
│      Description :                                      │
│                                                         │
│      Code 39 has an optional feature that can combine   │
│      the special codes (+,/,$,%) with alphanumerical    │
│      codes to form the full ASCII code (hex 00 - 7f).   │
│                                                         │
│      Examples:   '+A' represents 'a' (hex 61).          │
│                  '$B' represents 'ctrl-B' (hex 02).     │
│                                                         │
│      (0 -- disable, 1 -- enable)                        │
│                                                         │
│      Please type a number:                              │
│      (ESC=Cancel)                                       │
└─────────────────────────────────────────────────────────┘
)"},
    {"supplemental code box", 59, 18, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│       Enable or disable UPC/EAN supplemental code.      │
│                                                         │
│      Description :                                      │
│                                                         │
│      UPC/EAN code can have 2 or 5 supplemental codes    │
│      added to its major code. If the function is        │
│      disabled, the supplemental code will not be sent.  │
│                                                         │
│      Note: Although the function is enabled, decoding   │
│      the supplemental code may fail in bad conditions.  │
│      In this case, only the major code will be sent.    │
│      (0 -- disable, 1 -- enable)                        │
│                                                         │
│      Please type a number:                              │
│      (ESC=Cancel)                                       │
└─────────────────────────────────────────────────────────┘
)"},
};

}  // namespace

// Here item is the menu number, counted from 1: item 3 looks up kBarCodeOptions[2]. The range is
// not checked, so callers must pass 1 to 5. This table of options is distinct from
// rec::kBarCodeOptions, which names the setting that holds the byte.
int bar_code_option_state(uint8_t b, int item) {
  return bar_code_option_on(b, kBarCodeOptions[item - 1]) ? 1 : 0;
}

// Works on a copy of the byte and returns the new one; nothing changes in the image until the
// caller stores it. A state other than 0 counts as on.
uint8_t bar_code_set_option(uint8_t b, int item, int state) {
  return with_bar_code_option(b, kBarCodeOptions[item - 1], state != 0);
}

// For the options setting, x and y give the place of item 1 and the others follow one row apart: y
// = 7 fills rows 7 to 11. A setting number that is none of the three draws nothing.
void show_bar_code_setting(Console& con, const SetupImage& img, unsigned i, uint8_t x, uint8_t y) {
  if (i == rec::kBarCodeOptions) {
    const uint8_t b = setting_value(img, rec::kBarCodeOptions);
    for (int item = 1; item <= 5; ++item) {
      con.gotoxy(x, y + item - 1);
      // Both texts are four characters wide, so either one fully covers the other when drawn in
      // the same place.
      con.cputs(bar_code_option_state(b, item) ? " YES" : " NO ");
    }
  } else if (i == rec::kBarCodeHeader || i == rec::kBarCodeSuffix) {
    show_code_list_field(con, img, static_cast<int>(i), x, y);
  }
}

void bar_code_menu(const EntryContext& ctx) {
  Console& con = ctx.con;
  for (;;) {
    // The whole screen is cleared on each pass, not just the menu's window: an option box covers
    // columns 8 to 66 and rows 6 to 24, so its columns 8 to 11 and rows 23 and 24 lie outside the
    // menu at 12 to 69 by 3 to 22.
    con.textattr(attr::kScreen);
    full_window(con);
    con.clrscr();
    con.window(12, 3, 69, 22);
    con.clrscr();
    draw_picture(con, 12, 3, 69, 22, kBarCodeMenu);
    con.textattr(attr::kBox);
    // Positions count from the window's corner, not the screen's. The colons of items 1 to 5 are
    // in column 44 and those of Header and Suffix in column 19, so each value starts two columns
    // after its colon.
    show_bar_code_setting(con, ctx.image, rec::kBarCodeOptions, 46, 7);
    show_bar_code_setting(con, ctx.image, rec::kBarCodeHeader, 21, 12);
    show_bar_code_setting(con, ctx.image, rec::kBarCodeSuffix, 21, 13);
    con.textattr(attr::kScreen);
    con.gotoxy(28, 16);
    const int c = read_key(con);
    // The key 0 leaves the menu as well as Esc, though the picture names just Esc.
    if (c == kEsc || c == '0') return;
    if (c >= '1' && c <= '5') {
      bar_code_option_dialog(con, ctx.image, static_cast<uint8_t>(c - '0'));
    } else if (c == '6') {
      code_list_editor(ctx, rec::kBarCodeHeader);
    } else if (c == '7') {
      code_list_editor(ctx, rec::kBarCodeSuffix);
    } else {
      warn_beep(con);
    }
  }
}

// Asks for 0 or 1 for option i and stores the answer at once. Esc returns kCancelled with the
// image untouched; Enter as the first key returns kDone, also without storing, since the value
// stays as it was.
Choice bar_code_option_dialog(Console& con, SetupImage& img, uint8_t i) {
  // Checked before anything is drawn, as i - 1 indexes the pictures and the option table.
  if (i < 1 || i > 5) return Choice::kCancelled;
  con.textattr(attr::kBox);
  draw_picture(con, 8, 6, 66, 24, kOptionBoxes[i - 1]);
  const uint8_t old = setting_value(img, rec::kBarCodeOptions);
  con.gotoxy(30, 16);
  con.textattr(attr::kCurrent);
  con.putch(bar_code_option_state(old, i) ? '1' : '0');
  con.textattr(attr::kScreen);

  // The first key is read apart from the loop because Enter accepts the displayed digit only now.
  // Once another key has been pressed the digit is gone, and the loop below ignores Enter.
  int c = con.getch();
  if (c == kEnter) return Choice::kDone;
  // The key goes back so that the loop judges it like later ones: a first 1 wipes the old digit,
  // is read again and ends the loop, with no second press needed. The wipe steps back over the
  // digit, writes a blank in the normal screen colour and steps back again, leaving the cursor at
  // the input place.
  con.ungetch(c);
  con.cputs("\b \b");
  for (;;) {
    c = read_key(con);
    if (c == kEsc) return Choice::kCancelled;
    if (c == '0' || c == '1') break;
  }
  // The new byte is built from the one read when the box opened, with the typed character turned
  // into a number: '1' - '0' gives 1, which is on.
  store_setting(img, rec::kBarCodeOptions, bar_code_set_option(old, i, c - '0'));
  return Choice::kDone;
}
