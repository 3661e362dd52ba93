/*
 * Converts between Unicode and bytes one character at a time, without keeping state. DecodeUtf8
 * turns source bytes into a code point, which MacRomanFromUnicode maps to a single byte through
 * the toolbox's own table lookup. DescribeCodePoint goes the other way, re-encoding a code point
 * as UTF-8 so that messages can show it.
 */
#include "macroman.h"

#include "resources/macroman.h"

#include <cstdio>

namespace rezc {

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Read without a bounds check, so pos must be below text.size() on entry.
  uint8_t b0 = byte(pos);
  size_t len;
  char32_t c;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + len > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (size_t i = 1; i < len; ++i) {
    uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by len. It rejects overlong forms: C1 81
  // decodes to 0x41, below the 0x80 that two bytes require.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += len;
  return c;
}

namespace {

std::string EncodeUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

std::optional<uint8_t> MacRomanFromUnicode(char32_t c) {
  const int mac = tbtext::UnicodeToMacRoman(c);
  if (mac < 0) return std::nullopt;
  return static_cast<uint8_t>(mac);
}

std::string DescribeCodePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  std::string s = buf;
  // Control characters and DEL are shown by number only, since printing them could garble the
  // message.
  if (c >= 0x20 && c != 0x7F) s += " '" + EncodeUtf8(c) + "'";
  return s;
}

}  // namespace rezc
