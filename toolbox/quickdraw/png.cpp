// PNG export and import of ports. Export writes the file itself: the pictures are mostly
// flat colour, so a port of at most 256 colours is an indexed image packed to 1, 2, 4 or
// 8 bits a pixel (a third to a 24th of the bytes of RGB), its rows differenced from the
// row above and deflated as runs by the encoder below; other ports are RGB, deflated by
// zlib. Both are lossless. Import uses libpng's simplified API, which expands every colour
// type to RGB.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quickdraw/qd_internal.h"

namespace {

thread_local std::string gPNGError;

OSErr Fail(OSErr err, const std::string& message) {
  gPNGError = message;
  return err;
}

// The largest image TBReadPNG takes: a side of 8192 and 32 M pixels, some 128 MB as
// a port plus 96 MB while it is decoded. Beyond that a hostile or mistaken file
// header would have us claim most of a 32-bit address space.
constexpr uint32_t kMaxPNGSide = 8192;
constexpr uint64_t kMaxPNGPixels = uint64_t(32) << 20;

constexpr uint32_t kRGB = 0x00FFFFFFu;  // a port pixel's colour bits

// The first index from `i` on (at most n) whose colour is not `colour`.
[[gnu::always_inline]] inline size_t RunEnd(const uint32_t* px, size_t i, size_t n, uint32_t colour) {
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(int(kRGB)), want = _mm_set1_epi32(int(colour));
  auto same = [&](size_t at) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at)), mask);
    return _mm_cmpeq_epi32(v, want);
  };
  auto firstOther = [](__m128i eq) { return size_t(__builtin_ctz(~unsigned(_mm_movemask_epi8(eq))) >> 2); };
  for (; i + 8 <= n; i += 8) {
    const __m128i a = same(i), b = same(i + 4);
    if (_mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF) continue;
    return _mm_movemask_epi8(a) != 0xFFFF ? i + firstOther(a) : i + 4 + firstOther(b);
  }
  if (i + 4 <= n) {
    const __m128i a = same(i);
    if (_mm_movemask_epi8(a) != 0xFFFF) return i + firstOther(a);
    i += 4;
  }
#endif
  while (i < n && (px[i] & kRGB) == colour) ++i;
  return i;
}

// The colours of a port, in the order first met, with a small open-addressed table
// from colour to index.
class Palette {
 public:
  Palette() { std::memset(slots_, 0xFF, sizeof slots_); }

  // The colour's index, adding it when new; -1 when a 257th colour is met.
  int Add(uint32_t colour) {
    uint32_t s = Hash(colour);
    for (;; s = (s + 1) & (kSlots - 1)) {
      if (slots_[s] == kEmpty) break;
      if (colours_[slots_[s]] == colour) return slots_[s];
    }
    if (count_ == 256) return -1;
    colours_[count_] = colour;
    slots_[s] = uint16_t(count_);
    return count_++;
  }

  // The index of a colour Add has seen.
  int Find(uint32_t colour) const {
    uint32_t s = Hash(colour);
    while (slots_[s] != kEmpty && colours_[slots_[s]] != colour) s = (s + 1) & (kSlots - 1);
    return slots_[s] == kEmpty ? 0 : slots_[s];
  }

  int Count() const { return count_; }
  uint32_t Colour(int i) const { return colours_[i]; }

 private:
  static constexpr uint32_t kSlots = 1024;  // at most a quarter full
  static constexpr uint16_t kEmpty = 0xFFFF;
  static uint32_t Hash(uint32_t c) { return (c * 2654435761u) >> 22; }

  uint32_t colours_[256] = {};
  uint16_t slots_[kSlots];
  int count_ = 0;
};

// Whether the port has at most 256 colours (then all in `palette`).
bool CollectColours(const GrafPort* p, Palette& palette) {
  const size_t n = size_t(p->width) * size_t(p->height);
  const uint32_t* px = p->pixels.data();
  for (size_t i = 0; i < n;) {
    const uint32_t colour = px[i] & kRGB;
    if (palette.Add(colour) < 0) return false;
    i = RunEnd(px, i + 1, n, colour);
  }
  return true;
}

// Row `y` as palette indices, a byte a pixel.
void IndexRow8(const GrafPort* p, int32_t y, const Palette& palette, uint8_t* out) {
  const size_t w = size_t(p->width);
  const uint32_t* px = p->pixels.data() + size_t(y) * w;
  for (size_t x = 0; x < w;) {
    const uint32_t colour = px[x] & kRGB;
    const size_t end = RunEnd(px, x + 1, w, colour);
    std::memset(out + x, palette.Find(colour), end - x);
    x = end;
  }
}

