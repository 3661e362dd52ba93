// PNG export and import: round trip of a drawn port, and clear errors.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "qd_art.h"

namespace {

using qdtest::Canvas;

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "qd_" + std::to_string(getpid()) + "_" + name;
}

TEST(PNG, RoundTrip) {
  Canvas cv(13, 7);
  ForeColor(redColor);
  Rect r{1, 2, 6, 9};
  PaintOval(&r);
  RGBColor odd{0x1200, 0x3400, 0x5600};
  RGBForeColor(&odd);
  MoveTo(0, 6);
  LineTo(12, 6);
  const std::string path = TempPath("round.png");
  ASSERT_EQ(TBWritePortPNG(cv.port(), path.c_str()), noErr) << TBLastPNGError();
  GrafPtr back = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &back), noErr) << TBLastPNGError();
  ASSERT_NE(back, nullptr);
  Rect b;
  GetPortBounds(back, &b);
  EXPECT_EQ(b.right, 13);
  EXPECT_EQ(b.bottom, 7);
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(back, &w, &h, &row);
  EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), cv.Pixels());
  EXPECT_EQ(TBGetPixel(back, 0, 6), 0x123456u);
  TBDisposeOffscreenPort(back);
  std::remove(path.c_str());
}

// The PNG's header: bit depth and colour type (3 indexed, 2 RGB).
std::pair<int, int> DepthAndColourType(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  unsigned char b[26] = {};
  const size_t n = f ? std::fread(b, 1, sizeof b, f) : 0;
  if (f) std::fclose(f);
  return n == sizeof b ? std::make_pair(int(b[24]), int(b[25])) : std::make_pair(-1, -1);
}

struct ColourCase {
  int colours;        // distinct colours in the port
  int16_t width;      // odd widths end rows inside a packed byte
  int depth, type;    // what the file should be
};

class PNGColours : public ::testing::TestWithParam<ColourCase> {};

// A port is written with as few bits a pixel as its colours need, or as RGB past 256
// colours, and reads back pixel for pixel. Runs of a colour, single pixels and colours
// that differ only in the top (unused) byte of a pixel are all there.
TEST_P(PNGColours, RoundTripExactly) {
  const ColourCase& c = GetParam();
  constexpr int16_t kHeight = 23;
  Canvas cv(c.width, kHeight);
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
  std::vector<uint32_t> want(size_t(w) * size_t(h));
  uint32_t seed = 99;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Rows alternate between runs of one colour and a new colour each pixel.
      const int k = y % 3 == 0 ? int(x / 5) % c.colours : int((seed >> 8) % uint32_t(c.colours));
      const uint32_t colour = (uint32_t(k) * 0x9E3779u) & 0x00FFFFFFu;
      px[y * row + x] = colour | ((seed & 1) << 24);
      want[size_t(y) * size_t(w) + size_t(x)] = colour;
    }
  }
  // Every colour appears, whatever the random picks did.
  for (int k = 0; k < c.colours && k < w * h; ++k) {
    const uint32_t colour = (uint32_t(k) * 0x9E3779u) & 0x00FFFFFFu;
    px[(k / w) * row + k % w] = colour;
    want[size_t(k / w) * size_t(w) + size_t(k % w)] = colour;
  }
  const std::string path = TempPath(("colours" + std::to_string(c.colours) + ".png").c_str());
  ASSERT_EQ(TBWritePortPNG(cv.port(), path.c_str()), noErr) << TBLastPNGError();
  EXPECT_EQ(DepthAndColourType(path), std::make_pair(c.depth, c.type));
  GrafPtr back = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &back), noErr) << TBLastPNGError();
  int32_t bw, bh, brow;
  uint32_t* got = TBGetPortPixels(back, &bw, &bh, &brow);
  ASSERT_EQ(bw, w);
  ASSERT_EQ(bh, h);
  EXPECT_EQ(std::vector<uint32_t>(got, got + size_t(bw) * size_t(bh)), want);
  TBDisposeOffscreenPort(back);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, PNGColours,
                         ::testing::Values(ColourCase{1, 1, 1, 3}, ColourCase{2, 9, 1, 3}, ColourCase{3, 7, 2, 3},
                                           ColourCase{4, 13, 2, 3}, ColourCase{5, 11, 4, 3},
                                           ColourCase{16, 31, 4, 3}, ColourCase{17, 30, 8, 3},
                                           ColourCase{256, 101, 8, 3}, ColourCase{257, 101, 8, 2},
                                           ColourCase{2000, 97, 8, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.colours) + "colours_" + std::to_string(info.param.width) +
                                  "wide";
                         });

