/*
 * Draws the magnetic stripe reader menu over the setup image and runs the dialogs and the key code
 * list editor behind its items. The menu loop repaints the whole screen from the image on each
 * pass, so a dialog or the editor just stores its result in a record and returns, and the next
 * pass shows it. Single-number settings share number_dialog, while lists go through
 * code_list_editor, which seeds the scratch slot, lets the key code entry build a list in the
 * session and stores it if accepted.
 */
#include "readers/stripe_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/country.h"
#include "keycodes/entry.h"
#include "keycodes/render.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

// The field positions in stripe_reader_menu are tied to this drawing: the colon after "Header" is
// in column 21 of row 7, and the value goes to column 23. Moving a label means moving its position
// there too.
const Picture kStripeReaderMenu{"magnetic stripe reader menu", 57, 22, R"(
┌───────────────────────────────────────────────────────┐
│                                                       │
│               Magnetic Stripe Reader                  │
│                     Setup Menu                        │
│                                                       │
│                                                       │
│       1. Header   :                                   │
│                                                       │
│       2. Separator:                                   │
│                                                       │
│       3. Suffix   :                                   │
│                                                       │
│       4. Track(s) to read:                            │
│                                                       │
│       5. Tracks' sequence format:                     │
│                                                       │
│       6. Strip start and end sentinel:                │
│                                                       │
│                                                       │
│       Selection number:                               │
│       (Esc=Exit)                                      │
└───────────────────────────────────────────────────────┘
)"};

// The range in the prompt is plain text. What is accepted comes from the setting's highest value,
// so the two have to be kept in step.
const Picture kTracksBox{"tracks to read box", 47, 17, R"(
┌─────────────────────────────────────────────┐
│                                             │
│    Define which track's data to be read.    │
│                                             │
│    Description :                            │
│                                             │
│    0 -- Any. (Read what, send what)         │
│    1 -- Track 1 only.                       │
│    2 -- Track 2 only.                       │
│    3 -- Track 3 only.                       │
│    4 -- Track 1&2 if available.             │
│    5 -- Track 2&3 if available.             │
│    6 -- All 3 tracks if available.          │
│                                             │
│    Please type a number (0-6):              │
│    (ESC=Cancel)                             │
└─────────────────────────────────────────────┘
)"};

// The digits give the tracks in sending order: value 3 sends track 2, then 3, then 1, and the menu
// shows it as " 2-3-1 ".
const Picture kSequenceBox{"track sequence box", 59, 21, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│       Define the sequence format of tracks data.        │
│                                                         │
│    Note: This function is only applicable to multiple   │
│          tracks stripe reader.                          │
│                                                         │
│    The sending sequence of data:                        │
│                                                         │
│       [Header]+[Track n1]+[Separator]+[Track n2]+       │
│       [Separator]+[Track n3]+[Suffix]                   │
│                                                         │
│              n1-n2-n3            n1-n2-n3               │
│              |  |  |             |  |  |                │
│          0 : 1--2--3         3 : 2--3--1                │
│          1 : 1--3--2         4 : 3--1--2                │
│          2 : 2--1--3         5 : 3--2--1                │
│                                                         │
│    Please type a number (0-5):                          │
│    (ESC=Cancel)                                         │
└─────────────────────────────────────────────────────────┘
)"};

const Picture kStripBox{"strip sentinel box", 64, 11, R"(
┌──────────────────────────────────────────────────────────────┐
│                                                              │
│       Define the start and end sentinel to be sent or not.   │
│                                                              │
│                                                              │
│       0 - No, not strip the start and end sentinel.          │
│       1 - Yes, strip the the start and end sentinel.         │
│                                                              │
│    Please type a number (0-1):                               │
│    (ESC=Cancel)                                              │
└──────────────────────────────────────────────────────────────┘
)"};

// The window edges are screen coordinates, while the entry position (x, y) counts from 1 inside
// that window. The box is held by reference, so it must outlive the dialog; the pictures above are
// static.
struct NumberDialog {
  int record;
  int left, top, right, bottom;
  const Picture& box;
  int x, y;
};

