// PNG export and import of ports. Export writes the file itself: the pictures are mostly
// flat colour, so a port of at most 256 colours is an indexed image packed to 1, 2, 4 or
// 8 bits a pixel (a third to a 24th of the bytes of RGB), its rows differenced from the
// row above and deflated as runs by the encoder below, only the parts of rows that differ
// from the row above looked at twice; other ports are RGB, deflated by zlib. Both are
// lossless. Import uses libpng's simplified API, which expands every colour type to RGB;
// libpng is loaded (dlopen) at the first import, since most processes only export and
// loading it with the toolbox was a twentieth of every kymo render.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
#include "resources/resfile.h"
#include "shared_library.h"

namespace {

thread_local std::string gPNGError;

OSErr Fail(OSErr err, const std::string& message) {
  gPNGError = message;
  return err;
}

// The largest image TBReadPNG takes: a port's largest side (16384, as the writer
// makes them) and 32 M pixels, some 128 MB as a port plus 96 MB while it is decoded.
// Beyond that a hostile or mistaken file header would have us claim most of a 32-bit
// address space.
constexpr uint32_t kMaxPNGSide = 16384;
constexpr uint64_t kMaxPNGPixels = uint64_t(32) << 20;


constexpr uint32_t kRGB = 0x00FFFFFFu;  // a port pixel's colour bits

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

// Palette indices of pixels, remembering the last two colours met (a line or text on a
// background alternates between two) so that most pixels need no look-up.
class Indexer {
 public:
  explicit Indexer(Palette& palette) : palette_(palette) {}

  // The indices of px[0 .. n) (n at most 8) in out[0 .. 8), zeros past n; false when a
  // 257th colour is met.
  bool Chunk(const uint32_t* px, size_t n, uint8_t* out) {
    for (size_t k = 0; k < n; ++k) {
      const uint32_t c = px[k] & kRGB;
      if (c != colour_ && !Switch(c)) return false;
      out[k] = uint8_t(index_);
    }
    for (size_t k = n; k < 8; ++k) out[k] = 0;
    return true;
  }

#if defined(__SSE2__)
  // The same for eight pixels whose colours (their unused top bytes cleared) are a, b.
  bool Chunk8(__m128i a, __m128i b, const uint32_t* px, uint8_t* out) {
    const __m128i want = _mm_set1_epi32(int(colour_));
    const __m128i isA = _mm_cmpeq_epi32(a, want), isB = _mm_cmpeq_epi32(b, want);
    if (_mm_movemask_epi8(_mm_and_si128(isA, isB)) == 0xFFFF) {
      std::memset(out, index_, 8);
      return true;
    }
    // All of the last two colours: their indices picked and narrowed to bytes.
    const __m128i other = _mm_set1_epi32(int(before_));
    const __m128i wasA = _mm_cmpeq_epi32(a, other), wasB = _mm_cmpeq_epi32(b, other);
    if (_mm_movemask_epi8(_mm_and_si128(_mm_or_si128(isA, wasA), _mm_or_si128(isB, wasB))) == 0xFFFF) {
      const __m128i now = _mm_set1_epi32(index_), then = _mm_set1_epi32(beforeIndex_);
      const __m128i ia = _mm_or_si128(_mm_and_si128(isA, now), _mm_and_si128(wasA, then));
      const __m128i ib = _mm_or_si128(_mm_and_si128(isB, now), _mm_and_si128(wasB, then));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ia, ib), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
      return true;
    }
    return Chunk(px, 8, out);
  }
#endif

 private:
  bool Switch(uint32_t c) {
    if (c == before_) {
      std::swap(colour_, before_);
      std::swap(index_, beforeIndex_);
      return true;
    }
    const int i = palette_.Add(c);
    if (i < 0) return false;
    before_ = colour_;
    beforeIndex_ = index_;
    colour_ = c;
    index_ = i;
    return true;
  }

  Palette& palette_;
  uint32_t colour_ = ~0u, before_ = ~0u;  // no pixel's colour
  int index_ = 0, beforeIndex_ = 0;
};

// ---------------------------------------------------------------------------------
// An indexed image's rows are written differenced from the row above (the PNG "Up"
// filter), and a drawn picture's rows mostly repeat the row above: the parts of a row
// like the row above are zeros whatever the depth. So the port is compared with itself
// a row down, in chunks of eight pixels (a whole number of bytes at every depth), and
// only the chunks that changed are indexed, packed and differenced.
// ---------------------------------------------------------------------------------

