// The text console the dialogs draw on: an 80x25 model of character and
// attribute bytes with a current window, cursor and attribute, plus key input
// with push-back. A Frontend shows it and supplies the keys.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "platform/frontend.h"

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

// Scan codes of the function and cursor keys, as the second code of a pair.
namespace scan {
inline constexpr int F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                     F8 = 0x42, F9 = 0x43, F10 = 0x44, F11 = 0x85, F12 = 0x86;
inline constexpr int Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
                     Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
}  // namespace scan

inline constexpr int kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;

class Console {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr uint8_t kStartupAttr = 0x07;

  explicit Console(Frontend& fe) : fe_(fe) {}

  // Window in screen coordinates, 1-based, inclusive; invalid ones are ignored.
  // The cursor goes to the window's top-left corner.
  void window(int left, int top, int right, int bottom);
  void clrscr();
  void clreol();
  // Cursor relative to the window; positions outside it are ignored.
  void gotoxy(int x, int y);
  int wherex() const { return cx_; }
  int wherey() const { return cy_; }

  // Writes follow the console conventions: wrap at the window's right edge,
  // scroll the window at its bottom, "\r" to column 1, "\n" one row down in
  // the same column, "\b" one column left (not past the edge), "\a" rings.
  void putch(uint8_t c);
  void cputs(std::string_view pc_bytes);
  void cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void vcprintf(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

  void textattr(uint8_t a) { attr_ = a; }
  uint8_t textattr() const { return attr_; }
  void normvideo() { attr_ = kStartupAttr; }

  // Rectangles in screen coordinates as character/attribute byte pairs.
  void gettext(int left, int top, int right, int bottom, uint8_t* buf) const;
  void puttext(int left, int top, int right, int bottom, const uint8_t* buf);

  // Keys: a function or cursor key reads as 0 and then its scan code.
  int getch();
  bool kbhit();
  void ungetch(int c);

  // Speaker and clock of the front end.
  void tone(int hz, int ms) { fe_.tone(hz, ms); }
  void delay(int ms);
  uint64_t now_ms() { return fe_.now_ms(); }
  // Readable when a key may be waiting (see Frontend::input_fd), or -1.
  int input_fd() const { return fe_.input_fd(); }
  // Shows the model now (long operations call it between waits).
  void present() { fe_.present(*this); }

  const Cell& cell(int x, int y) const { return cells_[y - 1][x - 1]; }
  int win_left() const { return left_; }
  int win_top() const { return top_; }
  int win_right() const { return right_; }
  int win_bottom() const { return bottom_; }
  // Cursor in screen coordinates.
  int screen_x() const { return left_ + cx_ - 1; }
  int screen_y() const { return top_ + cy_ - 1; }
  Frontend& frontend() { return fe_; }

 private:
  void scroll_window();
  void line_feed();

  Frontend& fe_;
  Cell cells_[kRows][kCols];
  int left_ = 1, top_ = 1, right_ = kCols, bottom_ = kRows;
  int cx_ = 1, cy_ = 1;
  uint8_t attr_ = kStartupAttr;
  int pushed_ = -1;        // ungetch
  int pending_scan_ = -1;  // second code of a function key
};