// Pixels written and read back; false (with a failure) when they differ.
void ExpectRoundTrip(GrafPtr port, const char* name) {
  const std::string path = TempPath(name);
  ASSERT_EQ(TBWritePortPNG(port, path.c_str()), noErr) << TBLastPNGError();
  GrafPtr back = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &back), noErr) << TBLastPNGError();
  int32_t w, h, row, bw, bh, brow;
  const uint32_t* want = TBGetPortPixels(port, &w, &h, &row);
  const uint32_t* got = TBGetPortPixels(back, &bw, &bh, &brow);
  ASSERT_EQ(bw, w);
  ASSERT_EQ(bh, h);
  size_t differ = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) differ += (want[y * row + x] & 0xFFFFFFu) != got[y * brow + x];
  EXPECT_EQ(differ, 0u) << name;
  TBDisposeOffscreenPort(back);
  std::remove(path.c_str());
}

// Images whose deflated rows need what small ones do not: runs far longer than one
// match, more codes than one block holds, and symbol counts so skewed that the Huffman
// code must be limited to 15 bits.
TEST(PNG, LargeAndSkewedImagesRoundTrip) {
  {  // one colour: every row a run
    Canvas cv(2000, 300);
    ExpectRoundTrip(cv.port(), "flat.png");
  }
  {  // many colours, few runs: the 8-bit rows make several blocks
    Canvas cv(400, 300);
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    uint32_t seed = 7;
    for (int32_t i = 0; i < w * h; ++i) {
      seed = seed * 1664525u + 1013904223u;
      px[i] = ((seed >> 24) * 0x010101u) ^ (i % 3 ? 0 : 0x00FF00u);
    }
    ExpectRoundTrip(cv.port(), "noisy.png");
  }
  {  // a port's widest rows, as a picture at scale 8 makes them: the reader takes them too
    Canvas cv(16384, 3);
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) px[y * row + x] = (uint32_t(x / 64) * 0x010203u + uint32_t(y)) & 0xFFFFFFu;
    ExpectRoundTrip(cv.port(), "wide.png");
  }
  {  // lines on a background, two colours: 1 bit a pixel, long and short runs
    Canvas cv(1015, 715);
    for (int16_t k = 0; k < 700; k += 7) {
      MoveTo(0, k);
      LineTo(1014, int16_t(714 - k));
    }
    ExpectRoundTrip(cv.port(), "lines.png");
  }
  {
    // One row (no row above: its bytes are the colours' indices), colour k appearing
    // Fibonacci(k) times and never three times in a row: an unlimited Huffman code
    // would give the rarest colours codes of 17 bits and more.
    constexpr int kColours = 18;
    int remaining[kColours];
    int total = 0;
    for (int k = 0, a = 1, b = 1; k < kColours; ++k, b = a + b, a = b - a) total += remaining[k] = a;
    Canvas cv(int16_t(total), 1);
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    int last = -1, repeats = 0;
    for (int i = 0; i < total; ++i) {
      int pick = -1;
      for (int k = 0; k < kColours; ++k)
        if (remaining[k] > 0 && !(k == last && repeats == 2) && (pick < 0 || remaining[k] > remaining[pick])) pick = k;
      ASSERT_GE(pick, 0);
      --remaining[pick];
      repeats = pick == last ? repeats + 1 : 1;
      last = pick;
      px[i] = uint32_t(pick + 1) * 0x0B0D07u;
    }
    ExpectRoundTrip(cv.port(), "skewed.png");
  }
}