constexpr size_t kChunk = 8;  // pixels

struct Changes {
  std::vector<uint32_t> spans;     // each row's runs of changed chunks, [first, end) pairs
  std::vector<uint32_t> rowSpans;  // where each row's pairs start in spans; then the end
  std::unique_ptr<uint8_t[]> indices;  // the changed chunks' palette indices, eight a chunk
  size_t used = 0, capacity = 0;       // bytes of indices

  // Room for n more bytes of indices; where they go.
  uint8_t* Reserve(size_t n) {
    if (used + n > capacity) {
      const size_t grown = std::max(2 * capacity, std::max(used + n, size_t(64) << 10));
      std::unique_ptr<uint8_t[]> more(new uint8_t[grown]);
      if (used) std::memcpy(more.get(), indices.get(), used);
      indices = std::move(more);
      capacity = grown;
    }
    return indices.get() + used;
  }
};

// Whether px[0 .. n) and above[0 .. n) have different colours somewhere.
bool Differ(const uint32_t* px, const uint32_t* above, size_t n) {
  uint32_t any = 0;
  for (size_t k = 0; k < n; ++k) any |= px[k] ^ above[k];
  return (any & kRGB) != 0;
}

// The first x from `x` on (n when none) where row[x] and above[x] differ in any bit (a
// port's unused top byte is rarely other than the one above it, so all bits are
// compared first and the colours only where those differ).
size_t FirstDifference(const uint32_t* row, const uint32_t* above, size_t x, size_t n) {
#if defined(__SSE2__)
  auto at = [](const uint32_t* p) { return reinterpret_cast<const __m128i*>(p); };
  auto sameAt = [](__m128i e) { return unsigned(_mm_movemask_ps(_mm_castsi128_ps(e))); };
  if (x + 4 <= n && (reinterpret_cast<uintptr_t>(row + x) & 15)) {
    // Four pixels, then on from the row's next aligned pixel.
    const unsigned same = sameAt(_mm_cmpeq_epi32(_mm_loadu_si128(at(row + x)), _mm_loadu_si128(at(above + x))));
    if (same != 0xF) return x + size_t(__builtin_ctz(~same));
    x += 4 - (reinterpret_cast<uintptr_t>(row + x) & 15) / 4;
  }
  // Thirty-two pixels at a time; where some differ, the first is found in the sixteen
  // it is among.
  auto first = [&](size_t from) {
    const __m128i* a = at(row + from);
    const __m128i* b = at(above + from);
    auto same = [&](int k) { return sameAt(_mm_cmpeq_epi32(_mm_load_si128(a + k), _mm_loadu_si128(b + k))); };
    return from + size_t(__builtin_ctz(~(same(0) | same(1) << 4 | same(2) << 8 | same(3) << 12)));
  };
  for (; x + 32 <= n; x += 32) {
    const __m128i* a = at(row + x);
    const __m128i* b = at(above + x);
    auto eq = [&](int k) { return _mm_cmpeq_epi32(_mm_load_si128(a + k), _mm_loadu_si128(b + k)); };
    const __m128i low = _mm_and_si128(_mm_and_si128(eq(0), eq(1)), _mm_and_si128(eq(2), eq(3)));
    const __m128i high = _mm_and_si128(_mm_and_si128(eq(4), eq(5)), _mm_and_si128(eq(6), eq(7)));
    if (_mm_movemask_epi8(_mm_and_si128(low, high)) == 0xFFFF) continue;
    return _mm_movemask_epi8(low) != 0xFFFF ? first(x) : first(x + 16);
  }
  if (x + 16 <= n) {
    const __m128i* a = at(row + x);
    const __m128i* b = at(above + x);
    auto eq = [&](int k) { return _mm_cmpeq_epi32(_mm_load_si128(a + k), _mm_loadu_si128(b + k)); };
    if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(eq(0), eq(1)), _mm_and_si128(eq(2), eq(3)))) != 0xFFFF) return first(x);
    x += 16;
  }
  for (; x + 4 <= n; x += 4) {
    const unsigned same = sameAt(_mm_cmpeq_epi32(_mm_loadu_si128(at(row + x)), _mm_loadu_si128(at(above + x))));
    if (same != 0xF) return x + size_t(__builtin_ctz(~same));
  }
