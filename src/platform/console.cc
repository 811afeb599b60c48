/*
 * Keeps the screen as an array of cells and does all writing, clearing and scrolling there; the
 * front end shows the result when it is presented, as before a key read or a delay. The cursor is
 * relative to the window, and screen_x and screen_y turn it into a 1-based screen position. Keys
 * pass through two one-code slots, pushed_ and pending_scan_, before the front end is asked.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <vector>

void Console::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cx_ = cy_ = 1;
}

void Console::clrscr() {
  for (int y = top_; y <= bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = Cell{' ', attr_};
  }
  cx_ = cy_ = 1;
}

void Console::clreol() {
  for (int x = screen_x(); x <= right_; ++x) cells_[screen_y() - 1][x - 1] = Cell{' ', attr_};
}

void Console::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  cx_ = x;
  cy_ = y;
}

void Console::scroll_window() {
  for (int y = top_; y < bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  }
  for (int x = left_; x <= right_; ++x) cells_[bottom_ - 1][x - 1] = Cell{' ', attr_};
}

void Console::line_feed() {
  if (top_ + cy_ - 1 >= bottom_) {
    scroll_window();
  } else {
    ++cy_;
  }
}

void Console::putch(uint8_t c) {
  switch (c) {
    case '\r':
      cx_ = 1;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (cx_ > 1) --cx_;
      return;
    case '\a':
      fe_.bell();
      return;
    default:
      break;
  }
  cells_[screen_y() - 1][screen_x() - 1] = Cell{c, attr_};
  // Wraps as soon as the last column is filled, so a character in the window's bottom right cell
  // scrolls the window at once.
  if (screen_x() >= right_) {
    cx_ = 1;
    line_feed();
  } else {
    ++cx_;
  }
}

void Console::cputs(std::string_view pc_bytes) {
  for (char ch : pc_bytes) putch(static_cast<uint8_t>(ch));
}

void Console::vcprintf(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up ap; the copy serves the second pass, for text of 512 bytes or
  // more.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    cputs(std::string_view(small, n));
  } else {
    std::vector<char> big(n + 1);
    std::vsnprintf(big.data(), big.size(), fmt, copy);
    cputs(std::string_view(big.data(), n));
  }
  va_end(copy);
}

void Console::cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vcprintf(fmt, ap);
  va_end(ap);
}

// The rectangle must lie within the 80x25 cells, and buf must hold two bytes for each cell in it.
void Console::gettext(int left, int top, int right, int bottom, uint8_t* buf) const {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      *buf++ = cells_[y - 1][x - 1].ch;
      *buf++ = cells_[y - 1][x - 1].attr;
    }
  }
}

void Console::puttext(int left, int top, int right, int bottom, const uint8_t* buf) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      cells_[y - 1][x - 1].ch = *buf++;
      cells_[y - 1][x - 1].attr = *buf++;
    }
  }
}

int Console::getch() {
  // Push-back comes before the pending scan code, so that kbhit can leave a function key as 0 here
  // with its scan code behind it.
  if (pushed_ >= 0) {
    int c = pushed_;
    pushed_ = -1;
    return c;
  }
  if (pending_scan_ >= 0) {
    int c = pending_scan_;
    pending_scan_ = -1;
    return c;
  }
  fe_.present(*this);
  int k = fe_.read_key(true);
  if (k & kExtendedKey) {
    pending_scan_ = k & 0xFF;
    return 0;
  }
  return k & 0xFF;
}

bool Console::kbhit() {
  if (pushed_ >= 0 || pending_scan_ >= 0) return true;
  fe_.present(*this);
  int k = fe_.read_key(false);
  // Must come before the flag test, because a negative value such as -1 has the flag's bit set
  // too.
  if (k < 0) return false;
  // Keep the event: a later getch must return it.
  if (k & kExtendedKey) {
    pushed_ = 0;
    pending_scan_ = k & 0xFF;
  } else {
    pushed_ = k & 0xFF;
  }
  return true;
}

void Console::ungetch(int c) {
  // There is one slot, so a second ungetch replaces the first. The mask keeps the code from
  // looking like the empty value -1.
  pushed_ = c & 0xFF;
}

void Console::delay(int ms) {
  fe_.present(*this);
  fe_.sleep_ms(ms);
}
