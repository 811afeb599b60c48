/*
 * Converts between PC bytes, Unicode characters and UTF-8, with kToUnicode as the single source
 * for both directions. Towards bytes, from_utf8 takes one character at a time from decode_utf8 and
 * hands it to from_unicode, which searches a sorted copy of the table built on first use. Towards
 * text, to_utf8 indexes the table by byte and append_utf8 encodes the result. The round trip can
 * change bytes: 0x00 shows a space and comes back as 0x20, and both § bytes come back as the one
 * `section` names.
 */
#include "platform/charset.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace pc {

// clang-format off
const char32_t kToUnicode[256] = {
  U' ',  U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
  U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
  U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
  U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
  U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
  U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
  U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
  U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
  U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
  U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
  U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
  U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
  U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
  U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
  U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'´',
  U'≡', U'±', U'≥', U'≤', U'⌠', U'§', U'÷', U'≈', U'°', U'¨', U'·', U'√', U'³', U'²', U'■', U'\u00A0',
};
// clang-format on

namespace {

struct ByteOf {
  char32_t c;
  uint8_t byte;
};

// kToUnicode by character, the lower byte first where two show the same:
// the pictures turned into bytes at start-up look every character up here.
const std::array<ByteOf, 256>& bytes_by_character() {
  static const std::array<ByteOf, 256> table = [] {
    std::array<ByteOf, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {kToUnicode[b], static_cast<uint8_t>(b)};
    std::stable_sort(t.begin(), t.end(),
                     [](const ByteOf& x, const ByteOf& y) { return x.c < y.c; });
    return t;
  }();
  return table;
}

}  // namespace

int from_unicode(char32_t c, uint8_t section) {
  if (c == U'§') return section;
  // Bytes 0x00 and 0x20 both show a space, and the search below would find 0x00 first.
  if (c == U' ') return 0x20;
  // 0x7F is left out because that byte shows ⌂; control codes such as a line feed go on to the
  // search and give -1.
  if (c > U' ' && c < 0x7F) return static_cast<int>(c);  // ASCII shows itself
  const auto& table = bytes_by_character();
  const auto it = std::lower_bound(table.begin(), table.end(), c,
                                   [](const ByteOf& e, char32_t want) { return e.c < want; });
  return it != table.end() && it->c == c ? it->byte : -1;
}

// Needs i < s.size(), as the first byte is read unchecked. A sequence cut short leaves i at the
// byte that broke it, so the next call starts there.
char32_t decode_utf8(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return U'\uFFFD';
  // Keeps the lead byte's payload: five, four or three bits for one, two or three continuation
  // bytes. E2 99 A5 gives 0x2, then 0x99, then 0x2665 (♥).
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // § (U+00A7) becomes C2 A7: 0xA7 >> 6 is 2, and the low six bits are 0x27.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string from_utf8(std::string_view utf8, uint8_t section) {
  std::string out;
  // Enough for the whole result: a character takes at least one UTF-8 byte and gives one PC byte.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = decode_utf8(utf8, i);
    int b = from_unicode(c, section);
    if (b < 0) {
      std::fprintf(stderr, "no PC character for U+%04X\n", static_cast<unsigned>(c));
      std::abort();
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string to_utf8(uint8_t byte) {
  std::string out;
  append_utf8(out, kToUnicode[byte]);
  return out;
}

std::string to_utf8(std::string_view bytes) {
  std::string out;
  // char may be signed; without the cast, bytes from 0x80 up could index before the table.
  for (char ch : bytes) append_utf8(out, kToUnicode[static_cast<unsigned char>(ch)]);
  return out;
}

}  // namespace pc