// Most pictures have at most 16 colours: their rows are packed 4 bits a pixel as the
// colours are collected, in one pass over the port. False past 16 colours.
bool PackNibbles(const GrafPort* p, Palette& palette, uint8_t* out, size_t stride) {
  const size_t w = size_t(p->width);
  // The colour of the pixels just seen and its index, and the colour before it (a line
  // or text on a background alternates between two); false past 16 colours.
  uint32_t colour = ~0u, before = ~0u;
  unsigned index = 0, beforeIndex = 0;
  auto indexOf = [&](uint32_t px) {
    const uint32_t c = px & kRGB;
    if (c == colour) return true;
    if (c == before) {
      std::swap(colour, before);
      std::swap(index, beforeIndex);
      return true;
    }
    const int i = palette.Add(c);
    if (i < 0 || i >= 16) return false;
    before = colour;
    beforeIndex = index;
    colour = c;
    index = unsigned(i);
    return true;
  };
  for (int32_t y = 0; y < p->height; ++y) {
    const uint32_t* px = p->pixels.data() + size_t(y) * w;
    uint8_t* row = out + size_t(y) * stride;
    size_t x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: all of the last colour seen (most, in flat pictures)
    // are four bytes of its index; all of the last two colours (a line on a background)
    // are their indices picked and packed in the vector unit; others go pixel by pixel.
    const __m128i mask = _mm_set1_epi32(int(kRGB)), low16 = _mm_set1_epi32(0xFFFF);
    for (; x + 8 <= w; x += 8) {
      const __m128i want = _mm_set1_epi32(int(colour));
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), mask);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), mask);
      const __m128i isA = _mm_cmpeq_epi32(a, want), isB = _mm_cmpeq_epi32(b, want);
      if (_mm_movemask_epi8(_mm_and_si128(isA, isB)) == 0xFFFF) {
        const uint32_t four = index * 0x11111111u;
        std::memcpy(row + x / 2, &four, 4);
        continue;
      }
      const __m128i other = _mm_set1_epi32(int(before));
      const __m128i wasA = _mm_cmpeq_epi32(a, other), wasB = _mm_cmpeq_epi32(b, other);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_or_si128(isA, wasA), _mm_or_si128(isB, wasB))) == 0xFFFF) {
        const __m128i now = _mm_set1_epi32(int(index)), then = _mm_set1_epi32(int(beforeIndex));
        const __m128i ia = _mm_or_si128(_mm_and_si128(isA, now), _mm_and_si128(wasA, then));
        const __m128i ib = _mm_or_si128(_mm_and_si128(isB, now), _mm_and_si128(wasB, then));
        // Eight indices as 16-bit lanes, each pair (first, second) made first << 4 | second.
        const __m128i pairs = _mm_packs_epi32(ia, ib);
        const __m128i bytes = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, low16), 4), _mm_srli_epi32(pairs, 16));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
        const uint32_t four = uint32_t(_mm_cvtsi128_si32(packed));
        std::memcpy(row + x / 2, &four, 4);
        continue;
      }
      for (size_t k = x; k < x + 8; k += 2) {
        if (!indexOf(px[k])) return false;
        const unsigned high = index;
        if (!indexOf(px[k + 1])) return false;
        row[k / 2] = uint8_t((high << 4) | index);
      }
    }
#endif
    for (; x + 2 <= w; x += 2) {
      if (!indexOf(px[x])) return false;
      const unsigned high = index;
      if (!indexOf(px[x + 1])) return false;
      row[x / 2] = uint8_t((high << 4) | index);
    }
    if (x < w) {
      if (!indexOf(px[x])) return false;
      row[x / 2] = uint8_t(index << 4);
    }
  }
  return true;
}