#endif
  for (; x < n; ++x)
    if (row[x] != above[x]) return x;
  return n;
}

// The port's colours (false past 256) and, for each row, the chunks that differ from
// the row above (all of the first row) with their pixels' palette indices.
bool FindChanges(const GrafPort* p, Palette& palette, Changes& ch) {
  const size_t w = size_t(p->width), h = size_t(p->height);
  const size_t chunks = (w + kChunk - 1) / kChunk;
  const uint32_t* px = p->pixels.data();
  Indexer indexer(palette);
  ch.rowSpans.assign(h + 1, 0);
  ch.spans.reserve(2 * chunks + 2 * h);
  uint8_t* out = ch.Reserve(chunks * kChunk);
  for (size_t c = 0; c < chunks; ++c, out += kChunk)
    if (!indexer.Chunk(px + c * kChunk, std::min(kChunk, w - c * kChunk), out)) return false;
  ch.used = chunks * kChunk;
  ch.spans.push_back(0);
  ch.spans.push_back(uint32_t(chunks));
#if defined(__SSE2__)
  const size_t whole = w / kChunk;  // chunks of eight pixels
  const __m128i mask = _mm_set1_epi32(int(kRGB)), zero = _mm_setzero_si128();
#endif
  for (size_t y = 1; y < h; ++y) {
    ch.rowSpans[y] = uint32_t(ch.spans.size());
    const uint32_t* row = px + y * w;
    const uint32_t* above = row - w;
    uint8_t* const start = ch.Reserve(chunks * kChunk);
    out = start;
    for (size_t x = 0; (x = FirstDifference(row, above, x, w)) < w;) {
      // The run of changed chunks from the one x is in.
      const size_t first = x / kChunk;
      size_t c = first;
      bool same = false;  // chunk c is like the one above
#if defined(__SSE2__)
      for (; c < whole; ++c, out += kChunk) {
        const __m128i* a = reinterpret_cast<const __m128i*>(row + c * kChunk);
        const __m128i* b = reinterpret_cast<const __m128i*>(above + c * kChunk);
        const __m128i a0 = _mm_loadu_si128(a), a1 = _mm_loadu_si128(a + 1);
        const __m128i d = _mm_or_si128(_mm_xor_si128(a0, _mm_loadu_si128(b)), _mm_xor_si128(a1, _mm_loadu_si128(b + 1)));
        if ((same = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, mask), zero)) == 0xFFFF)) break;
        if (!indexer.Chunk8(_mm_and_si128(a0, mask), _mm_and_si128(a1, mask), row + c * kChunk, out)) return false;
      }
#endif
      for (; !same && c < chunks; ++c, out += kChunk) {
        const size_t at = c * kChunk, n = std::min(kChunk, w - at);
        if ((same = !Differ(row + at, above + at, n))) break;
        if (!indexer.Chunk(row + at, n, out)) return false;
      }
      if (c > first) {
        ch.spans.push_back(uint32_t(first));
        ch.spans.push_back(uint32_t(c));
      }
      x = (c + 1) * kChunk;  // chunk c is like the one above
    }
    ch.used += size_t(out - start);
  }
  ch.rowSpans[h] = uint32_t(ch.spans.size());
  return true;
}

// `chunks` chunks of indices (each below 1 << Depth) packed Depth bits a pixel, most
// significant first: Depth bytes a chunk.
template <int Depth>
void Pack(const uint8_t* in, size_t chunks, uint8_t* out) {
  if (Depth == 8) {
    std::memcpy(out, in, chunks * kChunk);
    return;
  }
  size_t k = 0;
#if defined(__SSE2__)
  if (Depth == 4) {
    // Sixteen indices as 16-bit lanes (first | second << 8), each made first << 4 | second.
    const __m128i low = _mm_set1_epi16(0x00F0);
    for (; k + 2 <= chunks; k += 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * kChunk));
      const __m128i b = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), low), _mm_srli_epi16(v, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k * 4), _mm_packus_epi16(b, b));
    }
    if (k < chunks) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k * kChunk));
      const __m128i b = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), low), _mm_srli_epi16(v, 8));
      const uint32_t four = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(b, b)));
      std::memcpy(out + k * 4, &four, 4);
      return;
    }
  }
