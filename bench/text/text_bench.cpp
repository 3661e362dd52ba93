// Text measuring and drawing of a header readout line, and recording and replaying a
// picture of six 16000-sample traces.
#include <toolbox/Quickdraw.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

const unsigned char* Readout() {
  static unsigned char s[256];
  const char* text = "Time 12.345 s   Axis 63.4\xA1   Duration 16.000 s   Mean axis 58.9\xA1";
  s[0] = static_cast<unsigned char>(std::strlen(text));
  std::memcpy(s + 1, text, s[0]);
  return s;
}

struct Port {
  GrafPtr port;
  explicit Port(int16_t w, int16_t h) {
    Rect r{0, 0, h, w};
    port = TBNewOffscreenPort(&r);
    SetPort(port);
  }
  ~Port() { TBDisposeOffscreenPort(port); }
};

void BM_StringWidth(benchmark::State& state) {
  Port p(600, 100);
  TextFont(1);
  TextSize(int16_t(state.range(0)));
  const unsigned char* s = Readout();
  for (auto _ : state) benchmark::DoNotOptimize(StringWidth(s));
}
BENCHMARK(BM_StringWidth)->Arg(9)->Arg(36);

void BM_DrawString(benchmark::State& state) {
  Port p(1400, 100);
  TextFont(1);
  TextSize(int16_t(state.range(0)));
  const unsigned char* s = Readout();
  for (auto _ : state) {
    MoveTo(4, 60);
    DrawString(s);
  }
}
BENCHMARK(BM_DrawString)->Arg(9)->Arg(36);

void DrawTraces() {
  for (int lead = 0; lead < 6; ++lead) {
    const int16_t base = int16_t(40 + lead * 60);
    MoveTo(0, base);
    for (int i = 1; i < 16000; ++i)
      LineTo(int16_t(i / 20), int16_t(base + 25 * std::sin(i * 0.01 + lead)));
  }
}

void BM_RecordTraces(benchmark::State& state) {
  Port p(800, 400);
  Rect frame{0, 0, 400, 800};
  for (auto _ : state) {
    PicHandle pic = OpenPicture(&frame);
    DrawTraces();
    ClosePicture();
    KillPicture(pic);
  }
}
BENCHMARK(BM_RecordTraces)->Unit(benchmark::kMillisecond);

void BM_ReplayTraces(benchmark::State& state) {
  Port p(800, 400);
  Rect frame{0, 0, 400, 800};
  PicHandle pic = OpenPicture(&frame);
  DrawTraces();
  ClosePicture();
  for (auto _ : state) DrawPicture(pic, &frame);
  KillPicture(pic);
}
BENCHMARK(BM_ReplayTraces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