// A row of 4-bit indices (each below 1 << Depth) packed again Depth bits a pixel.
template <int Depth>
void Repack(const uint8_t* nibbles, size_t w, uint8_t* out) {
  constexpr unsigned kPerByte = 8 / Depth;
  unsigned v = 0, n = 0;
  size_t o = 0;
  for (size_t x = 0; x < w; ++x) {
    v = (v << Depth) | ((nibbles[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
    if (++n == kPerByte) {
      out[o++] = uint8_t(v);
      v = n = 0;
    }
  }
  if (n) out[o] = uint8_t(v << (Depth * int(kPerByte - n)));
}

void RGBRow(const GrafPort* p, int32_t y, uint8_t* out) {
  const uint32_t* px = p->pixels.data() + size_t(y) * size_t(p->width);
  for (int32_t x = 0; x < p->width; ++x) {
    out[3 * x] = uint8_t(px[x] >> 16);
    out[3 * x + 1] = uint8_t(px[x] >> 8);
    out[3 * x + 2] = uint8_t(px[x]);
  }
}

// ---------------------------------------------------------------------------------
// The image data: every row a filter byte and the row's bytes, each row differenced
// from the one above (the PNG "Up" filter: a row like the one above becomes zeros).
// ---------------------------------------------------------------------------------

struct Scanlines {
  std::unique_ptr<uint8_t[]> bytes;
  size_t rowBytes = 0;  // a row's bytes, its filter byte not counted
  size_t rows = 0;
  size_t Stride() const { return rowBytes + 1; }
  size_t Size() const { return Stride() * rows; }
  uint8_t* Row(size_t y) const { return bytes.get() + y * Stride() + 1; }
  void Allocate(size_t rowBytesNow, size_t rowsNow) {
    bytes.reset();
    bytes.reset(new uint8_t[(rowBytesNow + 1) * rowsNow]);  // every byte is written
    rowBytes = rowBytesNow;
    rows = rowsNow;
  }
};

// The port as it is written: indexed (its colours, packed 1, 2, 4 or 8 bits a pixel,
// the rows filtered) or RGB (the rows made as they are written).
struct Image {
  const GrafPort* port = nullptr;
  Palette palette;
  bool indexed = false;
  int depth = 8;
  Scanlines lines;
};

// out[x] = row[x] - above[x] for x < n (out may be row).
void UpRow(const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
  size_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi8(a, b));
  }
#endif
  for (; x < n; ++x) out[x] = uint8_t(row[x] - above[x]);
}

constexpr uint8_t kFilterNone = 0, kFilterUp = 2;

void FilterUp(Scanlines& s) {
  // From the bottom up, so that each row is differenced from the row above as it was.
  for (size_t y = s.rows; y-- > 1;) {
    uint8_t* row = s.Row(y);
    UpRow(row, row - s.Stride(), s.rowBytes, row);
    row[-1] = kFilterUp;
  }
  if (s.rows > 0) s.bytes[0] = kFilterNone;  // the first row has none above it
}

void Prepare(const GrafPort* p, Image& image) {
  image.port = p;
  const size_t w = size_t(p->width), h = size_t(p->height);
  Scanlines& lines = image.lines;
  lines.Allocate((w + 1) / 2, h);
  if (PackNibbles(p, image.palette, lines.Row(0), lines.Stride())) {
    const int n = image.palette.Count();
    image.indexed = true;
    image.depth = n <= 2 ? 1 : n <= 4 ? 2 : 4;
    if (image.depth < 4) {
      Scanlines packed;
      packed.Allocate((w * size_t(image.depth) + 7) / 8, h);
      for (size_t y = 0; y < h; ++y) {
        if (image.depth == 2)
          Repack<2>(lines.Row(y), w, packed.Row(y));
        else
          Repack<1>(lines.Row(y), w, packed.Row(y));
      }
      lines = std::move(packed);
    }
  } else {
    image.palette = Palette();
    image.indexed = CollectColours(p, image.palette);
    image.depth = 8;
    lines.bytes.reset();
    lines.rows = 0;
    if (!image.indexed) return;  // RGB rows are made as they are deflated
    lines.Allocate(w, h);
    for (size_t y = 0; y < h; ++y) IndexRow8(p, int32_t(y), image.palette, lines.Row(y));
  }
  FilterUp(lines);
}

// ---------------------------------------------------------------------------------
// The file: chunks, each its length, type, data and CRC.
// ---------------------------------------------------------------------------------

void Put32(uint8_t* b, uint32_t v) {
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}

class ChunkWriter {
 public:
  explicit ChunkWriter(FILE* f) : file_(f) {}
  bool Write(const char type[4], const uint8_t* data, size_t n) {
    uint8_t head[8], tail[4];
    Put32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (n) crc = crc32(crc, data, uInt(n));  // a chunk is at most a block's bytes, well under 4 GB
    Put32(tail, uint32_t(crc));
    return std::fwrite(head, 1, 8, file_) == 8 && (n == 0 || std::fwrite(data, 1, n, file_) == n) &&
           std::fwrite(tail, 1, 4, file_) == 4;
  }

 private:
  FILE* file_;
};

// ---------------------------------------------------------------------------------
// Deflate of an indexed image's rows as runs, in a zlib stream. A flat-colour picture's
// filtered rows are mostly zeros and runs: each byte is either a literal or the start
// of a run of the byte before it (a match at distance 1), as zlib's Z_RLE strategy
// codes them, in dynamic Huffman blocks of at most kBlockTokens codes. This is three
// times as fast as zlib (Z_RLE, level 1) and libdeflate (level 1) on such rows, for
// files of the same size: neither library's matchers skip through runs.
// ---------------------------------------------------------------------------------

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kMaxRun = 258, kMinRun = 3;

struct LengthCodes {
  uint8_t code[kMaxRun + 1] = {};  // a run's length code (0 .. 28)
  constexpr LengthCodes() {
    for (int c = 0; c < 29; ++c)
      for (int l = kLengthBase[c]; l <= kMaxRun && (c == 28 || l < kLengthBase[c + 1]); ++l) code[l] = uint8_t(c);
  }
};
constexpr LengthCodes kLengthCodes;

// A canonical Huffman code of at most maxBits bits a symbol for the frequencies; every
// symbol with a frequency gets a code, and the code is complete (when only one symbol
// has a frequency, a second gets the other one-bit code, for decoders that refuse an
// incomplete code).
void HuffmanLengths(const uint32_t* freq, int n, int maxBits, uint8_t* lengths) {
  std::memset(lengths, 0, size_t(n));
  struct Sym {
    uint32_t key;
    uint16_t symbol;
  };
  Sym s[288];
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (freq[i]) s[m++] = Sym{freq[i], uint16_t(i)};
  if (m == 0) return;
  if (m == 1) {
    lengths[s[0].symbol] = 1;
    lengths[s[0].symbol == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(s, s + m, [](const Sym& a, const Sym& b) { return a.key < b.key || (a.key == b.key && a.symbol < b.symbol); });
  // Code lengths of the sorted frequencies in place (Moffat and Katajainen): the tree's
  // internal nodes are built over the keys, then their depths, then the leaves' depths.
  s[0].key += s[1].key;
  int root = 0, leaf = 2;
  for (int next = 1; next < m - 1; ++next) {
    if (leaf >= m || s[root].key < s[leaf].key) {
      s[next].key = s[root].key;
      s[root++].key = uint32_t(next);
    } else {
      s[next].key = s[leaf++].key;
    }
    if (leaf >= m || (root < next && s[root].key < s[leaf].key)) {
      s[next].key += s[root].key;
      s[root++].key = uint32_t(next);
    } else {
      s[next].key += s[leaf++].key;
    }
  }
  s[m - 2].key = 0;
  for (int next = m - 3; next >= 0; --next) s[next].key = s[s[next].key].key + 1;
  int available = 1, used = 0, depth = 0, next = m - 1;
  root = m - 2;
  while (available > 0) {
    while (root >= 0 && int(s[root].key) == depth) {
      ++used;
      --root;
    }
    while (available > used) {
      s[next--].key = uint32_t(depth);
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
  // Codes longer than maxBits: all made maxBits long, then shorter codes lengthened
  // until the code is complete again (the lengths only grow for rarer symbols).
  int count[33] = {};
  for (int i = 0; i < m; ++i) ++count[std::min<uint32_t>(s[i].key, 32)];
  for (int l = maxBits + 1; l <= 32; ++l) {
    count[maxBits] += count[l];
    count[l] = 0;
  }
  uint32_t kraft = 0;
  for (int l = maxBits; l > 0; --l) kraft += uint32_t(count[l]) << (maxBits - l);
  while (kraft != (1u << maxBits)) {
    --count[maxBits];
    for (int l = maxBits - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The rarest symbols (first in s) get the longest codes.
  int k = 0;
  for (int l = maxBits; l > 0; --l)
    for (int c = count[l]; c > 0; --c) lengths[s[k++].symbol] = uint8_t(l);
}

// The canonical codes of the lengths, bit-reversed as deflate sends them.
void HuffmanCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[16] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint16_t next[16] = {};
  uint32_t code = 0;
  for (int b = 1; b < 16; ++b) {
    code = (code + uint32_t(count[b - 1])) << 1;
    next[b] = uint16_t(code);
  }
  for (int i = 0; i < n; ++i) {
    if (!lengths[i]) continue;
    uint32_t v = next[lengths[i]]++, reversed = 0;
    for (int b = 0; b < lengths[i]; ++b, v >>= 1) reversed = (reversed << 1) | (v & 1);
    codes[i] = uint16_t(reversed);
  }
}

// Bits least significant first into a byte buffer the caller keeps large enough.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  void Put(uint32_t value, int bits) {
    acc_ |= uint64_t(value) << count_;
    count_ += bits;
    if (count_ >= 32) {
      Put32LE(uint32_t(acc_));
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  // The whole bytes written so far, then started again at the buffer's start (the bits
  // of a byte not yet whole stay).
  size_t TakeBytes() {
    while (count_ >= 8) {
      out_[pos_++] = uint8_t(acc_);
      acc_ >>= 8;
      count_ -= 8;
    }
    const size_t n = pos_;
    pos_ = 0;
    return n;
  }
  // The last bits, padded to a whole byte.
  void Finish() {
    if (count_ % 8) count_ += 8 - count_ % 8;
  }

 private:
  void Put32LE(uint32_t v) {
    out_[pos_] = uint8_t(v);
    out_[pos_ + 1] = uint8_t(v >> 8);
    out_[pos_ + 2] = uint8_t(v >> 16);
    out_[pos_ + 3] = uint8_t(v >> 24);
    pos_ += 4;
  }
  uint8_t* out_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// Where the run of `b` from in[i] on ends (at most at n).
size_t RunOf(const uint8_t* in, size_t i, size_t n, uint8_t b) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(char(b));
  for (; i + 16 <= n; i += 16) {
    const unsigned same =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), want)));
    if (same != 0xFFFF) return i + size_t(__builtin_ctz(~same));
  }
#endif
  while (i < n && in[i] == b) ++i;
  return i;
}

#if defined(__SSE2__)
uint64_t LaneSum(__m128i v) {
  uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
  return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}
#endif

// The zlib stream's check, Adler-32, sixteen bytes at a time in the vector unit (zlib's
// own is a byte at a time, a tenth of the writing).
uint32_t Adler32(const uint8_t* in, size_t n) {
  constexpr uint32_t kMod = 65521;
  constexpr size_t kBlock = 5552;  // the most bytes whose sums fit 32 bits between reductions
  uint32_t s1 = 1, s2 = 0;
  while (n > 0) {
    size_t block = std::min(n, kBlock);
    n -= block;
#if defined(__SSE2__)
    if (block >= 16) {
      // For the chunks' bytes b[0 .. 16c): s1 gains their sum, s2 gains s1 for each
      // byte, 16 times the sum of every chunk before each chunk, and each chunk's bytes
      // weighted 16, 15 .. 1.
      const size_t chunks = block / 16;
      const __m128i zero = _mm_setzero_si128();
      const __m128i low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i sums = zero, before = zero, weighted = zero;
      for (size_t c = 0; c < chunks; ++c, in += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        before = _mm_add_epi32(before, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), low));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), high));
      }
      const uint64_t wide2 = s2 + uint64_t(s1) * (chunks * 16) + 16 * LaneSum(before) + LaneSum(weighted);
      s1 = uint32_t((s1 + LaneSum(sums)) % kMod);
      s2 = uint32_t(wide2 % kMod);
      block -= chunks * 16;
    }