#endif
  constexpr int kPerByte = 8 / Depth;
  for (; k < chunks; ++k) {
    const uint8_t* i = in + k * kChunk;
    for (int b = 0; b < Depth; ++b) {
      unsigned v = 0;
      for (int j = 0; j < kPerByte; ++j) v = (v << Depth) | i[b * kPerByte + j];
      out[k * Depth + b] = uint8_t(v);
    }
  }
}

void PackChunks(int depth, const uint8_t* in, size_t chunks, uint8_t* out) {
  switch (depth) {
    case 1: return Pack<1>(in, chunks, out);
    case 2: return Pack<2>(in, chunks, out);
    case 4: return Pack<4>(in, chunks, out);
    default: return Pack<8>(in, chunks, out);
  }
}

void RGBRow(const GrafPort* p, int32_t y, uint8_t* out) {
  const uint32_t* px = p->pixels.data() + size_t(y) * size_t(p->width);
  for (int32_t x = 0; x < p->width; ++x) {
    out[3 * x] = uint8_t(px[x] >> 16);
    out[3 * x + 1] = uint8_t(px[x] >> 8);
    out[3 * x + 2] = uint8_t(px[x]);
  }
}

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

// The port as it is written: indexed (its colours, packed 1, 2, 4 or 8 bits a pixel,
// from its changes) or RGB (the rows made as they are written).
struct Image {
  const GrafPort* port = nullptr;
  Palette palette;
  bool indexed = false;
  int depth = 8;
  Changes changes;
};

void Prepare(const GrafPort* p, Image& image) {
  image.port = p;
  image.indexed = FindChanges(p, image.palette, image.changes);
  if (!image.indexed) {
    image.changes = Changes();
    return;
  }
  const int n = image.palette.Count();
  image.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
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
// codes them, in dynamic Huffman blocks of at most kBlockTokens codes. The rows come as
// bytes and runs of zeros (the parts like the row above), which are never looked at
// byte by byte. zlib (Z_RLE, level 1) and libdeflate (level 1) take three times as long
// as the byte-by-byte version of this for files of the same size: neither library's
// matchers skip through runs.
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


// Bits least significant first into a byte buffer the caller keeps large enough, 16 at
// a time as they fill.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  // At most 16 bits, value below 1 << bits.
  void Put(uint32_t value, int bits) {
    acc_ |= value << count_;
    count_ += bits;
    if (count_ >= 16) {
      out_[pos_] = uint8_t(acc_);
      out_[pos_ + 1] = uint8_t(acc_ >> 8);
      pos_ += 2;
      acc_ >>= 16;
      count_ -= 16;
    }
  }
  // The whole bytes written so far, then started again at the buffer's start (the bits
  // of a byte not yet whole stay).
  size_t TakeBytes() {
    for (; count_ >= 8; count_ -= 8, acc_ >>= 8) out_[pos_++] = uint8_t(acc_);
    const size_t n = pos_;
    pos_ = 0;
    return n;
  }
  // The last bits, padded to a whole byte.
  void Finish() {
    for (; count_ > 0; count_ -= 8, acc_ >>= 8) out_[pos_++] = uint8_t(acc_);
    acc_ = 0;
    count_ = 0;
  }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
  uint32_t acc_ = 0;  // below 1 << count_
  int count_ = 0;     // below 16 between calls
};

// The zlib stream's check, Adler-32, of pieces of at most a few hundred bytes and of runs
// of zeros. s2 is reduced only when asked for: it gains less than 2^32 a piece.
class Adler32 {
 public:
  // n bytes whose sum is s1 (below 65521) and the sum of whose running sums is s2.
  void Add(uint32_t s1, uint32_t s2, size_t n) {
    s2_ += uint64_t(s1_) * n + s2;
    s1_ += s1;
    if (s1_ >= kMod) s1_ -= kMod;
  }
  // n zeros: s1 stays, s2 gains it n times.
  void Zeros(size_t n) { s2_ += uint64_t(s1_) * n; }
  uint32_t Value() const { return uint32_t(s2_ % kMod) << 16 | s1_; }

 private:
  static constexpr uint32_t kMod = 65521;
  uint32_t s1_ = 1;
  uint64_t s2_ = 0;
};