// Asks until a value in range is entered or the operator cancels. The record must be one that
// setting_of knows, since its result is used without a check.
Choice number_dialog(Console& con, SetupImage& img, const NumberDialog& d) {
  con.textattr(attr::kBox);
  draw_picture(con, d.left, d.top, d.right, d.bottom, d.box);
  // Read once before the loop, so each new attempt starts from the value in the record and not
  // from the refused one.
  const uint8_t stored = setting_value(img, d.record);
  const int highest = setting_of(d.record)->highest;
  for (;;) {
    con.gotoxy(d.x, d.y);
    const NumberEntry v = edit_decimal_number(con, 1, stored);
    if (v.kind == NumberEntry::Kind::kCancelled) return Choice::kCancelled;
    // An emptied field or a value that is too high asks again without a beep. This also holds for
    // a bad stored value: a strip record holding 3, with a highest value of 1, cannot be confirmed
    // with Enter.
    if (v.kind == NumberEntry::Kind::kEmpty || v.value > highest) continue;
    // Reached for an unchanged value too, in which case the store still puts the record's length
    // and type bytes in order.
    store_setting(img, d.record, v.value);
    return Choice::kDone;
  }
}

}  // namespace

std::string stripe_reader_setting_text(int record, int v) {
  const Setting* s = setting_of(record);
  // A record without a setting description gives an empty string, so nothing is drawn for it.
  return s ? value_shown(*s, v) : std::string();
}

void show_code_list_field(Console& con, const SetupImage& img, int record, int x, int y) {
  con.gotoxy(x, y);
  char text[kContentsMax];
  // No count, or a count the record does not hold, renders as nothing or
  // as cut; nothing outside the record is read.
  contents_text(img, record, CodeListView::kFirstCode, country_type(img), text);
  if (text[0] == 0) {
    // Blanks are written instead of nothing so that an empty field still shows as a bar in the
    // field's colour.
    con.cputs("            ");
    return;
  }
  // Room up to the column before the window's right edge, the box frame.
  const int width = con.win_right() - con.win_left() + 1;
  // The frame stands in the window's last column. In the menu window, 12 to 68, the width is 57,
  // so a field at column 23 has 57 - 23 = 34 columns. The lower limit of 1 keeps the resize below
  // from getting a negative length.
  const int room = std::max(1, width - x);
  std::string shown(text);
  if (static_cast<int>(shown.size()) > room) {
    // One column is given up for the mark: a rendering of 100 characters in a room of 34 becomes
    // 33 characters and the mark, which is a single byte in the console's character set.
    shown.resize(room - 1);
    shown += '\xAF';  // »
  }
  con.cputs(shown);
}

void show_stripe_reader_setting(Console& con, const SetupImage& img, unsigned i, uint8_t x,
                                uint8_t y) {
  con.textattr(attr::kBox);
  // The five list records are consecutive, so this range test takes in the bar code header and
  // suffix as well. A record of neither kind draws nothing, but the attribute is still reset at
  // the end.
  if (i >= rec::kBarCodeHeader && i <= rec::kStripeReaderSuffix) {
    show_code_list_field(con, img, static_cast<int>(i), x, y);
  } else if (i == rec::kTracks || i == rec::kSequence || i == rec::kStrip) {
    con.gotoxy(x, y);
    con.cputs(
        stripe_reader_setting_text(static_cast<int>(i), setting_value(img, static_cast<int>(i))));
  }
  con.textattr(attr::kScreen);
}

