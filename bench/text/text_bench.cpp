// Text measuring and drawing of a header readout line; the first use of fonts (faces
// opened, sizes set up, glyphs loaded, hinted and rendered) as a window's controls and
// labels need them; and recording and replaying a picture of six 16000-sample traces.
#include <toolbox/Quickdraw.h>

#include "text/fonts.h"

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

// What a settings window and a display ask of fonts the first time: check box titles
// measured at 12 points of the system font, one too wide measured again at 11, the titles
// drawn, and small labels in the application font measured and drawn. Every iteration
// starts from no face and no strike.
void BM_FirstUse(benchmark::State& state) {
  static const char* const kTitles[] = {"Lead traces", "Line to the current sample", "Mean axis vector",
                                        "Remove offset (each lead starts at 0)", "Direction arrows on the loop"};
  static const char* const kLabels[] = {"I", "aVR", "Selection 1.6 - 7.1 s", "t = 0 ms", "Axis 63\xA1"};
  Port p(600, 400);
  unsigned char s[256];
  auto pstr = [&s](const char* text) {
    s[0] = static_cast<unsigned char>(std::strlen(text));
    std::memcpy(s + 1, text, s[0]);
    return s;
  };
  for (auto _ : state) {
    text::ForgetFonts();
    TextFont(0);
    int16_t v = 20;
    for (const char* title : kTitles) {
      TextSize(12);
      if (StringWidth(pstr(title)) > 230) TextSize(11);
      MoveTo(10, v += 20);
      DrawString(pstr(title));
    }
    TextFont(1);
    TextSize(9);
    for (const char* label : kLabels) {
      benchmark::DoNotOptimize(StringWidth(pstr(label)));
      MoveTo(300, v += 14);
      DrawString(pstr(label));
    }
  }
}
BENCHMARK(BM_FirstUse)->Unit(benchmark::kMicrosecond);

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