// From kKeep + 16 - n on: n bytes of ones, then zeros.
constexpr uint8_t kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class RunDeflater {
 public:
  static constexpr size_t kBlockTokens = size_t(1) << 15;

  explicit RunDeflater(ChunkWriter& chunks)
      : chunks_(chunks), tokens_(new uint16_t[kBlockTokens]), out_(new uint8_t[kBlockTokens * 3 + 1024]),
        bits_(out_.get()) {
    bits_.Put(0x78, 8);  // zlib: deflate, 32 KiB window
    bits_.Put(0x01, 8);  // fastest, check bits ((0x78 << 8) | 0x01 is a multiple of 31)
  }

  // One byte.
  void Byte(unsigned b) {
    adler_.Add(b, b, 1);
    Code(b);
  }

  // Bytes of a row that differ from the row above, row[0 .. n), differenced from
  // above[0 .. n) (the PNG "Up" filter), which becomes them. The 16 bytes past n of both
  // may be read; those of above are written back as they were.
  void Changed(const uint8_t* row, uint8_t* above, size_t n) {
#if defined(__SSE2__)
    for (size_t k = 0; k < n; k += 16) {
      const size_t m = std::min(n - k, size_t(16));
      const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - m));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(above + k), _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, old)));
      const __m128i filtered = _mm_and_si128(keep, _mm_sub_epi8(v, old));
      _mm_store_si128(reinterpret_cast<__m128i*>(scratch_), filtered);
      Window(filtered, m);
    }
#else
    for (size_t x = 0; x < n; ++x) {
      const uint8_t v = row[x];
      Byte(uint8_t(v - above[x]));
      above[x] = v;
    }
#endif
  }

  void Tokens(const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) Code(in[i]);
  }

  // A byte (already in the checksum): a repeat of the one before extends the run, any
  // other is a literal after the run so far.
  __attribute__((always_inline)) void Code(unsigned b) {
    if (b == last_) {
      ++pending_;
      return;
    }
    if (pending_) Flush();
    Token(b, b);
    last_ = b;
  }

  // 1 to 16 bytes: mostly literals (the bytes of a row that differ from the row above),
  // so the sixteen are compared with the byte before each at once. Those before the
  // last repeats of the last byte are all literals when no three in a row repeat the
  // byte before them (one or two repeats are literals all the same); the last repeats
  // wait for what follows. Anything else goes byte by byte.
#if defined(__SSE2__)
  // n (1 to 16) bytes, v, also in scratch_ (zeros past n).
  void Window(__m128i v, size_t n) {
    const uint8_t* in = scratch_;
    const __m128i zero = _mm_setzero_si128();
    // The check: the bytes' sum, and each byte weighted by how many of the n it is from
    // the end (16 .. 1 less 16 - n).
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    const __m128i sad = _mm_sad_epu8(v, zero);
    __m128i weighted = _mm_add_epi32(_mm_madd_epi16(lo, _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9)),
                                     _mm_madd_epi16(hi, _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(1, 0, 3, 2)));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(2, 3, 0, 1)));
    const uint32_t sum = uint32_t(_mm_cvtsi128_si32(sad)) + uint32_t(_mm_extract_epi16(sad, 4));
    adler_.Add(sum, uint32_t(_mm_cvtsi128_si32(weighted)) - uint32_t(16 - n) * sum, n);
    if (last_ < 256) {
      const __m128i before = _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(int(last_)));
      const unsigned all = (1u << n) - 1;
      const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, before))) & all;
      if (same == all) {  // all repeat the last byte
        pending_ += n;
        return;
      }
      // in[0 .. lead) repeat the last byte, in[literals .. n) repeat in[literals - 1].
      const size_t lead = size_t(__builtin_ctz(~same)), literals = size_t(32 - __builtin_clz(~same & all));
      // Three in a row repeating the byte before them between the two (a run to code).
      const unsigned threes = same & (same >> 1) & (same >> 2);
      if ((!threes || !(threes & ((1u << literals) - 1) & (~0u << lead))) && count_ + 16 <= kBlockTokens) {
        pending_ += lead;
        if (pending_) Flush();
        // The runs flushed may have left less than the 16 places the stores take.
        if (count_ + 16 > kBlockTokens) WriteBlock(false);
        const __m128i from = lead ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + lead)) : v;
        uint16_t* t = tokens_.get() + count_;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi8(from, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 8), _mm_unpackhi_epi8(from, zero));
        count_ += literals - lead;
        for (size_t k = lead; k < literals; ++k) ++litFreq_[in[k]];
        last_ = in[n - 1];
        pending_ = n - literals;
        return;
      }
    }
    Tokens(in, n);
  }
