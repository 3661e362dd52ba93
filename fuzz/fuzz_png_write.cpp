// Fuzz entry for PNG export: the input is a short program that builds an image (noise,
// runs, stretches like the row above, in any mix and up to a few million pixels, so
// that the deflate blocks fill in every way), which is written and read back with
// libpng; any pixel that differs, or a write or read that fails, aborts.
//
// Built with libFuzzer it is a fuzz target; built plainly it runs the programs in the
// files it is given (or standard input).
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxPixels = size_t(4) << 20;

// The image the program describes: width from the first two bytes, the palette's size
// from the next two (over 256 colours make an RGB file), then two bytes an operation.
struct Builder {
  int32_t width = 1;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> px;
  uint32_t seed = 1;

  uint32_t Random(uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  }
  uint32_t Above() const { return px.size() >= size_t(width) ? px[px.size() - size_t(width)] : palette[0]; }
  void Put(uint32_t c) { px.push_back(c); }
  bool Full() const { return px.size() >= kMaxPixels; }

  void Run(uint8_t op, uint8_t arg) {
    const uint32_t colours = uint32_t(palette.size());
    switch (op % 6) {
      case 0:  // noise
        for (uint32_t n = uint32_t(arg) * 64 + 1; n && !Full(); --n) Put(palette[Random(colours)]);
        break;
      case 1:  // like the row above
        for (uint32_t n = uint32_t(arg) * 16 + 1; n && !Full(); --n) Put(Above());
        break;
      case 2:  // a run of one colour
        for (uint32_t n = uint32_t(arg) * 8 + 1, c = palette[arg % colours]; n && !Full(); --n) Put(c);
        break;
      case 3:  // a long run of the last colour
        for (uint32_t n = uint32_t(arg) * 1024 + 1, c = px.empty() ? palette[0] : px.back(); n && !Full(); --n) Put(c);
        break;
      case 4:  // the rest of the row like the row above
        while (px.size() % size_t(width) && !Full()) Put(Above());
        break;
      default:  // a few fresh pixels in a stretch like the row above
        for (uint32_t n = uint32_t(arg) * 4 + 1; n && !Full(); --n) Put(Random(8) ? Above() : palette[Random(colours)]);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  Builder b;
  b.width = 1 + int32_t((data[0] | data[1] << 8) % 3000);
  const uint32_t colours = 1 + uint32_t((data[2] | data[3] << 8) % 300);
  for (uint32_t k = 0; k < colours; ++k) b.palette.push_back((k * 0x9E3779u) & 0xFFFFFFu);
  b.seed = uint32_t(size) * 2654435761u;
  for (size_t i = 4; i + 1 < size && !b.Full(); i += 2) b.Run(data[i], data[i + 1]);
  if (b.px.empty()) b.Put(b.palette[0]);
  const int32_t height = int32_t((b.px.size() + size_t(b.width) - 1) / size_t(b.width));
  if (height > 4000) return 0;
  while (b.px.size() < size_t(b.width) * size_t(height)) b.Put(b.Above());

  Rect bounds{0, 0, int16_t(height), int16_t(b.width)};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  if (!port) std::abort();
  int32_t w = 0, h = 0, row = 0;
  uint32_t* dst = TBGetPortPixels(port, &w, &h, &row);
  for (int32_t y = 0; y < h; ++y) std::copy_n(b.px.data() + size_t(y) * size_t(w), w, dst + size_t(y) * size_t(row));

  static const std::string path = "/tmp/fuzz_png_write." + std::to_string(getpid()) + ".png";
  if (TBWritePortPNG(port, path.c_str()) != noErr) {
    std::fprintf(stderr, "write failed: %s\n", TBLastPNGError());
    std::abort();
  }
  GrafPtr back = nullptr;
  if (TBReadPNG(path.c_str(), &back) != noErr) {
    std::fprintf(stderr, "read back failed: %s\n", TBLastPNGError());
    std::abort();
  }
  int32_t bw = 0, bh = 0, brow = 0;
  const uint32_t* got = TBGetPortPixels(back, &bw, &bh, &brow);
  if (bw != w || bh != h) std::abort();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((dst[size_t(y) * size_t(row) + size_t(x)] & 0xFFFFFFu) != got[size_t(y) * size_t(brow) + size_t(x)]) {
        std::fprintf(stderr, "pixel (%d, %d) of %d x %d differs\n", int(x), int(y), int(w), int(h));
        std::abort();
      }
  TBDisposeOffscreenPort(back);
  TBDisposeOffscreenPort(port);
  std::remove(path.c_str());
  return 0;
}

#if !defined(VERIMO_LIBFUZZER)
#include "driver_main.h"
#endif