#endif
    for (; block > 0; --block) {
      s1 += *in++;
      s2 += s1;
    }
    s1 %= kMod;
    s2 %= kMod;
  }
  return (s2 << 16) | s1;
}

class RunDeflater {
 public:
  static constexpr size_t kBlockTokens = size_t(1) << 15;
  // A token: a literal byte (0 .. 255) or a run's length + 256.
  RunDeflater() : tokens_(new uint16_t[kBlockTokens]), out_(new uint8_t[kBlockTokens * 5 + 1024]) {}

  // Deflates in[0 .. n) as IDAT chunks; false when writing failed.
  bool Write(const uint8_t* in, size_t n, ChunkWriter& chunks) {
    BitWriter bits(out_.get());
    bits.Put(0x78, 8);  // zlib: deflate, 32 KiB window
    bits.Put(0x01, 8);  // fastest, check bits ((0x78 << 8) | 0x01 is a multiple of 31)
    size_t i = 0;
    do {
      i = Tokenise(in, i, n);
      WriteBlock(bits, i == n);
      const size_t bytes = bits.TakeBytes();
      if (bytes && !chunks.Write("IDAT", out_.get(), bytes)) return false;
    } while (i < n);
    bits.Finish();
    size_t bytes = bits.TakeBytes();
    Put32(out_.get() + bytes, Adler32(in, n));
    bytes += 4;
    return chunks.Write("IDAT", out_.get(), bytes);
  }