void stripe_reader_menu(const EntryContext& ctx) {
  Console& con = ctx.con;
  for (;;) {
    con.textattr(attr::kScreen);
    // The dialogs and the editor set windows and draw outside the menu's area, so the full screen
    // is cleared before the menu window is set. From then on gotoxy counts from that window's
    // corner.
    full_window(con);
    con.clrscr();
    con.window(12, 2, 68, 24);
    con.clrscr();
    draw_picture(con, 12, 2, 68, 24, kStripeReaderMenu);
    show_stripe_reader_setting(con, ctx.image, rec::kStripeReaderHeader, 23, 7);
    show_stripe_reader_setting(con, ctx.image, rec::kStripeReaderSeparator, 23, 9);
    show_stripe_reader_setting(con, ctx.image, rec::kStripeReaderSuffix, 23, 11);
    show_stripe_reader_setting(con, ctx.image, rec::kTracks, 30, 13);
    show_stripe_reader_setting(con, ctx.image, rec::kSequence, 37, 15);
    show_stripe_reader_setting(con, ctx.image, rec::kStrip, 42, 17);
    con.gotoxy(27, 20);
    switch (read_key(con)) {
      case kEsc:
        return;
      case '1':
        code_list_editor(ctx, rec::kStripeReaderHeader);
        break;
      case '2':
        code_list_editor(ctx, rec::kStripeReaderSeparator);
        break;
      case '3':
        code_list_editor(ctx, rec::kStripeReaderSuffix);
        break;
      case '4':
        // The dialog's result is not needed: after a cancel the record is unchanged, and the next
        // pass reads it again either way.
        tracks_dialog(con, ctx.image);
        break;
      case '5':
        track_sequence_dialog(con, ctx.image);
        break;
      case '6':
        strip_sentinel_dialog(con, ctx.image);
        break;
      default:
        warn_beep(con);
        break;
    }
  }
}

void code_list_editor(const EntryContext& ctx, unsigned i) {
  if (i < rec::kBarCodeHeader || i > rec::kStripeReaderSuffix) return;
  const int r = static_cast<int>(i);
  Console& con = ctx.con;
  SetupImage& img = ctx.image;
  const uint8_t country = country_type(img);
  draw_country_layout(con, country);

  // The short form in the scratch slot, as the entry keeps its list.
  uint8_t* scratch = slot(img, rec::kScratch);
  // A count that runs past the length byte is cut to what the record holds.
  const CodeListView list = code_list_view(img, r);
  // Bounding the count by the record also keeps the copy inside the scratch slot, because a record
  // spends three bytes ahead of its codes and the short form one. {4, 0x06, 2, 31, 50} becomes {2,
  // 31, 50}.
  const int c = list.codes_in_record();
  scratch[0] = static_cast<uint8_t>(c);
  std::memmove(scratch + 1, list.codes(), c);
  char text[kContentsMax];
  if (c == 0) {
    std::strcpy(text, "<Empty>");
  } else {
    // From the record itself, so that a count the record cannot hold shows
    // as cut; the scratch copy only has the codes that are there.
    contents_text(img, r, CodeListView::kFirstCode, country, text);
  }

  // A line longer than the screen is wide starts a row higher, so that it
  // ends on row 24 and the prompt below stays whole.
  std::string line = "Current contents :";
  line += text;
  // The label has 18 characters, so twenty "<Esc>" codes make a line of 118, which fills row 23
  // and ends on row 24.
  const int top = static_cast<int>(line.size()) > Console::kCols ? 23 : 24;
  full_window(con);
  con.textattr(attr::kContents);
  // Each row is cleared in the contents colour first, which removes what the layout drawing left
  // there and colours the row to its end.
  for (int row = top; row <= 24; ++row) {
    con.gotoxy(1, row);
    con.clreol();
  }
  con.gotoxy(1, top);
  con.cputs(line);
  message_line(con, 25,
               " Enter codes: Enter=Done, Esc=Cancel, '0'=Null code, Num-Lock=Toggle mode");

  con.textattr(attr::kScreen);
  // The entry accepts up to 20 codes and leaves them in the session. On a cancel the record keeps
  // its old list, although the scratch slot has been overwritten by then; an accepted empty list
  // is stored as a count of 0.
  if (enter_key_codes(ctx, 20) == Choice::kDone) {
    store_code_list(img, r, ctx.entry.edit_code_count, ctx.entry.edit_code_list);
  }
}

Choice tracks_dialog(Console& con, SetupImage& img) {
  // The window, columns 18 to 64, is 47 wide like the box. Entry column 34 is one blank after the
  // prompt's colon in column 32, as in the two dialogs below.
  return number_dialog(con, img, {rec::kTracks, 18, 5, 64, 25, kTracksBox, 34, 15});
}

Choice track_sequence_dialog(Console& con, SetupImage& img) {
  return number_dialog(con, img, {rec::kSequence, 12, 3, 70, 25, kSequenceBox, 34, 19});
}

Choice strip_sentinel_dialog(Console& con, SetupImage& img) {
  return number_dialog(con, img, {rec::kStrip, 10, 5, 73, 20, kStripBox, 34, 9});
}
