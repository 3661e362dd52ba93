// PNG export of ports: a figure drawn as `kymo render --traces` draws one (1015 x 715,
// flat colours: six lead panels of red traces, a dial with black axes and a dense blue
// loop), a port of 200 colours of noise (8 bits a pixel) and a shaded port (RGB, zlib).
// Each iteration writes the file anew; the file's size is reported beside the time.
#include <toolbox/Quickdraw.h>

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int16_t kW = 1015, kH = 715;

std::string OutputPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench_png_" + std::to_string(getpid()) + "_" + name;
}

// An ECG-like trace of n samples across [left, right), around y = mid.
void DrawTrace(int16_t left, int16_t right, int16_t mid, int16_t height, int n, std::mt19937& rng) {
  std::normal_distribution<double> noise(0.0, 1.5);
  for (int i = 0; i < n; ++i) {
    const double t = i / double(n - 1);
    const double beat = std::fmod(t * 20.0, 1.0);
    const double qrs = std::exp(-std::pow((beat - 0.3) / 0.012, 2)) * height - std::exp(-std::pow((beat - 0.33) / 0.01, 2)) * height / 3;
    const double twave = std::exp(-std::pow((beat - 0.6) / 0.05, 2)) * height / 4;
    const int16_t h = int16_t(std::lround(left + t * (right - left - 1)));
    const int16_t v = int16_t(std::lround(mid + t * 10 - qrs - twave + noise(rng)));
    if (i == 0)
      MoveTo(h, v);
    else
      LineTo(h, v);
  }
}

// The figure: white, a grey frame and baseline for each of six panels, their red traces,
// the dial's black axes with boxed labels, a dense blue loop around its centre and a red
// vector, a grey bar along the bottom.
GrafPtr DrawFigure() {
  Rect bounds{0, 0, kH, kW};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  SetPort(port);
  BackColor(whiteColor);
  EraseRect(&bounds);
  std::mt19937 rng(7);
  const RGBColor grey{0xC000, 0xC000, 0xC000}, darkGrey{0x8000, 0x8000, 0x8000}, blue{0x2000, 0x5000, 0xC000};
  for (int col = 0; col < 2; ++col) {
    for (int row = 0; row < 3; ++row) {
      const int16_t left = int16_t(6 + col * 166), top = int16_t(16 + row * 228);
      Rect frame{top, left, int16_t(top + 222), int16_t(left + 158)};
      RGBForeColor(&grey);
      FrameRect(&frame);
      MoveTo(left, int16_t(top + 111));
      LineTo(int16_t(left + 157), int16_t(top + 111));
      ForeColor(redColor);
      DrawTrace(int16_t(left + 1), int16_t(left + 157), int16_t(top + 111), 90, 2667, rng);
    }
  }
  ForeColor(blackColor);
  const int16_t cx = 666, cy = 356;
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3 + M_PI / 6;
    MoveTo(cx, cy);
    LineTo(int16_t(cx + std::lround(330 * std::cos(a))), int16_t(cy + std::lround(330 * std::sin(a))));
    Rect label{int16_t(cy + std::lround(335 * std::sin(a)) - 5), int16_t(cx + std::lround(335 * std::cos(a)) - 5),
               int16_t(cy + std::lround(335 * std::sin(a)) + 6), int16_t(cx + std::lround(335 * std::cos(a)) + 6)};
    FrameRect(&label);
  }
  RGBForeColor(&blue);
  std::normal_distribution<double> wobble(0.0, 6.0);
  for (int i = 0; i < 16000; ++i) {
    const double a = i * 2.0 * M_PI * 23.0 / 16000;
    const double r = 120 + 80 * std::sin(3 * a) + wobble(rng);
    const int16_t h = int16_t(std::lround(cx + 40 + r * std::cos(a))), v = int16_t(std::lround(cy - 60 + 0.8 * r * std::sin(a)));
    if (i == 0)
      MoveTo(h, v);
    else
      LineTo(h, v);
  }
  ForeColor(redColor);
  PenSize(2, 2);
  MoveTo(cx, cy);
  LineTo(int16_t(cx + 60), int16_t(cy - 8));
  PenSize(1, 1);
  RGBForeColor(&darkGrey);
  Rect bar{int16_t(kH - 15), 0, kH, kW};
  PaintRect(&bar);
  SetPort(nullptr);
  return port;
}

// A port of n colours, every pixel one of them at random.
GrafPtr Noise(int16_t w, int16_t h, int colours) {
  Rect bounds{0, 0, h, w};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  int32_t pw, ph, row;
  uint32_t* px = TBGetPortPixels(port, &pw, &ph, &row);
  std::mt19937 rng(3);
  for (int32_t y = 0; y < ph; ++y)
    for (int32_t x = 0; x < pw; ++x) px[y * row + x] = (uint32_t(rng() % uint32_t(colours)) * 0x9E3779u) & 0xFFFFFFu;
  return port;
}

// A shaded port: every pixel its own mix of two gradients (thousands of colours).
GrafPtr Shaded(int16_t w, int16_t h) {
  Rect bounds{0, 0, h, w};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  int32_t pw, ph, row;
  uint32_t* px = TBGetPortPixels(port, &pw, &ph, &row);
  for (int32_t y = 0; y < ph; ++y)
    for (int32_t x = 0; x < pw; ++x) px[y * row + x] = uint32_t(x * 255 / pw) << 16 | uint32_t(y * 255 / ph) << 8 | 0x80;
  return port;
}

void Export(benchmark::State& state, GrafPtr port, const char* name) {
  const std::string path = OutputPath(name);
  for (auto _ : state) {
    if (TBWritePortPNG(port, path.c_str()) != noErr) {
      state.SkipWithError(TBLastPNGError());
      break;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) state.counters["bytes"] = double(st.st_size);
  int32_t w, h, row;
  TBGetPortPixels(port, &w, &h, &row);
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  std::remove(path.c_str());
  TBDisposeOffscreenPort(port);
}

void PNG_Figure(benchmark::State& state) { Export(state, DrawFigure(), "figure.png"); }
void PNG_Noise200(benchmark::State& state) { Export(state, Noise(400, 300, 200), "noise.png"); }
void PNG_ShadedRGB(benchmark::State& state) { Export(state, Shaded(400, 300), "shaded.png"); }

}  // namespace

BENCHMARK(PNG_Figure)->Unit(benchmark::kMicrosecond);
BENCHMARK(PNG_Noise200)->Unit(benchmark::kMicrosecond);
BENCHMARK(PNG_ShadedRGB)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
