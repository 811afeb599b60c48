/*
 * Draws the keyboard picture on a text console and recolours single, dual and quad key caps in it.
 * Colouring means writing the picture's own characters again in another attribute: the paint
 * functions set the console's current attribute, the repaint helpers use whatever is current, and
 * the paint functions put the screen attribute back before returning to their callers.
 * draw_key_map builds the whole picture this way from the image's records and then reads the
 * screen back into the key map state. can_share_key_cap tests by neighbourhood alone whether
 * locations can form one key cap.
 */
#include "keymap/highlight.h"

#include <algorithm>

#include "image/records.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "ui/dialog.h"

namespace {

// The cell of location n in the picture: first column, width and row.
int cell_x(int n) {
  // The number indexes the table unchecked, here and in the two functions below; callers test
  // valid_location first.
  return x_position_table()[Location(n).index()];
}
int cell_width(int n) {
  return x_width_table()[Location(n).index()];
}
int cell_y(int n) {
  return y_position_table()[Location(n).index()];
}

// Rewrites the picture characters of a rectangle in the current attribute;
// the parts outside the picture are left alone.
void repaint(Console& con, int left, int top, int width, int height) {
  // The far edges are worked out before left and top are clipped; the other way round the
  // rectangle would shift. With left 0 and width 3, right is 2, whereas clipping left to 1 first
  // would make it 3.
  int right = std::min(left + width - 1, kLayoutCols);
  int bottom = std::min(top + height - 1, kLayoutRows);
  left = std::max(left, 1);
  top = std::max(top, 1);
  if (left > right || top > bottom) return;
  uint8_t a = con.textattr();
  // Two bytes per column, character then attribute. The clipping above keeps a row within
  // kLayoutCols, so it fits.
  uint8_t row[kLayoutCols * 2];
  for (int r = top; r <= bottom; ++r) {
    int len = 0;
    for (int c = left; c <= right; ++c) {
      row[len++] = layout_char(c, r);
      row[len++] = a;
    }
    con.puttext(left, r, right, r, row);
  }
}

// A type and size without a colour give -1, which leaves the current attribute in force.
void set_paint_attr(Console& con, int type, int size) {
  int a = paint_attr(type, size);
  if (a >= 0) con.textattr(static_cast<uint8_t>(a));
}

// The test of one orientation: p and q are stacked (sides left, right) or
// side by side (sides above, below), and b2, b3 must complete the square.
bool completes_square(int count, int p, int q, int side_a, int side_b, int b2, int b3) {
  // b2 lies beside one cell of the pair, so b3 must lie beside the other, x, on the same side.
  // With three cells there is no b3 to test.
  auto finish = [&](int x, int side) { return count == 3 || neighbour(x, side) == b3; };
  if (neighbour(p, side_a) == b2) return finish(q, side_a);
  if (neighbour(p, side_b) == b2) return finish(q, side_b);
  if (neighbour(q, side_a) == b2) return finish(p, side_a);
  if (neighbour(q, side_b) == b2) return finish(p, side_b);
  return false;
}

bool stacked(int d) {
  return d == dir::kAbove || d == dir::kBelow;
}

}  // namespace

// Rows are the types 1..5, columns the sizes 1, 2 and 4; anything else gives -1. The selected and
// being-cleared rows are the programmed and other-level rows with the top bit set, as 2F becomes
// AF.
int paint_attr(int type, int size) {
  static constexpr int kAttr[6][3] = {
      {-1, -1, -1},        // no such type
      {0x1E, 0x1E, 0x1E},  // plain
      {0x2F, 0x4F, 0x3F},  // programmed
      {0xAF, 0xCF, 0xBF},  // selected
      {0x1F, -1, -1},      // other level only
      {0x9F, -1, -1},      // other level only, being cleared
  };
  int col = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : -1;
  if (type < 1 || type > 5 || col < 0) return -1;
  return kAttr[type][col];
}

namespace {

// The cells of each form of key cap, in the current attribute.
void repaint_location(Console& con, int n) {
  repaint(con, cell_x(n), cell_y(n), cell_width(n), 1);
}

void repaint_dual(Console& con, int m, int n) {
  // Equal columns mean stacked cells. With rows 4 and 6 the top is (4 + 6 - 1) / 2 = 4, whichever
  // comes first, and three rows reach 6. Side by side, the extra 1 is the frame column between the
  // cells.
  if (cell_x(m) == cell_x(n)) {
    // Stacked cells are two rows apart: the two cells and the frame row.
    repaint(con, cell_x(m), (cell_y(m) + cell_y(n) - 1) / 2, cell_width(m), 3);
  } else {
    repaint(con, std::min(cell_x(m), cell_x(n)), cell_y(m), cell_width(m) + cell_width(n) + 1, 1);
  }
}

// m's side-by-side partner among the members (index), 0 for none.
int quad_partner(const uint8_t* members) {
  // All four are checked before any table lookup. The search below starts at index 1, which leaves
  // 0 free to mean none.
  for (int i = 0; i < 4; ++i) {
    if (!valid_location(members[i])) return 0;
  }
  for (int i = 1; i < 4; ++i) {
    if (cell_y(members[i]) == cell_y(members[0])) return i;
  }
  return 0;
}

void repaint_quad(Console& con, const uint8_t* members, int partner) {
  const int m = members[0];
  const int q = members[partner];
  // Any member of the other row will do, as it only supplies the row number. This relies on the
  // four members forming a square.
  const int other = partner == 1 ? members[2] : members[1];
  repaint(con, std::min(cell_x(m), cell_x(q)), (cell_y(m) + cell_y(other) - 1) / 2,
          cell_width(m) + cell_width(q) + 1, 3);
}

}  // namespace

