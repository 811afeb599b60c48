#include "platform/terminal.h"

#include "platform/clock.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

void append_restore(const char* s, size_t n) {
  if (g_restore_len + n < sizeof g_restore) {
    std::memcpy(g_restore + g_restore_len, s, n);
    g_restore_len += n;
  }
}

void append_cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  append_restore(s, std::strlen(s));
}

bool has_cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
}

// xterm sends Alt and a key as a character with the eighth bit set unless
// asked for ESC and the key (metaSendsEscape): Alt+a comes as á, which no
// reader can tell from a typed national character. The mode is saved and
// put back as it was, since the operator may have set it on purpose. Only
// xterm's own family is asked; the Linux console and the multiplexers have
// no such mode.
constexpr char kAltEscapeOn[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kAltEscapeBack[] = "\x1b[?1036r";
bool g_alt_escape = false;

bool asks_alt_escape(bool vt, const char* term) {
  return !vt && term != nullptr && std::strncmp(term, "xterm", 5) == 0;
}

void write_out(const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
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

// Ctrl+C and Ctrl+\ arrive as keys (the terminal sends no SIGINT or
// SIGQUIT for them), Ctrl+S, Ctrl+Q and Ctrl+V too (no output freeze, no
// quoting); Ctrl+Z still suspends. Curses takes this as the program's mode,
// so that it comes back after a suspend.
void keys_not_signals() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_cc[VINTR] = _POSIX_VDISABLE;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_iflag &= ~(IXON | IXOFF);
  t.c_lflag &= ~IEXTEN;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  def_prog_mode();
}

// The input is gone for good: hung up, or closed on the other side.
bool input_gone() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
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

// The curses key codes the keypad sequences are registered under: the base
// plus the program's key (the base itself for a key that types nothing).
constexpr int kKeypadCodeBase = 0x1000;

bool is_keypad_code(uint32_t code) {
  return code >= kKeypadCodeBase && code < kKeypadCodeBase + 0x100;
}

// The keys terminfo may already have named these sequences after: the
// keypad's own, and the extended names beyond KEY_MAX (xterm's kpADD, kb3,
// ...); they are taken over. Any other name (F2 for SS3 Q, ...) is left.
bool keypad_like(int code) {
  return code == KEY_ENTER || code == KEY_A1 || code == KEY_A3 || code == KEY_B2 ||
         code == KEY_C1 || code == KEY_C3 || code > KEY_MAX;
}

void register_keypad(bool linux_console) {
  for (const KeypadSequence& k : keypad_sequences(linux_console)) {
    const int have = key_defined(k.bytes.c_str());
    if (have < 0 || (have > 0 && !keypad_like(have))) continue;
    define_key(k.bytes.c_str(), kKeypadCodeBase + (k.key < 0 ? 0 : k.key));
  }
}

// The final bytes of the SS3 sequences and their keys.
struct Final {
  char final_byte;
  int key;
};
constexpr Final kSs3Finals[] = {
    {'M', kEnter}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'},    {'w', '7'}, {'x', '8'}, {'y', '9'}, {'E', -1},
};
// The Linux console's application keypad where it differs.
constexpr Final kLinuxSs3Finals[] = {{'l', '+'}, {'Q', '/'}, {'R', '*'}, {'S', '-'}};
// The CSI u numbers of the keypad (kitty's; foot, WezTerm and tmux with
// extended keys send them too): 0..9, then . / * - + Enter =.
constexpr int kCsiUFirst = 57399;
constexpr int kCsiUKeys[] = {'0', '1', '2', '3', '4', '5', '6',    '7', '8',
                             '9', '.', '/', '*', '-', '+', kEnter, '='};
constexpr int kCsiUCount = sizeof kCsiUKeys / sizeof kCsiUKeys[0];
// Modifier parameters 2..8: Shift, Alt, Ctrl and their combinations.
constexpr int kLastModifier = 8;

int ss3_key(char f, bool linux_console) {
  if (linux_console) {
    for (const Final& x : kLinuxSs3Finals) {
      if (x.final_byte == f) return x.key;
    }
  }
  for (const Final& x : kSs3Finals) {
    if (x.final_byte == f) return x.key;
  }
  return 0;
}

// Digits and ';' (and ':' of the CSI u forms) only.
bool plain_params(std::string_view p) {
  for (char c : p) {
    if ((c < '0' || c > '9') && c != ';' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::vector<KeypadSequence> keypad_sequences(bool linux_console) {
  std::vector<KeypadSequence> out;
  auto ss3 = [&](char f) {
    const int key = ss3_key(f, linux_console);
    out.push_back({std::string("\x1bO") + f, key});
    for (int m = 2; m <= kLastModifier; ++m) {
      out.push_back({"\x1bO" + std::to_string(m) + f, key});
      out.push_back({"\x1bO1;" + std::to_string(m) + f, key});
    }
  };
  for (const Final& x : kSs3Finals) ss3(x.final_byte);
  if (linux_console) {
    for (const Final& x : kLinuxSs3Finals) {
      if (x.final_byte != 'l') ss3(x.final_byte);
    }
  }
  for (int i = 0; i < kCsiUCount; ++i) {
    const std::string n = "\x1b[" + std::to_string(kCsiUFirst + i);
    out.push_back({n + "u", kCsiUKeys[i]});
    for (int m = 2; m <= kLastModifier; ++m)
      out.push_back({n + ";" + std::to_string(m) + "u", kCsiUKeys[i]});
  }
  for (char f : {'E', 'G'}) {
    out.push_back({std::string("\x1b[") + f, -1});
    for (int m = 2; m <= kLastModifier; ++m) out.push_back({"\x1b[1;" + std::to_string(m) + f, -1});
  }
  return out;
}

int keypad_sequence_key(std::string_view b, bool linux_console) {
  if (b.size() < 3 || b[0] != 0x1B) return 0;
  const char f = b.back();
  const std::string_view params = b.substr(2, b.size() - 3);
  if (!plain_params(params)) return 0;
  if (b[1] == 'O') return ss3_key(f, linux_console);
  if (b[1] != '[') return 0;
  if (f == 'E' || f == 'G') return -1;
  if (f != 'u') return 0;
  int code = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    code = code * 10 + (c - '0');
    if (code > kCsiUFirst + kCsiUCount) return 0;
  }
  if (code < kCsiUFirst || code >= kCsiUFirst + kCsiUCount) return 0;
  return kCsiUKeys[code - kCsiUFirst];
}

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
  keys_not_signals();
  const char* term = std::getenv("TERM");
  register_keypad(vt_ || (term != nullptr && std::strncmp(term, "linux", 5) == 0));
  if (has_colors()) {
    start_color();
    colors16_ = COLORS >= 16;
  }
  g_restore_len = 0;
  append_cap("sgr0");
  append_cap("cnorm");
  append_cap("rmkx");
  append_cap("rmcup");
  g_alt_escape = asks_alt_escape(vt_, term);
  if (g_alt_escape) {
    write_out(kAltEscapeOn, sizeof kAltEscapeOn - 1);
    append_restore(kAltEscapeBack, sizeof kAltEscapeBack - 1);
  }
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
  if (g_alt_escape) write_out(kAltEscapeBack, sizeof kAltEscapeBack - 1);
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

bool Terminal::fits() {
  // Asked of the terminal itself: curses learns of a resize only when it
  // reads, and a capture source may be reading instead.
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resize_term(ws.ws_row, ws.ws_col);
    need_full_ = true;
  }
  return LINES >= Console::kRows && COLS >= Console::kCols;
}

void Terminal::show_too_small() {
  if (too_small_ && request_rows_ == LINES && request_cols_ == COLS) return;
  too_small_ = true;
  request_rows_ = LINES;
  request_cols_ = COLS;
  bkgdset(' ' | A_NORMAL);
  attrset(A_NORMAL);
  erase();
  char line[96];
  std::snprintf(line, sizeof line, "Please enlarge the terminal to at least %dx%d (now %dx%d).",
                Console::kCols, Console::kRows, COLS, LINES);
  mvaddstr(0, 0, line);
  addstr("\nKeys do nothing until then.");
  refresh();
}

void Terminal::hold_while_too_small() {
  while (!fits()) {
    show_too_small();
    check_stop();
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN)) {
      uint8_t buf[64];
      if (read(STDIN_FILENO, buf, sizeof buf) > 0) bell();
    }
  }
}

