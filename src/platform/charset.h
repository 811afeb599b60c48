// PC character set: screen bytes and the characters they show.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The character each PC byte shows: code page 437 glyphs (control range
// included) except 0xEF, 0xF5, 0xF9 and 0xFC, which the national legends use in
// their code page 850 meaning (´ § ¨ ³).
extern const char32_t kToUnicode[256];

// The byte that shows `c`, or -1. § has two bytes; `section` says which one a
// text means (0xF5 as in the legends, 0x15 as in the control-range glyphs).
int from_unicode(char32_t c, uint8_t section = 0xF5);

// Turns readable UTF-8 source text into PC bytes. Aborts on a character the
// PC set cannot show: pictures are program data, so that is a build fault.
std::string from_utf8(std::string_view utf8, uint8_t section = 0xF5);

// PC bytes to UTF-8, for dumps, terminals and text exports.
std::string to_utf8(std::string_view bytes);
std::string to_utf8(uint8_t byte);

// Decodes one UTF-8 sequence at s[i], advancing i; U+FFFD on a bad sequence.
char32_t decode_utf8(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace pc