#endif

  void Zeros(size_t n) {
    if (n == 0) return;
    adler_.Zeros(n);
    if (last_ != 0) {
      if (pending_) Flush();
      Token(0, 0);
      last_ = 0;
      --n;
    }
    pending_ += n;
  }

  // The last block and the stream's check; false when writing failed.
  bool Finish() {
    if (pending_) Flush();
    WriteBlock(true);
    bits_.Finish();
    size_t bytes = bits_.TakeBytes();
    Put32(out_.get() + bytes, adler_.Value());
    bytes += 4;
    return ok_ && chunks_.Write("IDAT", out_.get(), bytes);
  }

 private:
  // A token: a literal byte (0 .. 255) or a run's length + 256.
  void Token(unsigned token, unsigned symbol) {
    if (count_ == kBlockTokens) WriteBlock(false);
    tokens_[count_++] = uint16_t(token);
    ++litFreq_[symbol];
  }

  // The bytes that repeat the one before since the last token: runs of at most kMaxRun,
  // and one or two left over as literals.
  void Flush() {
    for (; pending_ >= size_t(kMinRun); ) {
      const size_t run = std::min(pending_, size_t(kMaxRun));
      Token(unsigned(256 + run), 257u + kLengthCodes.code[run]);
      pending_ -= run;
    }
    for (; pending_ > 0; --pending_) Token(last_, last_);
  }

  void WriteBlock(bool last) {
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

    bits_.Put(last ? 1 : 0, 1);
    bits_.Put(2, 2);  // dynamic Huffman codes
    bits_.Put(uint32_t(hlit - 257), 5);
    bits_.Put(uint32_t(hdist - 1), 5);
    bits_.Put(uint32_t(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k) bits_.Put(clLen[kOrder[k]], 3);
    for (int k = 0; k < count; ++k) {
      bits_.Put(clCode[symbol[k]], clLen[symbol[k]]);
      if (symbol[k] == 16) bits_.Put(extra[k], 2);
      if (symbol[k] == 17) bits_.Put(extra[k], 3);
      if (symbol[k] == 18) bits_.Put(extra[k], 7);
    }

    // Every token's code, with its bit count in the top byte; a run's length code, then
    // its extra bits and distance code (at most 5 + 1).
    uint32_t code[256 + kMaxRun + 1], tail[kMaxRun + 1];
    for (int t = 0; t < 256; ++t) code[t] = litCode[t] | uint32_t(litLen[t]) << 24;
    for (int run = kMinRun; run <= kMaxRun; ++run) {
      const int c = kLengthCodes.code[run], sym = 257 + c, extra = kLengthExtra[c];
      code[256 + run] = litCode[sym] | uint32_t(litLen[sym]) << 24;
      tail[run] = uint32_t(run - kLengthBase[c]) | uint32_t(distCode[0]) << extra | uint32_t(extra + distLen[0]) << 24;
    }
    // In locals: the bytes written could be any of the members as far as the compiler knows.
    BitWriter bits = bits_;
    const uint16_t* tokens = tokens_.get();
    for (size_t k = 0, n = count_; k < n; ++k) {
      const unsigned t = tokens[k];
      const uint32_t c = code[t];
      bits.Put(c & 0xFFFF, int(c >> 24));
      if (t >= 256) bits.Put(tail[t - 256] & 0xFFFF, int(tail[t - 256] >> 24));
    }
    bits.Put(litCode[256], litLen[256]);
    bits_ = bits;
    const size_t bytes = bits_.TakeBytes();
    if (bytes && ok_) ok_ = chunks_.Write("IDAT", out_.get(), bytes);
    count_ = 0;
    std::memset(litFreq_, 0, sizeof litFreq_);
  }

  ChunkWriter& chunks_;
  std::unique_ptr<uint16_t[]> tokens_;
  std::unique_ptr<uint8_t[]> out_;  // a block's bits: at most 3 bytes a token and the codes
  BitWriter bits_;
  Adler32 adler_;
  size_t count_ = 0;
  uint32_t litFreq_[286] = {};
  alignas(16) uint8_t scratch_[32] = {};  // a window's bytes
  unsigned last_ = 256;  // the last byte (none yet)
  size_t pending_ = 0;   // bytes since the last token that repeat it
  bool ok_ = true;
};

