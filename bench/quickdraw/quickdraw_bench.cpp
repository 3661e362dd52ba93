// QuickDraw raster against references: a 16000-segment polyline in a 1000 x 700 port
// beside cairo (unantialiased, same port size, same points), and a full-port EraseRect
// beside a memset of the same buffer.
#include <toolbox/Quickdraw.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#ifdef QD_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

// Share of the frame the drawing covers, reported beside the times so that the two
// renderers can be seen to paint comparable areas.
double Covered(const uint32_t* px, size_t n) {
  size_t c = 0;
  for (size_t i = 0; i < n; ++i) c += (px[i] & 0xFFFFFF) != 0xFFFFFF;
  return double(c) / double(n);
}

constexpr int kW = 1000, kH = 700, kPoints = 16001;  // 16000 segments

struct Pt {
  int16_t h, v;
};

// A trace as the lead panels draw it: every sample, x advancing by 1/16 pixel, an
// ECG-like wave with noise (mostly short, steep segments).
std::vector<Pt> Trace() {
  std::vector<Pt> pts(kPoints);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (int i = 0; i < kPoints; ++i) {
    double t = i / double(kPoints - 1);
    double beat = std::fmod(t * 12.0, 1.0);
    double qrs = std::exp(-std::pow((beat - 0.3) / 0.012, 2)) * 260.0 - std::exp(-std::pow((beat - 0.33) / 0.01, 2)) * 80.0;
    double twave = std::exp(-std::pow((beat - 0.6) / 0.05, 2)) * 60.0;
    pts[i].h = int16_t(std::lround(t * (kW - 3) + 1));
    pts[i].v = int16_t(std::lround(kH * 0.6 - qrs - twave + noise(rng)));
  }
  return pts;
}

// A vector loop as the dial draws it: a noisy closed path around the centre, longer
// segments in every direction.
std::vector<Pt> Loop() {
  std::vector<Pt> pts(kPoints);
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 4.0);
  for (int i = 0; i < kPoints; ++i) {
    double a = i * 2.0 * M_PI * 7.0 / kPoints;
    double r = 300.0 * std::sin(3.0 * a) + 20.0;
    pts[i].h = int16_t(std::lround(kW / 2 + r * std::cos(a) + noise(rng)));
    pts[i].v = int16_t(std::lround(kH / 2 + r * std::sin(a) * 0.9 + noise(rng)));
  }
  return pts;
}

const std::vector<Pt>& Points(int which) {
  static const std::vector<Pt> trace = Trace(), loop = Loop();
  return which == 0 ? trace : loop;
}

void QD_Polyline(benchmark::State& state) {
  const std::vector<Pt>& pts = Points(int(state.range(0)));
  const int16_t pen = int16_t(state.range(1));
  Rect bounds{0, 0, kH, kW};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  SetPort(port);
  PenSize(pen, pen);
  ForeColor(redColor);
  for (auto _ : state) {
    MoveTo(pts[0].h, pts[0].v);
    for (size_t i = 1; i < pts.size(); ++i) LineTo(pts[i].h, pts[i].v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * (kPoints - 1));
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(port, &w, &h, &row);
  state.counters["covered"] = Covered(px, size_t(w) * h);
  SetPort(nullptr);
  TBDisposeOffscreenPort(port);
}

#ifdef QD_BENCH_CAIRO
// cairo with antialiasing off, a square cap and bevel joins, the path offset by half the
// pen so that it covers the pixels the QuickDraw pen (hanging below and right) covers.
// state.range(2): 0 = the polyline as one path and one stroke (cairo's fast case),
// 1 = one stroke per segment (what a LineTo per sample asks for).
void Cairo_Polyline(benchmark::State& state) {
  const std::vector<Pt>& pts = Points(int(state.range(0)));
  const double pen = double(state.range(1)), off = pen / 2.0;
  const bool perSegment = state.range(2) != 0;
  std::vector<uint32_t> buffer(size_t(kW) * kH, 0xFFFFFFFF);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, kW);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(buffer.data()),
                                                                 CAIRO_FORMAT_RGB24, kW, kH, stride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, pen);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
  for (auto _ : state) {
    if (perSegment) {
      for (size_t i = 1; i < pts.size(); ++i) {
        cairo_move_to(cr, pts[i - 1].h + off, pts[i - 1].v + off);
        cairo_line_to(cr, pts[i].h + off, pts[i].v + off);
        cairo_stroke(cr);
      }
    } else {
      cairo_move_to(cr, pts[0].h + off, pts[0].v + off);
      for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].h + off, pts[i].v + off);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * (kPoints - 1));
  state.counters["covered"] = Covered(buffer.data(), buffer.size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
#endif

void QD_EraseRect(benchmark::State& state) {
  Rect bounds{0, 0, kH, kW};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  SetPort(port);
  BackColor(whiteColor);
  for (auto _ : state) {
    EraseRect(&bounds);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
  SetPort(nullptr);
  TBDisposeOffscreenPort(port);
}

void Memset_Frame(benchmark::State& state) {
  std::vector<uint32_t> buffer(size_t(kW) * kH);
  for (auto _ : state) {
    std::memset(buffer.data(), 0xFF, buffer.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}

}  // namespace

// Arguments: points (0 trace, 1 loop), pen size.
BENCHMARK(QD_Polyline)->ArgNames({"path", "pen"})->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->Unit(benchmark::kMicrosecond);
#ifdef QD_BENCH_CAIRO
BENCHMARK(Cairo_Polyline)
    ->ArgNames({"path", "pen", "perSegment"})
    ->Args({0, 1, 0})->Args({0, 8, 0})->Args({1, 1, 0})->Args({1, 8, 0})
    ->Args({0, 1, 1})->Args({0, 8, 1})->Args({1, 1, 1})->Args({1, 8, 1})
    ->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(QD_EraseRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset_Frame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