 private:
  // Tokens from in[i] on until the block is full or the input ends; the next position.
  size_t Tokenise(const uint8_t* in, size_t i, size_t n) {
    count_ = 0;
    std::memset(litFreq_, 0, sizeof litFreq_);
    if (i == 0 && n > 0) {  // nothing before the first byte to repeat
      tokens_[count_++] = in[0];
      ++litFreq_[in[0]];
      i = 1;
    }
    while (i < n && count_ < kBlockTokens) {
#if defined(__SSE2__)
      // Sixteen bytes against the byte before each: a run starts where three in a row
      // repeat the byte before them, and the bytes before the first such start (of the
      // first fourteen, which the sixteen decide) are literals.
      if (i + 16 <= n && count_ + 16 <= kBlockTokens) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        const unsigned starts = same & (same >> 1) & (same >> 2) & 0x3FFFu;
        const size_t literals = starts ? size_t(__builtin_ctz(starts)) : 14;
        for (size_t k = 0; k < literals; ++k) {
          tokens_[count_++] = in[i + k];
          ++litFreq_[in[i + k]];
        }
        i += literals;
        if (!starts) continue;
      }
#endif
      const uint8_t b = in[i - 1];
      // Most bytes that start no run differ from the byte before: a literal at once.
      if (i + size_t(kMinRun) <= n && in[i] == b && in[i + 1] == b && in[i + 2] == b) {
        const size_t end = RunOf(in, i + kMinRun, std::min(n, i + kMaxRun), b);
        const size_t run = end - i;
        tokens_[count_++] = uint16_t(256 + run);
        ++litFreq_[257 + kLengthCodes.code[run]];
        i = end;
        continue;
      }
      tokens_[count_++] = in[i];
      ++litFreq_[in[i]];
      ++i;
    }
    return i;
  }

  void WriteBlock(BitWriter& bits, bool last) {
    litFreq_[256] = 1;  // end of block
    uint8_t litLen[286], distLen[2];
    uint16_t litCode[286], distCode[2];
    HuffmanLengths(litFreq_, 286, 15, litLen);
    // The one distance a run has, 1; code 1 only completes the code.
    const uint32_t distFreq[2] = {1, 1};
    HuffmanLengths(distFreq, 2, 15, distLen);
    HuffmanCodes(litLen, 286, litCode);
    HuffmanCodes(distLen, 2, distCode);
    int hlit = 286;
    while (hlit > 257 && !litLen[hlit - 1]) --hlit;
    const int hdist = 2;

    // The code lengths, literal/length then distance, as one sequence coded with
    // repeats: 16 (the previous length 3 to 6 times), 17 (3 to 10 zeros), 18 (11 to 138).
    uint8_t all[288];
    std::memcpy(all, litLen, size_t(hlit));
    std::memcpy(all + hlit, distLen, size_t(hdist));
    const int total = hlit + hdist;
    uint8_t symbol[288], extra[288];
    int count = 0;
    uint32_t freq[19] = {};
    auto emit = [&](uint8_t s, uint8_t x) {
      symbol[count] = s;
      extra[count++] = x;
      ++freq[s];
    };
    for (int k = 0; k < total;) {
      const uint8_t v = all[k];
      int run = 1;
      while (k + run < total && all[k + run] == v) ++run;
      if (v == 0 && run >= 3) {
        const int r = std::min(run, 138);
        if (r >= 11)
          emit(18, uint8_t(r - 11));
        else
          emit(17, uint8_t(r - 3));
        k += r;
      } else if (v != 0 && run >= 4) {
        emit(v, 0);
        const int r = std::min(run - 1, 6);
        emit(16, uint8_t(r - 3));
        k += 1 + r;
      } else {
        emit(v, 0);
        ++k;
      }
    }
    uint8_t clLen[19];
    uint16_t clCode[19];
    HuffmanLengths(freq, 19, 7, clLen);
    HuffmanCodes(clLen, 19, clCode);
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && !clLen[kOrder[hclen - 1]]) --hclen;

    bits.Put(last ? 1 : 0, 1);
    bits.Put(2, 2);  // dynamic Huffman codes
    bits.Put(uint32_t(hlit - 257), 5);
    bits.Put(uint32_t(hdist - 1), 5);
    bits.Put(uint32_t(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k) bits.Put(clLen[kOrder[k]], 3);
    for (int k = 0; k < count; ++k) {
      bits.Put(clCode[symbol[k]], clLen[symbol[k]]);
      if (symbol[k] == 16) bits.Put(extra[k], 2);
      if (symbol[k] == 17) bits.Put(extra[k], 3);
      if (symbol[k] == 18) bits.Put(extra[k], 7);
    }
    for (size_t k = 0; k < count_; ++k) {
      const uint16_t t = tokens_[k];
      if (t < 256) {
        bits.Put(litCode[t], litLen[t]);
        continue;
      }
      const int run = t - 256, c = kLengthCodes.code[run];
      bits.Put(litCode[257 + c], litLen[257 + c]);
      if (kLengthExtra[c]) bits.Put(uint32_t(run - kLengthBase[c]), kLengthExtra[c]);
      bits.Put(distCode[0], distLen[0]);
    }
    bits.Put(litCode[256], litLen[256]);
  }

  std::unique_ptr<uint16_t[]> tokens_;
  std::unique_ptr<uint8_t[]> out_;
  size_t count_ = 0;
  uint32_t litFreq_[286] = {};
};

