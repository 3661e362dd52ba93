// Mac OS Roman <-> Unicode. Strings inside the system are Mac OS Roman, as the
// classic toolbox has them; text crosses to UTF-8 only at the edges (files,
// terminals, fonts).

#include <toolbox/TextUtils.h>

#include "resources/macroman.h"

#include <array>

namespace {

// Unicode of the bytes 0x80..0xFF (the Mac OS 8.5 and later table, with the euro at 0xDB).
constexpr uint16_t kHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Code points that have no byte of their own but a clear one to stand for them.
struct Alias {
  uint32_t unicode;
  unsigned char mac;
};
constexpr Alias kAliases[] = {
    {0x2126, 0xBD},  // ohm sign: omega
    {0x0394, 0xC6},  // Greek capital delta: increment
    {0x03BC, 0xB5},  // Greek mu: micro sign
    {0x00A4, 0xDB},  // currency sign: the byte's meaning before the euro
};

uint32_t UnicodeUpper(uint32_t u) {
  if (u >= 'a' && u <= 'z') return u - 0x20;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 0x20;
  if (u == 0xFF) return 0x178;
  if (u == 0x153) return 0x152;
  return u;
}

const std::array<unsigned char, 256>& UpperTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const int up = tbtext::UnicodeToMacRoman(UnicodeUpper(MacRomanToUnicode(static_cast<unsigned char>(c))));
      t[c] = static_cast<unsigned char>(up >= 0 ? up : c);
    }
    return t;
  }();
  return table;
}

size_t Utf8Length(uint32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; }

void PutUtf8(uint32_t u, char* out) {
  const size_t n = Utf8Length(u);
  if (n == 1) {
    out[0] = char(u);
  } else if (n == 2) {
    out[0] = char(0xC0 | (u >> 6));
    out[1] = char(0x80 | (u & 0x3F));
  } else if (n == 3) {
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
  } else {
    out[0] = char(0xF0 | (u >> 18));
    out[1] = char(0x80 | ((u >> 12) & 0x3F));
    out[2] = char(0x80 | ((u >> 6) & 0x3F));
    out[3] = char(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s; returns its length, or 0 for a malformed one
// (overlong, surrogate, beyond U+10FFFF, truncated).
size_t DecodeUtf8(const unsigned char* s, uint32_t& u) {
  const unsigned char c = s[0];
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    u = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, u = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, u = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, u = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating NUL
    u = (u << 6) | (s[i] & 0x3F);
  }
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

uint32_t MacRomanToUnicode(unsigned char c) { return c < 0x80 ? c : kHigh[c - 0x80]; }

size_t MacRomanToUTF8(const unsigned char* src, size_t len, char* dst, size_t dstSize) {
  size_t out = 0;
  for (size_t i = 0; src && i < len; ++i) {
    const uint32_t u = MacRomanToUnicode(src[i]);
    const size_t n = Utf8Length(u);
    if (dst) {
      if (out + n + 1 > dstSize) break;  // never split a character; keep room for the NUL
      PutUtf8(u, dst + out);
    }
    out += n;
  }
  if (dst && dstSize > 0) dst[out] = '\0';
  return out;
}

size_t UTF8ToMacRoman(const char* src, unsigned char* dst, size_t dstSize) {
  size_t out = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  while (s && *s && out < dstSize) {
    uint32_t u = 0;
    size_t n = DecodeUtf8(s, u);
    int mac;
    if (n == 0) {
      n = 1;
      mac = '?';
    } else {
      mac = tbtext::UnicodeToMacRoman(u);
      if (mac < 0) mac = '?';
    }
    if (dst) dst[out] = static_cast<unsigned char>(mac);
    ++out;
    s += n;
  }
  return out;
}

namespace tbtext {

int UnicodeToMacRoman(uint32_t u) {
  if (u < 0x80) return int(u);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  for (const Alias& a : kAliases)
    if (a.unicode == u) return a.mac;
  return -1;
}

unsigned char MacRomanToUpper(unsigned char c) { return UpperTable()[c]; }

bool MacRomanEqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (MacRomanToUpper(static_cast<unsigned char>(a[i])) != MacRomanToUpper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace tbtext
