// PNG export and import of ports through libpng. Export uses libpng's full API: the
// pictures are mostly flat colour, so a port of at most 256 colours is written as an
// indexed image packed to 1, 2, 4 or 8 bits a pixel and deflated as runs (deflate was
// most of a render's output time, and an indexed image hands it a third to a 24th of
// the bytes of RGB); other ports are written as RGB. Both are lossless. Import uses
// the simplified API, which expands every colour type to RGB.
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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
bool PackNibbles(const GrafPort* p, Palette& palette, uint8_t* out, size_t rowBytes) {
  const size_t w = size_t(p->width);
  // The colour of the pixels just seen and its index; false past 16 colours.
  uint32_t colour = ~0u;
  unsigned index = 0;
  auto indexOf = [&](uint32_t px) {
    const uint32_t c = px & kRGB;
    if (c != colour) {
      const int i = palette.Add(c);
      if (i < 0 || i >= 16) return false;
      colour = c;
      index = unsigned(i);
    }
    return true;
  };
  for (int32_t y = 0; y < p->height; ++y) {
    const uint32_t* px = p->pixels.data() + size_t(y) * w;
    uint8_t* row = out + size_t(y) * rowBytes;
    size_t x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: all of the last colour seen (most, in flat pictures)
    // are four bytes of its index; others go pixel by pixel.
    const __m128i mask = _mm_set1_epi32(int(kRGB));
    for (; x + 8 <= w; x += 8) {
      const __m128i want = _mm_set1_epi32(int(colour));
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), mask);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), mask);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(a, want), _mm_cmpeq_epi32(b, want))) == 0xFFFF) {
        const uint32_t four = index * 0x11111111u;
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

// libpng's state while writing, released on every way out.
struct PNGWriting {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
  ~PNGWriting() {
    if (png) png_destroy_write_struct(&png, &info);
    if (file) std::fclose(file);
  }
};

void OnPNGError(png_structp png, png_const_charp message) {
  auto* w = static_cast<PNGWriting*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnPNGWarning(png_structp, png_const_charp) {}

// The port as libpng is handed it: indexed (colours, and for at most 16 the rows
// packed 4 bits a pixel) or RGB.
struct Image {
  const GrafPort* port = nullptr;
  Palette palette;
  bool indexed = false;
  int depth = 8;
  std::vector<uint8_t> nibbles;
  size_t nibbleRowBytes = 0;
  std::vector<uint8_t> row;  // one row as written
};

void Prepare(const GrafPort* p, Image& image) {
  image.port = p;
  image.nibbleRowBytes = (size_t(p->width) + 1) / 2;
  image.nibbles.resize(image.nibbleRowBytes * size_t(p->height));
  if (PackNibbles(p, image.palette, image.nibbles.data(), image.nibbleRowBytes)) {
    const int n = image.palette.Count();
    image.indexed = true;
    image.depth = n <= 2 ? 1 : n <= 4 ? 2 : 4;
  } else {
    image.nibbles = {};
    image.palette = Palette();
    image.indexed = CollectColours(p, image.palette);
    image.depth = 8;
  }
  image.row.resize(size_t(p->width) * 3);
}

// Row y as written.
const uint8_t* Row(Image& image, int32_t y) {
  const GrafPort* p = image.port;
  const uint8_t* nibbles = image.nibbles.data() + size_t(y) * image.nibbleRowBytes;
  uint8_t* row = image.row.data();
  if (!image.indexed) {
    RGBRow(p, y, row);
  } else if (image.depth == 8) {
    IndexRow8(p, y, image.palette, row);
  } else if (image.depth == 4) {
    return nibbles;
  } else if (image.depth == 2) {
    Repack<2>(nibbles, size_t(p->width), row);
  } else {
    Repack<1>(nibbles, size_t(p->width), row);
  }
  return row;
}

// Writes the image; false with w.message set when libpng failed. libpng leaves this
// frame by longjmp on an error, so nothing here has a destructor: the buffers are the
// caller's.
bool Encode(PNGWriting& w, Image& image) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  const GrafPort* p = image.port;
  png_init_io(w.png, w.file);
  png_set_IHDR(w.png, w.info, png_uint_32(p->width), png_uint_32(p->height), image.depth,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed) {
    png_color colours[256];
    const int count = image.palette.Count();
    for (int i = 0; i < count; ++i) {
      const uint32_t c = image.palette.Colour(i);
      colours[i] = png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)};
    }
    png_set_PLTE(w.png, w.info, colours, count);
    png_set_check_for_invalid_index(w.png, 0);  // no check: every index is one of the palette's
  }
  png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
  // Each row differenced from the one above (a row like it becomes zeros); flat colour
  // deflated as runs, an RGB image, more likely shaded, at the fastest level.
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(w.png, 1);
  png_set_compression_strategy(w.png, image.indexed ? Z_RLE : Z_DEFAULT_STRATEGY);
  png_set_compression_buffer_size(w.png, 32768);
  png_write_info(w.png, w.info);
  for (int32_t y = 0; y < p->height; ++y) png_write_row(w.png, Row(image, y));
  png_write_end(w.png, w.info);
  return true;
}

OSErr WritePortPNG(GrafPort* p, const char* path) {
  Image image;
  Prepare(p, image);
  PNGWriting w;
  w.file = std::fopen(path, "wb");
  if (!w.file) return Fail(fnfErr, std::string("PNG export: cannot create '") + path + "': " + std::strerror(errno));
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnPNGError, OnPNGWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) return Fail(memFullErr, std::string("PNG export to '") + path + "': not enough memory");
  if (!Encode(w, image)) return Fail(ioErr, std::string("PNG export to '") + path + "' failed: " + w.message);
  FILE* f = w.file;
  w.file = nullptr;
  const bool flushed = std::fflush(f) == 0;
  const int savedErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed)
    return Fail(ioErr, std::string("PNG export: cannot write '") + path + "': " + std::strerror(savedErrno ? savedErrno : errno));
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