constexpr size_t kDeflateOut = size_t(64) << 10;  // zlib's output between IDAT chunks

// An RGB image's rows, each differenced from the row above as it is made, deflated by
// zlib at its fastest level (shaded pictures have few runs) as IDAT chunks; false with
// *message set when zlib or the writing failed.
bool WriteRGB(const GrafPort* p, ChunkWriter& chunks, std::string* message) {
  const size_t rowBytes = 3 * size_t(p->width);
  std::vector<uint8_t> rows(2 * rowBytes), filtered(rowBytes + 1);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kDeflateOut]);
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *message = "not enough memory";
    return false;
  }
  bool ok = true;
  int status = Z_OK;
  for (int32_t y = 0; ok && y < p->height; ++y) {
    uint8_t* row = rows.data() + size_t(y & 1) * rowBytes;
    RGBRow(p, y, row);
    filtered[0] = y ? kFilterUp : kFilterNone;
    if (y)
      UpRow(row, rows.data() + size_t((y + 1) & 1) * rowBytes, rowBytes, filtered.data() + 1);
    else
      std::memcpy(filtered.data() + 1, row, rowBytes);
    z.next_in = filtered.data();
    z.avail_in = uInt(rowBytes + 1);  // at most 3 * 16384 + 1
    const int flush = y + 1 == p->height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.get();
      z.avail_out = uInt(kDeflateOut);
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      const size_t have = kDeflateOut - z.avail_out;
      if (have && !chunks.Write("IDAT", out.get(), have)) {
        *message = std::string("cannot write: ") + std::strerror(errno);
        deflateEnd(&z);
        return false;
      }
    } while (z.avail_out == 0);
  }
  if (!ok || status != Z_STREAM_END) {
    *message = z.msg ? z.msg : "deflate failed";
    ok = false;
  }
  deflateEnd(&z);
  return ok;
}

