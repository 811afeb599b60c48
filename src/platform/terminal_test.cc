#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

TEST(TerminalKeys, WhatCursesReadsBecomesTheProgramsKey) {
  struct Case {
    const char* name;
    bool function_key;
    uint32_t ch;
    int key;
  };
  const Case cases[] = {
      {"Backspace as DEL", false, 0x7F, kBackspace},
      {"Backspace as Ctrl+H", false, 0x08, kBackspace},
      {"Backspace from terminfo", true, KEY_BACKSPACE, kBackspace},
      {"Enter as CR", false, '\r', kEnter},
      {"Enter as LF", false, '\n', kEnter},
      {"keypad Enter", true, KEY_ENTER, kEnter},
      {"Esc", false, 0x1B, kEsc},
      {"a", false, 'a', 'a'},
      {"a character of the PC set", false, U'ä', 0x84},
      {"a character the PC set lacks", false, U'€', -1},
      {"F1", true, static_cast<uint32_t>(KEY_F(1)), kExtendedKey | scan::F1},
      {"F12", true, static_cast<uint32_t>(KEY_F(12)), kExtendedKey | scan::F12},
      {"Page Down", true, KEY_NPAGE, kExtendedKey | scan::PgDn},
      {"a key the program has none for", true, KEY_MOUSE, -1},
      // The terminal sends no signal for these: they reach the dialogs.
      {"Ctrl+C", false, 0x03, 0x03},
      {"Ctrl+\\", false, 0x1C, 0x1C},
      {"Ctrl+S", false, 0x13, 0x13},
      {"a corner key terminfo names", true, KEY_A1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_terminal_key(c.function_key, c.ch), c.key) << c.name;
  }
}

// What each terminal sends for keypad keys with its keypad in application
// mode (the program's keypad(TRUE) puts it there), and the key it must be.
TEST(TerminalKeys, KeypadSequencesOfEachTerminalAreTheirKeys) {
  struct Case {
    const char* terminal;
    const char* bytes;
    bool linux_console;
    int key;
  };
  const Case cases[] = {
      // tmux and screen: their terminfo entries have no keypad Enter and no
      // keypad digits at all.
      {"tmux", "\x1bOM", false, kEnter},
      {"tmux", "\x1bOp", false, '0'},
      {"tmux", "\x1bOy", false, '9'},
      {"tmux", "\x1bOn", false, '.'},
      {"tmux", "\x1bOk", false, '+'},
      {"tmux", "\x1bOm", false, '-'},
      {"tmux", "\x1bOj", false, '*'},
      {"tmux", "\x1bOo", false, '/'},
      {"screen", "\x1bOM", false, kEnter},
      {"screen", "\x1bOt", false, '4'},
      {"screen", "\x1bOl", false, ','},
      // xterm: the corner keys of its terminfo, = and the modifier forms.
      {"xterm", "\x1bOw", false, '7'},
      {"xterm", "\x1bOu", false, '5'},
      {"xterm", "\x1bOX", false, '='},
      {"xterm Shift", "\x1bO2M", false, kEnter},
      {"xterm Ctrl", "\x1bO5r", false, '2'},
      {"xterm Ctrl, CSI style", "\x1bO1;5M", false, kEnter},
      {"xterm keypad 5 without Num Lock", "\x1b[E", false, -1},
      {"xterm keypad 5 without Num Lock, cursor mode", "\x1bOE", false, -1},
      // VTE (GNOME Terminal, Tilix) sends the same SS3 forms; with the kitty
      // protocol on (kitty, foot, WezTerm, tmux extended keys) the CSI u ones.
      {"VTE", "\x1bOq", false, '1'},
      {"VTE", "\x1bOM", false, kEnter},
      {"CSI u", "\x1b[57399u", false, '0'},
      {"CSI u", "\x1b[57408u", false, '9'},
      {"CSI u", "\x1b[57414u", false, kEnter},
      {"CSI u with Shift", "\x1b[57414;2u", false, kEnter},
      {"CSI u with an event type", "\x1b[57409;1:1u", false, '.'},
      {"CSI u =", "\x1b[57415u", false, '='},
      // The Linux console: its own operator keys, the rest as everywhere.
      {"Linux console", "\x1bOM", true, kEnter},
      {"Linux console", "\x1bOs", true, '3'},
      {"Linux console", "\x1bOl", true, '+'},
      {"Linux console", "\x1bOQ", true, '/'},
      {"Linux console", "\x1bOR", true, '*'},
      {"Linux console", "\x1bOS", true, '-'},
      {"Linux console keypad 5 without Num Lock", "\x1b[G", true, -1},
      // Not keypad keys: left to terminfo (F1..F4, arrows) or refused.
      {"F2 elsewhere", "\x1bOQ", false, 0},
      {"Up", "\x1b[A", false, 0},
      {"a CSI u letter", "\x1b[97u", false, 0},
      {"CSI u past the keypad", "\x1b[57416u", false, 0},
      {"a mouse report", "\x1b[<0;1;1M", false, 0},
      {"too short", "\x1bO", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keypad_sequence_key(c.bytes, c.linux_console), c.key)
        << c.terminal << " " << c.bytes + 1;
  }
}

