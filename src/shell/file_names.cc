/*
 * Converts file names between the PC bytes of the screen and the UTF-8 of the disk, and shortens
 * them for display. The check for the name field goes both ways, since a conversion that loses a
 * character cannot be undone.
 */
#include "shell/file_names.h"

#include "platform/charset.h"

std::string name_on_disk(std::string_view typed) {
  std::string out;
  for (char ch : typed) {
    // Unsigned, because a negative char would index outside the table.
    const auto b = static_cast<uint8_t>(ch);
    // ASCII as it is: a control byte typed stays that byte.
    if (b < 0x80) {
      out += ch;
    } else {
      pc::append_utf8(out, pc::kToUnicode[b]);
    }
  }
  return out;
}

std::string name_in_code_page(std::string_view path) {
  std::string out;
  // decode_utf8 moves i forward itself.
  for (size_t i = 0; i < path.size();) {
    const char32_t c = pc::decode_utf8(path, i);
    const int b = c < 0x80 ? static_cast<int>(c) : pc::from_unicode(c);
    // A glyph that maps to a control byte also becomes '?', since name_on_disk would not turn that
    // byte back into the glyph.
    out += b < 0x80 && c >= 0x80 ? '?' : static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

std::string shown_name(std::string_view path) {
  const std::string name = name_in_code_page(path);
  if (name.size() <= kShownNameMax) return name;
  return "..." + name.substr(name.size() - (kShownNameMax - 3));
}

bool name_fits_field(std::string_view path) {
  const std::string name = name_in_code_page(path);
  return name.size() <= kShownNameMax && name_on_disk(name) == path;
}