// An indexed image's rows, from its changes, as IDAT chunks; false when writing failed.
bool WriteIndexed(const Image& image, ChunkWriter& chunks) {
  const size_t w = size_t(image.port->width), h = size_t(image.port->height);
  const size_t depth = size_t(image.depth), rowBytes = (w * depth + 7) / 8;
  const size_t chunkBytes = depth;  // 8 pixels
  const size_t room = (w + kChunk - 1) / kChunk * chunkBytes + 16;
  std::unique_ptr<uint8_t[]> above(new uint8_t[room]()), packed(new uint8_t[room]());
  const Changes& ch = image.changes;
  const uint8_t* indices = ch.indices.get();
  RunDeflater deflater(chunks);
  for (size_t y = 0; y < h; ++y) {
    deflater.Byte(y ? kFilterUp : kFilterNone);  // the first row has none above it
    size_t at = 0;
    for (uint32_t k = ch.rowSpans[y]; k < ch.rowSpans[y + 1]; k += 2) {
      const size_t first = ch.spans[k], n = ch.spans[k + 1] - first;
      const size_t start = first * chunkBytes, end = std::min(start + n * chunkBytes, rowBytes);
      deflater.Zeros(start - at);
      PackChunks(image.depth, indices, n, packed.get());
      indices += n * kChunk;
      deflater.Changed(packed.get(), above.get() + start, end - start);
      at = end;
    }
    deflater.Zeros(rowBytes - at);
  }
  return deflater.Finish();
}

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
bool Encode(FILE* f, const Image& image, std::string* message) {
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
    if (!WriteIndexed(image, chunks)) return failed();
  } else if (!WriteRGB(image.port, chunks, message)) {
    return false;
  }
  if (!chunks.Write("IEND", nullptr, 0)) return failed();
  return true;
}

// Where a PNG goes: a stream, or a file. A regular file of ours with one name, or a new
// one, is written as a temporary file beside it and renamed onto the name once whole, so
// that a write that fails (a full disk, a file size limit) leaves the old picture, or
// nothing, rather than a truncated one; a new file is also quicker than one emptied in
// place, whose blocks ext4 frees through the journal and flushes when it is closed (some
// 0.6 ms of a render that writes the same file again, against 0.2 ms). Anything else (a
// link, another's file, a file with other names, a file its owner may not write, a
// device) is written in place, as it always was.
struct Destination {
  FILE* file = nullptr;
  std::string temporary;  // renamed onto the path when complete; empty: written in place
};

Destination OpenForWriting(const char* path) {
  Destination d;
  if (const int stream = tbres::StandardStreamFor(path); stream >= 0) {
    // Through the stream itself (a duplicate, closed with the file): its place and mode stay.
    const int fd = dup(stream);
    if (fd >= 0) {
      d.file = fdopen(fd, "wb");
      if (!d.file) close(fd);
    }
    return d;
  }
  struct stat old;
  const bool exists = lstat(path, &old) == 0;
  const bool ours = exists && S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == geteuid() &&
                    old.st_gid == getegid() && (old.st_mode & S_IWUSR);
  if (ours || (!exists && errno == ENOENT)) {
    std::string name = std::string(path) + ".XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      mode_t mode;
      if (ours) {
        mode = old.st_mode & 07777;
        // A folder may give new files its own group: the old one back (ours, so allowed),
        // else the folder's stays.
        struct stat now;
        if (fstat(fd, &now) == 0 && now.st_gid != old.st_gid && fchown(fd, uid_t(-1), old.st_gid) != 0) errno = 0;
      } else {
        mode = mode_t(tbres::NewFileMode());
      }
      fchmod(fd, mode);  // mkostemp's 0600 otherwise
      d.file = fdopen(fd, "wb");
      if (d.file) {
        d.temporary = name;
        return d;
      }
      close(fd);
      unlink(name.c_str());
    }
    if (!exists) return d;  // the folder takes no new file: nor would it the PNG itself
  }
  d.file = std::fopen(path, "wb");
  return d;
}