// Every sequence handed to curses stands for the key the decoder gives it,
// and the Linux console's meanings are registered only for it.
TEST(TerminalKeys, RegisteredKeypadSequencesAgreeWithTheDecoder) {
  for (bool linux_console : {false, true}) {
    const std::vector<KeypadSequence> all = keypad_sequences(linux_console);
    EXPECT_GT(all.size(), 100u);
    bool has_f2 = false;
    for (const KeypadSequence& k : all) {
      EXPECT_EQ(keypad_sequence_key(k.bytes, linux_console), k.key) << k.bytes.substr(1);
      EXPECT_NE(k.key, 0) << k.bytes.substr(1);
      if (k.bytes == "\x1bOQ") has_f2 = true;
    }
    EXPECT_EQ(has_f2, linux_console);
  }
}

// The program on a terminal of type `term`, run as its own process: what it
// wrote there between start and its end by `end` (shutdown, or a fatal
// signal). Bounded: a child that does not end within 10 s is killed.
std::string terminal_bytes(const char* term, void (*end)(Terminal&)) {
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    setenv("TERM", term, 1);
    Terminal t;
    end(t);
    _exit(0);
  }
  std::string bytes;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the child has ended
    bytes.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return bytes;
}

TEST(TerminalModes, XtermIsAskedForEscAndAltAndGetsItsOwnSettingBack) {
  constexpr std::string_view kSaveAndSet = "\x1b[?1036s\x1b[?1036h";
  constexpr std::string_view kRestore = "\x1b[?1036r";
  struct Case {
    const char* term;
    void (*end)(Terminal&);
    bool asked;
  };
  const Case cases[] = {
      {"xterm", [](Terminal& t) { t.shutdown(); }, true},
      {"xterm-256color", [](Terminal&) { raise(SIGTERM); }, true},
      // Other terminals are left as they are.
      {"linux", [](Terminal& t) { t.shutdown(); }, false},
      {"screen", [](Terminal& t) { t.shutdown(); }, false},
  };
  for (const Case& c : cases) {
    const std::string bytes = terminal_bytes(c.term, c.end);
    SCOPED_TRACE(c.term);
    const size_t set = bytes.find(kSaveAndSet);
    const size_t back = bytes.rfind(kRestore);
    if (!c.asked) {
      EXPECT_EQ(bytes.find("1036"), std::string::npos);
      continue;
    }
    ASSERT_NE(set, std::string::npos);
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(set, back);
    // Never reset outright: that would undo the operator's own setting.
    EXPECT_EQ(bytes.find("\x1b[?1036l"), std::string::npos);
  }
}

}  // namespace