// Random pictures of every depth: sizes from one pixel, 1 to 300 colours (white and
// black among them, as in drawings), runs from single pixels to thousands, rows that
// repeat the row above, junk in the unused top byte. Each reads back pixel for pixel.
TEST(PNG, RandomPicturesRoundTrip) {
  uint32_t seed = 2024;
  auto next = [&](uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  for (int it = 0; it < 150; ++it) {
    const int16_t w = int16_t(1 + next(it % 25 == 0 ? 1500 : 300)), h = int16_t(1 + next(it % 25 == 0 ? 300 : 40));
    const int colours = int(1 + next(it % 3 == 0 ? 300 : 20));
    std::vector<uint32_t> palette(static_cast<size_t>(colours));
    for (uint32_t& c : palette) c = (next(1u << 24) * 2654435761u) & 0xFFFFFFu;
    if (next(2)) palette[0] = 0xFFFFFFu;
    if (colours > 1 && next(2)) palette[1] = 0;
    Canvas cv(w, h);
    int32_t pw, ph, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &pw, &ph, &row);
    const uint32_t mode = next(4);
    for (size_t i = 0, n = size_t(pw) * size_t(ph); i < n;) {
      const uint32_t run = mode == 0 ? 1 : mode == 1 ? 1 + next(600) : mode == 2 ? 1 + next(5) : next(10) ? 1 : 1 + next(5000);
      const uint32_t colour = palette[next(uint32_t(colours))];
      for (uint32_t k = 0; k < run && i < n; ++k, ++i) px[i] = colour | (next(2) << 24);
    }
    for (int32_t y = 1; mode == 3 && y < ph; ++y)
      if (next(3) == 0)
        for (int32_t x = 0; x < pw; ++x) px[y * row + x] = px[(y - 1) * row + x];
    ExpectRoundTrip(cv.port(), ("random" + std::to_string(it) + ".png").c_str());
    if (::testing::Test::HasFailure()) break;
  }
}

std::string FileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

void WriteText(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text, f);
  std::fclose(f);
}

// The image data of a PNG file: its IDAT chunks' bytes joined, and its IHDR's width,
// height, depth and colour type; false when the file is not laid out as chunks.
struct ImageData {
  uint32_t width = 0, height = 0;
  int depth = 0, type = 0;
  std::vector<uint8_t> zlib;
};

bool ReadImageData(const std::string& path, ImageData* out) {
  const std::string file = FileText(path);
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  auto get32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = get32(at);
    if (at + 12 + n > file.size()) return false;
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      out->width = get32(at + 8);
      out->height = get32(at + 12);
      out->depth = b[at + 16];
      out->type = b[at + 17];
    } else if (type == "IDAT") {
      out->zlib.insert(out->zlib.end(), b + at + 8, b + at + 8 + n);
    } else if (type == "IEND") {
      return true;
    }
    at += 12 + n;
  }
  return false;
}

// The port written, read back pixel for pixel, and its image data inflated by zlib to
// exactly a filter byte and the packed row for every row.
void ExpectExactFile(GrafPtr port, const char* name, int wantDepth = 0, int wantType = 0) {
  SCOPED_TRACE(name);
  const std::string path = TempPath(name);
  ASSERT_EQ(TBWritePortPNG(port, path.c_str()), noErr) << TBLastPNGError();
  ImageData data;
  ASSERT_TRUE(ReadImageData(path, &data));
  if (wantDepth) {
    EXPECT_EQ(std::make_pair(data.depth, data.type), std::make_pair(wantDepth, wantType));
  }
  const size_t channels = data.type == 2 ? 3 : 1;
  const size_t rowBytes = (size_t(data.width) * channels * size_t(data.depth) + 7) / 8;
  const size_t want = (rowBytes + 1) * data.height;
  // zlib's own inflate, which checks the stream's Adler-32 (libpng's reader does not).
  std::vector<uint8_t> raw(want + 1);
  uLongf got = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &got, data.zlib.data(), data.zlib.size()), Z_OK);
  EXPECT_EQ(got, want);
  std::remove(path.c_str());
  ExpectRoundTrip(port, name);
}