void paint_location(Console& con, int type, int n) {
  if (valid_location(n)) {
    set_paint_attr(con, type, 1);
    repaint_location(con, n);
  }
  con.textattr(attr::kScreen);
}

void paint_dual(Console& con, int type, int m, int n) {
  if (valid_location(m) && valid_location(n)) {
    set_paint_attr(con, type, 2);
    repaint_dual(con, m, n);
  }
  con.textattr(attr::kScreen);
}

void paint_quad(Console& con, int type, const uint8_t* members) {
  if (const int partner = quad_partner(members); partner != 0) {
    set_paint_attr(con, type, 4);
    repaint_quad(con, members, partner);
  }
  con.textattr(attr::kScreen);
}

void paint_key_cap_of(Console& con, const SetupImage& img, int type, int n) {
  if (!valid_location(n)) return;
  const KeyCap cap = normal_key_cap(img, n);
  switch (cap.size) {
    case 1:
      paint_location(con, type, n);
      break;
    case 2:
      paint_dual(con, type, cap.members[0], cap.members[1]);
      break;
    case 4:
      paint_quad(con, type, cap.members);
      break;
    // Any other size paints nothing.
    default:
      break;
  }
}

// Like paint_key_cap_of, but in an attribute the caller chooses instead of one looked up by type.
// A key cap with an invalid member is left unpainted.
void paint_key_cap_in(Console& con, const SetupImage& img, uint8_t a, int n) {
  if (!valid_location(n)) return;
  const KeyCap cap = normal_key_cap(img, n);
  con.textattr(a);
  if (cap.size == 2 && valid_location(cap.members[0]) && valid_location(cap.members[1])) {
    repaint_dual(con, cap.members[0], cap.members[1]);
  } else if (const int partner = cap.size == 4 ? quad_partner(cap.members) : 0; partner != 0) {
    repaint_quad(con, cap.members, partner);
  } else if (cap.size == 1) {
    repaint_location(con, n);
  }
  con.textattr(attr::kScreen);
}

// Three locations pass if they are three cells of a square, so a list can be tested before its
// fourth is known. Order matters little: the second may be beside the first or diagonal to it.
bool can_share_key_cap(int count, const uint8_t* list) {
  if (count < 2 || count > 4) return false;
  for (int i = 0; i < count; ++i) {
    if (!valid_location(list[i])) return false;
  }
  const int b0 = list[0], b1 = list[1];
  const int b2 = count >= 3 ? list[2] : 0;
  const int b3 = count == 4 ? list[3] : 0;

  int d = -1;
  for (int i = 0; i < 4 && d < 0; ++i) {
    if (neighbour(b0, i) == b1) d = i;
  }
  if (count == 2) return d >= 0;

  if (d >= 0) {
    if (stacked(d)) return completes_square(count, b0, b1, dir::kLeft, dir::kRight, b2, b3);
    return completes_square(count, b0, b1, dir::kAbove, dir::kBelow, b2, b3);
  }

  // b1 is diagonal to b0 at best: b2 must lie next to b0 and beside b1.
  int e = -1;
  for (int i = 0; i < 4 && e < 0; ++i) {
    if (neighbour(b0, i) == b2) e = i;
  }
  if (e < 0) return false;
  // Say b0 is top left, b2 top right and b1 bottom right: e is right, so b1 is looked for above
  // and below b2. It is below, hence b3 must be below b0.
  const int side_a = stacked(e) ? dir::kLeft : dir::kAbove;
  const int side_b = stacked(e) ? dir::kRight : dir::kBelow;
  for (int side : {side_a, side_b}) {
    if (neighbour(b2, side) == b1) return count == 3 || neighbour(b0, side) == b3;
  }
  return false;
}

// Colours the first `count` locations for km.level. On a damaged key cap it returns at once,
// leaving the screen partly coloured and the read-back at the end undone.
KeyMapDrawing draw_key_map(Console& con, const SetupImage& img, KeymapState& km, int count) {
  con.clrscr();
  full_window(con);
  con.clrscr();
  fill_plain_picture(km);
  con.puttext(1, 1, kLayoutCols, kLayoutRows, km.drawn_picture);

  const int last = std::min(count, kLocations);
  for (int n = 1; n <= last; ++n) {
    const KeyCap cap = normal_key_cap(img, n);
    const uint8_t* members = cap.members;
    if (has_codes(img, Location(n), km.level)) {
      switch (cap.size) {
        case 1:
          paint_location(con, disp::kProgrammed, n);
          break;
        case 2:
          // Members come from the image's records, so their shape is tested before they are
          // painted as one rectangle.
          if (!can_share_key_cap(2, members)) return KeyMapDrawing::kDamagedKeyCap;
          paint_dual(con, disp::kProgrammed, members[0], members[1]);
          break;
        case 4:
          if (!can_share_key_cap(4, members)) return KeyMapDrawing::kDamagedKeyCap;
          paint_quad(con, disp::kProgrammed, members);
          break;
        default:
          break;
      }
    } else if (has_codes(img, Location(n), kAnyLevel)) {
      // Painted cell by cell even within a dual or quad key cap, since the other-level colours
      // exist for size 1 only.
      paint_location(con, disp::kOtherLevel, n);
    } else {
      paint_location(con, disp::kPlain, n);
    }
  }
  // Reads the coloured screen back, so that drawn_picture holds the picture with its highlights,
  // not the plain one put up at the start.
  con.gettext(1, 1, kLayoutCols, kLayoutRows, km.drawn_picture);
  return KeyMapDrawing::kDrawn;
}