// Writes the image to f; false with *message set when writing failed.
bool Encode(FILE* f, Image& image, std::string* message) {
  ChunkWriter chunks(f);
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t header[13];
  Put32(header, uint32_t(image.port->width));
  Put32(header + 4, uint32_t(image.port->height));
  header[8] = uint8_t(image.depth);
  header[9] = image.indexed ? 3 : 2;  // palette or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
  const uint8_t srgb = 0;  // perceptual
  auto failed = [&] {
    *message = std::string("cannot write: ") + std::strerror(errno);
    return false;
  };
  if (std::fwrite(kSignature, 1, 8, f) != 8 || !chunks.Write("IHDR", header, 13) || !chunks.Write("sRGB", &srgb, 1))
    return failed();
  if (image.indexed) {
    uint8_t colours[256 * 3];
    const int count = image.palette.Count();
    for (int i = 0; i < count; ++i) {
      const uint32_t c = image.palette.Colour(i);
      colours[3 * i] = uint8_t(c >> 16);
      colours[3 * i + 1] = uint8_t(c >> 8);
      colours[3 * i + 2] = uint8_t(c);
    }
    if (!chunks.Write("PLTE", colours, size_t(count) * 3)) return failed();
    RunDeflater deflater;
    if (!deflater.Write(image.lines.bytes.get(), image.lines.Size(), chunks)) return failed();
  } else if (!WriteRGB(image.port, chunks, message)) {
    return false;
  }
  if (!chunks.Write("IEND", nullptr, 0)) return failed();
  return true;
}