// Ports whose rows repeat the rows above in part or whole, as drawings do: the parts
// like the row above are written as runs without being looked at again, so the cases
// are where those parts start and end.
TEST(PNG, RowsLikeTheRowAboveRoundTrip) {
  struct Case {
    const char* name;
    int16_t w, h;
    int colours;
    int depth, type;  // what the file should be
  } cases[] = {
      {"two_colours", 203, 40, 2, 1, 3},   {"four_colours", 77, 33, 4, 2, 3},
      {"twelve_colours", 1015, 60, 12, 4, 3}, {"sixty_colours", 130, 50, 60, 8, 3},
      {"one_wide", 1, 300, 5, 4, 3},         {"seven_wide", 7, 90, 3, 2, 3},
      {"nine_wide", 9, 90, 16, 4, 3},        {"seventeen_wide", 17, 90, 200, 8, 3},
  };
  for (const Case& c : cases) {
    Canvas cv(c.w, c.h);
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    uint32_t seed = uint32_t(c.w) * 31u + uint32_t(c.colours);
    auto next = [&](uint32_t bound) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % bound;
    };
    auto colour = [&](int k) { return (uint32_t(k) * 0x9E3779u) & 0xFFFFFFu; };
    // Every colour in the first row (wrapping into the next rows of a narrow port).
    for (int k = 0; k < w * h; ++k) px[(k / w) * row + k % w] = colour(k < c.colours ? k : int(next(uint32_t(c.colours))));
    const int first = (c.colours + w - 1) / w;  // rows the colours took
    for (int32_t y = std::max(first, 1); y < h; ++y) {
      uint32_t* r = px + y * row;
      const uint32_t* above = r - row;
      for (int32_t x = 0; x < w; ++x) r[x] = above[x];
      switch (next(6)) {
        case 0:  // like the row above
          break;
        case 1:  // like it but for the unused top byte
          for (int32_t x = 0; x < w; ++x) r[x] ^= (next(256) << 24);
          break;
        case 2:  // its last pixel changed (the chunk past the last whole one, if any)
          r[w - 1] = colour(int(next(uint32_t(c.colours))));
          break;
        case 3:  // its first pixel changed
          r[0] = colour(int(next(uint32_t(c.colours))));
          break;
        case 4: {  // a run of another colour, anywhere, up to the row's end
          const int32_t from = int32_t(next(uint32_t(w))), to = std::min(w, from + 1 + int32_t(next(40)));
          const uint32_t k = colour(int(next(uint32_t(c.colours))));
          for (int32_t x = from; x < to; ++x) r[x] = k;
          break;
        }
        default:  // pixels here and there, a line crossing
          for (int32_t n = int32_t(next(6)); n >= 0; --n) r[next(uint32_t(w))] = colour(int(next(uint32_t(c.colours))));
      }
    }
    ExpectExactFile(cv.port(), (std::string("rows_") + c.name + ".png").c_str(), c.depth, c.type);
    if (::testing::Test::HasFailure()) break;
  }
}

// A run of one colour that goes on across the ends of rows, in rows that differ from the
// rows above only around their ends, and rows that are one colour throughout.
TEST(PNG, RunsAcrossRowEndsRoundTrip) {
  for (int16_t w : {int16_t(5), int16_t(8), int16_t(31), int16_t(64), int16_t(300)}) {
    Canvas cv(w, 40);
    int32_t pw, ph, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &pw, &ph, &row);
    for (int32_t y = 0; y < ph; ++y) {
      for (int32_t x = 0; x < pw; ++x) {
        // Black from three pixels before a row's end to three after the next one's start
        // on even rows; a row of red every fifth row.
        const bool nearEnd = x >= pw - 3 || x < 3;
        px[y * row + x] = y % 5 == 4 ? 0xFF0000u : (nearEnd && y % 2 == 0) ? 0u : 0xFFFFFFu;
      }
    }
    ExpectExactFile(cv.port(), ("ends" + std::to_string(w) + ".png").c_str(), 2, 3);
  }
}

// 256 colours stay indexed and 257 make an RGB file, also when the last colour first
// appears in one changed chunk of a row otherwise like the one above, late in the port.
TEST(PNG, AColourMetLateDecidesTheKind) {
  for (int colours : {256, 257}) {
    Canvas cv(64, 200);
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) px[y * row + x] = y < 4 ? uint32_t((y * w + x) % 255) * 0x010101u : px[(y - 1) * row + x];
    px[190 * row + 37] = 0x123456u;  // colour 256
    if (colours == 257) px[199 * row + 63] = 0x654321u;
    ExpectExactFile(cv.port(), ("late" + std::to_string(colours) + ".png").c_str(), 8, colours == 257 ? 2 : 3);
  }
}

