#include "platform/terminal.h"

#include "platform/clock.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/charset.h"
#include "platform/emergency.h"

namespace {

// Bytes that put the terminal back (leave the alternate screen, show the
// cursor, plain attributes), prepared while it is safe so that a signal
// handler only has to write them.
char g_restore[256];
size_t g_restore_len = 0;
struct termios g_saved_tios;
bool g_have_tios = false;
volatile sig_atomic_t g_curses_on = 0;

void append_cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (g_restore_len + n < sizeof g_restore) {
    std::memcpy(g_restore + g_restore_len, s, n);
    g_restore_len += n;
  }
}

bool has_cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
}

void restore_terminal() {
  if (!g_curses_on) return;
  g_curses_on = 0;
  if (g_restore_len) {
    ssize_t r = write(STDOUT_FILENO, g_restore, g_restore_len);
    (void)r;
  }
  if (g_have_tios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tios);
}

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int map_function_key(int k) {
  switch (k) {
    case KEY_HOME:
      return scan::Home;
    case KEY_UP:
      return scan::Up;
    case KEY_PPAGE:
      return scan::PgUp;
    case KEY_LEFT:
      return scan::Left;
    case KEY_RIGHT:
      return scan::Right;
    case KEY_END:
      return scan::End;
    case KEY_DOWN:
      return scan::Down;
    case KEY_NPAGE:
      return scan::PgDn;
    case KEY_IC:
      return scan::Ins;
    case KEY_DC:
      return scan::Del;
    default:
      break;
  }
  for (int i = 1; i <= 10; ++i) {
    if (k == KEY_F(i)) return scan::F1 + i - 1;
  }
  if (k == KEY_F(11)) return scan::F11;
  if (k == KEY_F(12)) return scan::F12;
  return -1;
}

}  // namespace

Terminal::Terminal() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  int kbtype = 0;
  vt_ = ioctl(STDIN_FILENO, KDGKBTYPE, &kbtype) == 0;
  if (tcgetattr(STDIN_FILENO, &g_saved_tios) == 0) g_have_tios = true;
  set_escdelay(25);
  initscr();
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    colors16_ = COLORS >= 16;
  }
  g_restore_len = 0;
  append_cap("sgr0");
  append_cap("cnorm");
  append_cap("rmkx");
  append_cap("rmcup");
  g_curses_on = 1;
  active_ = true;
  // Our handlers replace curses' own for the terminating signals; curses keeps
  // SIGTSTP (suspend and repaint on resume) and SIGWINCH (resize).
  add_emergency_restore(restore_terminal);
  install_emergency_handlers();
  for (auto& row : shown_) {
    for (auto& c : row) c = Cell{0, 0};
  }
}

Terminal::~Terminal() {
  shutdown();
}

void Terminal::shutdown() {
  if (!active_) return;
  active_ = false;
  // The exit clears the screen in the terminal's own colours. Where the
  // terminal has no alternate screen to leave (the Linux console), that
  // clear is what the operator sees, with the cursor at the top as after a
  // clear; elsewhere leaving the alternate screen brings the shell's back.
  attrset(A_NORMAL);
  bkgdset(' ' | A_NORMAL);
  clear();
  refresh();
  endwin();
  if (!has_cap("rmcup")) {
    char* home = tigetstr(const_cast<char*>("home"));
    if (home != nullptr && home != reinterpret_cast<char*>(-1)) {
      putp(home);
      std::fflush(stdout);
    }
  }
  g_curses_on = 0;
  remove_emergency_restore(restore_terminal);
}

short Terminal::pair_for(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (!has_colors()) return 0;
  if (colors16_ && COLOR_PAIRS > 128) {
    short pair = static_cast<short>(1 + bg * 16 + fg);
    short f = kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0);
    init_pair(pair, f, kPcToCurses[bg]);
    return pair;
  }
  short pair = static_cast<short>(1 + bg * 8 + (fg & 7));
  if (pair >= COLOR_PAIRS) return 0;
  init_pair(pair, kPcToCurses[fg & 7], kPcToCurses[bg]);
  return pair;
}

void Terminal::draw_all(const Console& con) {
  for (int y = 1; y <= Console::kRows; ++y) {
    for (int x = 1; x <= Console::kCols; ++x) {
      const Cell& c = con.cell(x, y);
      Cell& s = shown_[y - 1][x - 1];
      if (!need_full_ && s.ch == c.ch && s.attr == c.attr) continue;
      s = c;
      wchar_t wc[2] = {static_cast<wchar_t>(pc::kToUnicode[c.ch]), 0};
      attr_t a = A_NORMAL;
      if ((c.attr & 0x08) && !colors16_) a |= A_BOLD;
      if (c.attr & 0x80) a |= A_BLINK;
      short pair = pair_for(c.attr);
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(y - 1, x - 1, &cc);
    }
  }
  need_full_ = false;
}

void Terminal::present(const Console& con) {
  if (!active_) return;
  last_ = &con;
  if (LINES < Console::kRows || COLS < Console::kCols) {
    if (!too_small_) {
      too_small_ = true;
      bkgdset(' ' | A_NORMAL);
      erase();
      mvaddstr(0, 0, "Please enlarge the terminal to at least 80x25.");
      refresh();
    }
    return;
  }
  if (too_small_) {
    too_small_ = false;
    need_full_ = true;
    clear();
  }
  draw_all(con);
  curs_set(1);
  move(con.screen_y() - 1, con.screen_x() - 1);
  refresh();
}

int Terminal::read_key(bool wait) {
  if (!active_) return wait ? kEsc : -1;
  for (;;) {
    timeout(wait ? -1 : 0);
    wint_t ch = 0;
    int r = get_wch(&ch);
    if (r == ERR) {
      if (!wait) return -1;
      continue;
    }
    if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      need_full_ = true;
      clear();
      if (last_) present(*last_);
      if (!wait) return -1;
      continue;
    }
    const int key = decode_terminal_key(r == KEY_CODE_YES, static_cast<uint32_t>(ch));
    if (key >= 0) return key;
    if (!wait) return -1;
  }
}

int decode_terminal_key(bool function_key, uint32_t ch) {
  if (function_key) {
    if (ch == KEY_BACKSPACE) return kBackspace;
    if (ch == KEY_ENTER) return kEnter;
    const int sc = map_function_key(static_cast<int>(ch));
    return sc >= 0 ? kExtendedKey | sc : -1;
  }
  // Terminals send Backspace as DEL or as Ctrl+H.
  if (ch == 0x7F || ch == 0x08) return kBackspace;
  if (ch == '\n' || ch == '\r') return kEnter;
  if (ch < 0x80) return static_cast<int>(ch);
  const int b = pc::from_unicode(static_cast<char32_t>(ch));
  return b > 0 ? b : -1;
}

void Terminal::tone(int hz, int ms) {
  if (vt_ && hz > 0) {
    unsigned long arg = (static_cast<unsigned long>(ms) << 16) | (1193182UL / hz);
    if (ioctl(STDIN_FILENO, KDMKTONE, arg) == 0) return;
  }
  bell();
}

void Terminal::bell() {
  if (active_) beep();
}

uint64_t Terminal::now_ms() {
  return monotonic_ms();
}

void Terminal::sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Terminal::pause_input() {
  if (active_) refresh();
}

void Terminal::resume_input() {
  if (!active_) return;
  flushinp();
  keypad(stdscr, TRUE);
}