void Terminal::check_stop() {
  if (const int sig = stop_signal()) throw StopRequest{sig, false};
  if (input_gone()) throw StopRequest{SIGHUP, true};
}

void Terminal::present(const Console& con) {
  if (!active_) return;
  last_ = &con;
  check_stop();
  if (!fits()) {
    show_too_small();
    if (!paused_) return;
    hold_while_too_small();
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
    check_stop();
    // The size may have changed unannounced (a capture source read the
    // resize away): the request, or the screen back.
    const bool fit = fits();
    if (!fit) {
      show_too_small();
    } else if (too_small_) {
      if (last_) present(*last_);
      too_small_ = false;
    }
    timeout(wait ? kPollMs : 0);
    const uint64_t asked = monotonic_ms();
    wint_t ch = 0;
    const int r = get_wch(&ch);
    if (r == ERR) {
      // A timeout, or a read that failed: the end of the input is looked
      // for above; reads that keep failing at once mean it too.
      if (wait && monotonic_ms() - asked < kPollMs / 10) {
        if (++quick_errors_ >= 1000 / (kPollMs / 10)) throw StopRequest{SIGHUP, true};
        sleep_ms(kPollMs / 10);
      } else {
        quick_errors_ = 0;
      }
      if (!wait) return -1;
      continue;
    }
    quick_errors_ = 0;
    if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      need_full_ = true;
      clear();
      // The clear took the request to enlarge too: it is drawn again.
      request_rows_ = request_cols_ = 0;
      if (last_) {
        present(*last_);
      } else if (!fits()) {
        show_too_small();
      }
      if (!wait) return -1;
      continue;
    }
    if (too_small_) {
      bell();  // swallowed: nothing acts while it cannot be seen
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
    if (is_keypad_code(ch)) {
      const int key = static_cast<int>(ch) - kKeypadCodeBase;
      return key > 0 ? key : -1;
    }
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
  paused_ = true;
  if (active_) refresh();
}

void Terminal::resume_input() {
  paused_ = false;
  if (!active_) return;
  flushinp();
  keypad(stdscr, TRUE);
}