// Indexed images big enough for several deflate blocks, changed everywhere or nowhere,
// and streams inflated by zlib with their check.
TEST(PNG, LargeIndexedStreamsInflate) {
  {
    Canvas cv(600, 400);  // random two-colour noise: literals in every block
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    uint32_t seed = 5;
    for (int32_t i = 0; i < w * h; ++i) {
      seed = seed * 1664525u + 1013904223u;
      px[(i / w) * row + i % w] = (seed >> 16) & 1 ? 0xFFFFFFu : 0x0000FFu;
    }
    ExpectExactFile(cv.port(), "noise2.png", 1, 3);
  }
  {
    Canvas cv(1000, 500);  // one colour: every row like the one above
    ExpectExactFile(cv.port(), "blank.png", 1, 3);
  }
}

// Literals up to just before a deflate block is full, then a stretch like the row above
// and fresh pixels: the stretch's run codes take the block's last places just as the
// fresh pixels are coded, which once wrote past the block (and every token after it).
TEST(PNG, ARunFillingABlockRoundTrips) {
  const int16_t w = 2000;
  uint32_t seed = 77;
  auto next = [&](uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  auto colour = [](uint32_t k) { return (k * 0x9E3779u) & 0xFFFFFFu; };  // 100 of them: 8-bit indices
  for (int32_t noise = 32650; noise < 32790; ++noise) {
    const int32_t rows = noise / w + 2;
    Canvas cv(w, int16_t(rows + 4));
    int32_t pw, ph, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &pw, &ph, &row);
    for (int32_t i = 0; i < pw * ph; ++i) px[(i / pw) * row + i % pw] = colour(next(100));
    // After the noise, rows like the ones above but for 16 fresh pixels late in the
    // second; then noise again, so that anything written past the block is a lot.
    const int32_t last = noise / w, from = noise % w;
    for (int32_t y = last; y < last + 2; ++y)
      for (int32_t x = y == last ? from : 0; x < w; ++x)
        if (y > 0 && !(y == last + 1 && x >= 1800 && x < 1816)) px[y * row + x] = px[(y - 1) * row + x];
    ExpectRoundTrip(cv.port(), ("block_end" + std::to_string(noise) + ".png").c_str());
    if (::testing::Test::HasFailure()) break;
  }
}

// Writing over a file leaves what writing into it would: the same permissions, links
// still links, other names of the file seeing the new picture.
TEST(PNG, OverwritingKeepsTheFileItWrites) {
  Canvas cv(5, 4);
  Rect r{1, 1, 3, 3};
  PaintRect(&r);
  const std::string fresh = TempPath("fresh.png");
  ASSERT_EQ(TBWritePortPNG(cv.port(), fresh.c_str()), noErr);
  const std::string picture = FileText(fresh);
  ASSERT_FALSE(picture.empty());

  const std::string plain = TempPath("plain.png");
  WriteText(plain, "old");
  ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
  ASSERT_EQ(TBWritePortPNG(cv.port(), plain.c_str()), noErr);
  EXPECT_EQ(FileText(plain), picture);
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string target = TempPath("target.png"), link = TempPath("link.png");
  WriteText(target, "old");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(TBWritePortPNG(cv.port(), link.c_str()), noErr);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FileText(target), picture);

  const std::string first = TempPath("first.png"), second = TempPath("second.png");
  WriteText(first, "old");
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  ASSERT_EQ(TBWritePortPNG(cv.port(), second.c_str()), noErr);
  EXPECT_EQ(FileText(first), picture);

  for (const std::string& p : {fresh, plain, target, link, first, second}) std::remove(p.c_str());
}

