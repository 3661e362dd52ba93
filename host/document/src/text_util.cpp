/*
 * Turns numbers and header bytes into text; HeaderText first settles one encoding for the whole
 * input, then rewrites it byte by byte.
 */
#include "text_util.h"

#include "kymo/doc/utf8.h"

#include <cstdio>

namespace kymo::doc::detail {

std::string FormatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string HeaderText(std::string_view bytes) {
  bool utf8 = true;
  for (size_t i = 0; i < bytes.size() && utf8;) {
    uint32_t code = 0;
    const size_t len = Utf8Sequence(bytes, i, &code);
    utf8 = len > 0;
    i += len;
  }
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool c1 = utf8 ? c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0
                         : c >= 0x80 && c < 0xA0;
    if (c < 0x20 || c == 0x7F || c1) {
      out += '?';
      // In UTF-8 a C1 control takes two bytes (C2 85), so the second is skipped and one '?'
      // replaces both.
      if (utf8 && c1) ++i;
    } else if (c < 0x80 || utf8) {
      out += bytes[i];
    } else {
      // Latin-1 0xB5 becomes C2 B5.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return std::string(detail::TrimBlanks(out));
}

}  // namespace kymo::doc::detail
