#include "ui/dialog.h"

void warn_beep(Console& con) {
  con.tone(515, 180);
  con.delay(180);
}

int read_key(Console& con) {
  int c = con.getch();
  if (c == 0) return kExtendedKey | con.getch();
  return c;
}

void wait_key(Console& con) {
  read_key(con);
}

int read_choice(Console& con, std::string_view choices) {
  for (;;) {
    int c = read_key(con);
    if (c < kExtendedKey && choices.find(static_cast<char>(c)) != std::string_view::npos) return c;
    warn_beep(con);
  }
}

void full_window(Console& con) {
  con.window(1, 1, Console::kCols, Console::kRows);
}

void message_line(Console& con, int row, std::string_view text, uint8_t a) {
  full_window(con);
  con.textattr(a);
  con.gotoxy(1, row);
  con.clreol();
  con.cputs(text);
}

std::string fit_message(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kCut = "...";
  // The path: a word that starts with '/', up to a blank or a ':' that ends
  // it (by-path names hold colons of their own).
  size_t start = 0;
  while ((start = text.find('/', start)) != std::string_view::npos && start > 0 &&
         text[start - 1] != ' ') {
    ++start;
  }
  if (start != std::string_view::npos) {
    size_t end = start;
    while (end < text.size() && text[end] != ' ' &&
           !(text[end] == ':' && (end + 1 == text.size() || text[end + 1] == ' '))) {
      ++end;
    }
    const size_t path = end - start;
    const size_t over = text.size() - width;
    if (path > kCut.size()) {
      // The path keeps its end, the device's or file's own name.
      const size_t keep = path > over + kCut.size() ? path - over - kCut.size() : 0;
      std::string out(text.substr(0, start));
      out += kCut;
      out += text.substr(end - keep);
      if (out.size() > width) out.resize(width);
      return out;
    }
  }
  return std::string(text.substr(0, width));
}