TEST(PNG, ErrorsNameTheFile) {
  Canvas cv(4, 4);
  EXPECT_EQ(TBWritePortPNG(cv.port(), "/nonexistent-dir/x.png"), fnfErr);
  EXPECT_NE(std::string(TBLastPNGError()).find("/nonexistent-dir/x.png"), std::string::npos);
  EXPECT_EQ(TBWritePortPNG(nullptr, "/tmp/x.png"), paramErr);
  EXPECT_EQ(TBWritePortPNG(cv.port(), nullptr), paramErr);

  GrafPtr back = reinterpret_cast<GrafPtr>(1);
  EXPECT_EQ(TBReadPNG("/nonexistent-dir/y.png", &back), fnfErr);
  EXPECT_EQ(back, nullptr);
  // Not a PNG, and a truncated PNG.
  const std::string junk = TempPath("junk.png");
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not a picture", f);
  std::fclose(f);
  EXPECT_EQ(TBReadPNG(junk.c_str(), &back), ioErr);
  EXPECT_NE(std::string(TBLastPNGError()).find(junk), std::string::npos);
  const std::string good = TempPath("good.png");
  ASSERT_EQ(TBWritePortPNG(cv.port(), good.c_str()), noErr);
  FILE* in = std::fopen(good.c_str(), "rb");
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf, in);
  std::fclose(in);
  f = std::fopen(junk.c_str(), "wb");
  std::fwrite(buf, 1, n / 2, f);
  std::fclose(f);
  EXPECT_EQ(TBReadPNG(junk.c_str(), &back), ioErr);
  EXPECT_EQ(back, nullptr);
  std::remove(junk.c_str());
  std::remove(good.c_str());
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// The signature, the header chunk of an 8-bit RGB PNG of the given size and the first
// bytes of its image data: what a reader sees before it decides how much memory to claim.
std::string WriteHeaderOnlyPNG(const char* name, uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Put32(b, 13);
  const size_t chunk = b.size();
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  Put32(b, w);
  Put32(b, h);
  b.insert(b.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, adaptive filters, not interlaced
  Put32(b, Crc32(b.data() + chunk, b.size() - chunk));
  // The start of a deflate stream and nothing after it: the reader learns the size
  // when it reaches the image data.
  Put32(b, 2);
  const size_t data = b.size();
  b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
  Put32(b, Crc32(b.data() + data, b.size() - data));
  const std::string path = TempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST(PNG, ImagesTooLargeAreRefusedBeforeDecoding) {
  struct Case {
    uint32_t w, h;
    bool tooLarge;
  } cases[] = {
      {16384, 16384, true}, {8192, 8192, true},   {16385, 16, true},   {16, 16385, true},
      {8192, 4097, true},   {1000000, 1, true},   {8192, 4096, false}, {4096, 8192, false},
      {16384, 16, false},   {16, 16384, false},   {16384, 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string path = WriteHeaderOnlyPNG("big.png", c.w, c.h);
    GrafPtr back = reinterpret_cast<GrafPtr>(1);
    EXPECT_EQ(TBReadPNG(path.c_str(), &back), ioErr);
    EXPECT_EQ(back, nullptr);
    const std::string message = TBLastPNGError();
    EXPECT_NE(message.find(path), std::string::npos) << message;
    // A size within the limits gets as far as the missing image data.
    EXPECT_EQ(message.find("at most 16384 a side") != std::string::npos, c.tooLarge) << message;
    std::remove(path.c_str());
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads the PNG with the address space limited to a little more than is in use, and
// exits 0 when that gave memFullErr with a message naming the file.
[[noreturn]] void ReadWithLittleMemory(const std::string& path) {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(2);
  std::fclose(statm);
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(48) << 20);
  const struct rlimit rl = {limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(3);
  GrafPtr back = nullptr;
  const OSErr err = TBReadPNG(path.c_str(), &back);
  const bool named = std::string(TBLastPNGError()).find(path) != std::string::npos;
  std::_Exit(err == memFullErr && back == nullptr && named ? 0 : 4);
}

// Out of memory while decoding an image within the limits is an error, not an abort
// (in a child process; the sanitizers' shadow memory does not fit such a limit).
TEST(PNG, RunningOutOfMemoryIsAnError) {
  const std::string path = WriteHeaderOnlyPNG("nomem.png", 8192, 4096);
  EXPECT_EXIT(ReadWithLittleMemory(path), ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}
#endif

}  // namespace
