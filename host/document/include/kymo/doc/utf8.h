// One well-formed UTF-8 sequence, as the readers and the terminal output both judge text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kymo::doc {

// The length (1 to 4) of the well-formed UTF-8 sequence that begins at s[i], and its code
// point in *code; 0 when s[i] begins none: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short.
inline size_t Utf8Sequence(std::string_view s, size_t i, uint32_t* code) {
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  uint32_t v = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) return 0;
    v = v << 6 | (b & 0x3Fu);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[len] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return 0;
  *code = v;
  return len;
}

}  // namespace kymo::doc