// The file to write, new or emptied. A regular file of ours with one name is replaced by
// a new one of the same permissions rather than emptied: on ext4 a file emptied in place
// has its blocks freed through the journal and is flushed when closed (its safeguard for
// files rewritten in place), some 0.6 ms of a render that writes the same file again
// against 0.2 ms for a new file. Anything else (a link, another's file, a file with
// other names, a file its owner may not write) is opened as it always was.
FILE* OpenForWriting(const char* path) {
  struct stat old;
  if (lstat(path, &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == geteuid() &&
      old.st_gid == getegid() && (old.st_mode & S_IWUSR) && unlink(path) == 0) {
    const mode_t mode = old.st_mode & 07777;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      struct stat now;
      if (fstat(fd, &now) == 0) {
        // A folder may give new files its own group: the old one back (ours, so allowed),
        // else the folder's stays.
        if (now.st_gid != old.st_gid && fchown(fd, uid_t(-1), old.st_gid) != 0) errno = 0;
        if ((now.st_mode & 07777) != mode) fchmod(fd, mode);  // the umask took some
      }
      if (FILE* f = fdopen(fd, "wb")) return f;
      close(fd);
    }
  }
  return std::fopen(path, "wb");
}

OSErr WritePortPNG(GrafPort* p, const char* path) {
  Image image;
  Prepare(p, image);
  FILE* f = OpenForWriting(path);
  if (!f) return Fail(fnfErr, std::string("PNG export: cannot create '") + path + "': " + std::strerror(errno));
  std::string message;
  const bool written = Encode(f, image, &message);
  errno = 0;
  const bool flushed = written && std::fflush(f) == 0;
  const int flushErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written) return Fail(ioErr, std::string("PNG export to '") + path + "' failed: " + message);
  if (!flushed || !closed)
    return Fail(ioErr, std::string("PNG export: cannot write '") + path + "': " + std::strerror(flushErrno ? flushErrno : errno));
  gPNGError.clear();
  return noErr;
}

// The open file and libpng's reading state, released on every way out.
struct PNGReading {
  FILE* file = nullptr;
  png_image image;
  PNGReading() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PNGReading() {
    png_image_free(&image);
    if (file) std::fclose(file);
  }
  PNGReading(const PNGReading&) = delete;
  PNGReading& operator=(const PNGReading&) = delete;
};

OSErr ReadPNG(const char* path, GrafPtr* outPort) {
  PNGReading r;
  r.file = std::fopen(path, "rb");
  if (!r.file) return Fail(fnfErr, std::string("PNG import: cannot open '") + path + "': " + std::strerror(errno));
  png_image& image = r.image;
  if (!png_image_begin_read_from_stdio(&image, r.file))
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + image.message);
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0 || w > kMaxPNGSide || h > kMaxPNGSide || uint64_t(w) * h > kMaxPNGPixels)
    return Fail(ioErr, std::string("PNG import of '") + path + "': the image is " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels; at most 8192 a side and 32 M pixels in all are taken");
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rgb.data(), int32_t(w * 3), nullptr))
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + image.message);
  Rect bounds{0, 0, int16_t(h), int16_t(w)};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  if (!port) return Fail(memFullErr, std::string("PNG import of '") + path + "': out of memory");
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
    port->pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  *outPort = port;
  gPNGError.clear();
  return noErr;
}

}  // namespace

TB_API const char* TBLastPNGError(void) { return gPNGError.c_str(); }

TB_API OSErr TBWritePortPNG(GrafPtr port, const char* path) {
  GrafPort* p = QDValidPort(port);
  if (!path || !*path) return Fail(paramErr, "PNG export: no file name given");
  if (!p) return Fail(paramErr, std::string("PNG export to '") + path + "': not a graphics port");
  if (p->width <= 0 || p->height <= 0) return Fail(paramErr, std::string("PNG export to '") + path + "': the port is empty");
  try {
    return WritePortPNG(p, path);
  } catch (const std::bad_alloc&) {
    return Fail(memFullErr, std::string("PNG export to '") + path + "': not enough memory");
  }
}

TB_API OSErr TBReadPNG(const char* path, GrafPtr* outPort) {
  if (outPort) *outPort = nullptr;
  if (!path || !*path || !outPort) return Fail(paramErr, "PNG import: no file name or result given");
  try {
    return ReadPNG(path, outPort);
  } catch (const std::bad_alloc&) {
    return Fail(memFullErr, std::string("PNG import of '") + path + "': not enough memory");
  }
}