OSErr WritePortPNG(GrafPort* p, const char* path) {
  Image image;
  Prepare(p, image);
  Destination out = OpenForWriting(path);
  if (!out.file) return Fail(fnfErr, std::string("PNG export: cannot create '") + path + "': " + std::strerror(errno));
  FILE* const f = out.file;
  std::string message;
  const bool written = Encode(f, image, &message);
  errno = 0;
  const bool flushed = written && std::fflush(f) == 0;
  const int flushErrno = errno;
  const bool closed = std::fclose(f) == 0;
  const int closeErrno = errno;
  if (!out.temporary.empty()) {
    if (!(written && flushed && closed)) {
      unlink(out.temporary.c_str());
    } else {
      // Only a whole picture takes the name. The old file goes first: ext4 flushes a file
      // renamed over another to disk at once (its safeguard for files replaced that way),
      // about a millisecond, and often far more, of a render; renamed onto a free name it
      // is written back in its own time.
      const bool freed = unlink(path) == 0 || errno == ENOENT;
      if (!freed || rename(out.temporary.c_str(), path) != 0) {
        const int e = errno;
        unlink(out.temporary.c_str());
        return Fail(ioErr, std::string("PNG export: cannot write '") + path + "': " + std::strerror(e));
      }
    }
  }
  if (!written) return Fail(ioErr, std::string("PNG export to '") + path + "' failed: " + message);
  if (!flushed || !closed)
    return Fail(ioErr, std::string("PNG export: cannot write '") + path + "': " +
                           std::strerror(flushErrno ? flushErrno : closeErrno));
  gPNGError.clear();
  return noErr;
}

// The three functions of libpng's simplified reading API, from the library loaded at the
// first import and kept loaded; `error` says why they are missing.
struct PNGLibrary {
  decltype(&png_image_begin_read_from_stdio) beginRead = nullptr;
  decltype(&png_image_finish_read) finishRead = nullptr;
  decltype(&png_image_free) free = nullptr;
  std::string error;
};

const PNGLibrary& LoadPNGLibrary() {
  static const PNGLibrary library = [] {
    PNGLibrary l;
    void* h = tb::LoadSharedLibrary(TB_LIBPNG_SONAME, &l.error);
    if (!h) return l;
    tb::FindFunction(h, TB_LIBPNG_SONAME, "png_image_begin_read_from_stdio", &l.beginRead, &l.error);
    tb::FindFunction(h, TB_LIBPNG_SONAME, "png_image_finish_read", &l.finishRead, &l.error);
    tb::FindFunction(h, TB_LIBPNG_SONAME, "png_image_free", &l.free, &l.error);
    if (!l.error.empty()) l.beginRead = nullptr;
    return l;
  }();
  return library;
}

// The open file and libpng's reading state, released on every way out.
struct PNGReading {
  const PNGLibrary& png;
  FILE* file = nullptr;
  png_image image;
  explicit PNGReading(const PNGLibrary& library) : png(library) {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PNGReading() {
    png.free(&image);
    if (file) std::fclose(file);
  }
  PNGReading(const PNGReading&) = delete;
  PNGReading& operator=(const PNGReading&) = delete;
};

OSErr ReadPNG(const char* path, GrafPtr* outPort) {
  const PNGLibrary& png = LoadPNGLibrary();
  if (!png.beginRead) return Fail(ioErr, std::string("PNG import of '") + path + "': libpng cannot be loaded: " + png.error);
  PNGReading r(png);
  r.file = std::fopen(path, "rb");
  if (!r.file) return Fail(fnfErr, std::string("PNG import: cannot open '") + path + "': " + std::strerror(errno));
  png_image& image = r.image;
  if (!png.beginRead(&image, r.file))
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + image.message);
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0 || w > kMaxPNGSide || h > kMaxPNGSide || uint64_t(w) * h > kMaxPNGPixels)
    return Fail(ioErr, std::string("PNG import of '") + path + "': the image is " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels; at most " + std::to_string(kMaxPNGSide) + " a side and 32 M pixels in all are taken");
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  png_color white{255, 255, 255};
  if (!png.finishRead(&image, &white, rgb.data(), int32_t(w * 3), nullptr))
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
