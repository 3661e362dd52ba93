// The display's costs with the largest data the plug-in holds (16000 samples a lead),
// traces on: a full RenderDisplay of a 1000 x 700 and a 2000 x 2000 frame beside a memset
// of the same pixel buffer, one move of the current sample, and a picture at scale 8.
// The real host runs this process's own copy of the extension, as the tests do.
#include <benchmark/benchmark.h>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/axis.h"
#include "core/host.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "kymo/doc/synthetic.h"
#include "services/data_document.h"
#include "shell/window_loop.h"
#include "window/local_data.h"

extern "C" int32_t Main1(int16_t message, void* block, HostTable* table);

namespace {

constexpr int32_t kSamples = 16000;

// One host, one open analysis window on a synthetic ECG, for the whole run.
struct Session {
  std::unique_ptr<kymo::Host> host;
  std::unique_ptr<kymo::WindowLoop> loop;
  LocalDataHandle local = nullptr;
  WindowRef window = nullptr;

  Session() {
    host = std::make_unique<kymo::Host>();
    host->AttachExtension(&Main1, std::string(VERIMO_BUILD_DIR) + "/bundle/verimo.rsrc");
    kymo::doc::SyntheticEcgOptions options;
    options.duration = 40.0;  // 20000 samples at 500 per second
    options.noise = 0.01;
    auto ecg = kymo::doc::GenerateSyntheticEcg(options);
    kymo::AttachRecording(*host, std::shared_ptr<kymo::doc::Recording>(std::move(ecg.recording)));
    kymo::SetSelection(*host, kymo::doc::SelectionKind::kPrimary, 0, kSamples);
    loop = std::make_unique<kymo::WindowLoop>(*host);
    local = reinterpret_cast<LocalDataHandle>(loop->OpenWindow());
    if (!local) {
      std::fprintf(stderr, "display_bench: the window did not open\n");
      std::exit(1);
    }
    window = (*local)->window;
    (*local)->showTraces = true;
    loop->UpdateAll();
    if ((*local)->dataStatus != kDataValid || (*local)->sampleCount != kSamples) {
      std::fprintf(stderr, "display_bench: %d samples read (status %d)\n", (*local)->sampleCount,
                   (*local)->dataStatus);
      std::exit(1);
    }
  }
  // A window whose plot area is width x height (the plot area is the content less 15).
  void PlotSize(int16_t width, int16_t height) {
    TBSetDesktopSize(int16_t(width + 200), int16_t(height + 200));
    MoveWindow(window, 40, 60, true);
    SizeWindow(window, int16_t(width + 15), int16_t(height + 15), true);
    loop->UpdateAll();
    SetPortWindowPort(window);
  }
};

Session& TheSession() {
  static Session* session = new Session();  // lives to the end of the process
  return *session;
}

void RenderAt(benchmark::State& state, int16_t width, int16_t height) {
  Session& s = TheSession();
  s.PlotSize(width, height);
  const Rect plot = (*s.local)->plotRect;
  if (plot.right - plot.left != width || plot.bottom - plot.top != height) {
    state.SkipWithError("the plot area did not take the size asked for");
    return;
  }
  for (auto _ : state) {
    RenderDisplay(plot, true, 1, s.local);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = double(width) * height;
}

// The same buffer cleared with memset: what touching every pixel once costs.
void MemsetAt(benchmark::State& state, int16_t width, int16_t height) {
  Session& s = TheSession();
  s.PlotSize(width, height);
  int32_t w = 0, h = 0, row = 0;
  uint32_t* px = TBGetPortPixels(GetWindowPort(s.window), &w, &h, &row);
  const size_t bytes = size_t(row) * size_t(h) * sizeof(uint32_t);
  int value = 0;
  for (auto _ : state) {
    std::memset(px, value, bytes);
    value ^= 0xFF;
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = double(w) * h;
}

void BM_RenderDisplay_1000x700(benchmark::State& state) { RenderAt(state, 1000, 700); }
void BM_Memset_1000x700(benchmark::State& state) { MemsetAt(state, 1000, 700); }
void BM_RenderDisplay_2000x2000(benchmark::State& state) { RenderAt(state, 2000, 2000); }
void BM_Memset_2000x2000(benchmark::State& state) { MemsetAt(state, 2000, 2000); }

// The whole update (message 11): erase, buttons, RenderDisplay, controls.
void BM_UpdateWindow_1000x700(benchmark::State& state) {
  Session& s = TheSession();
  s.PlotSize(1000, 700);
  sdk::BlockWindow block{reinterpret_cast<Handle>(s.local), s.window};
  for (auto _ : state) s.host->Send(sdk::kMsgUpdateWindow, &block);
}

// One step of the current sample, as the scroll bar and playback make it.
void BM_SetCurrentSample(benchmark::State& state) {
  Session& s = TheSession();
  s.PlotSize(1000, 700);
  Rect bounds;
  GetPortBounds(GetWindowPort(s.window), &bounds);
  int16_t index = 0;
  for (auto _ : state) {
    index = int16_t((index + 7) % kSamples);
    SetCurrentSample(bounds, index, 1, true, true, s.local);
  }
}

// The display recorded into a picture at scale 8 (what the snapshot's picture routine does).
void BM_PictureAtScale8(benchmark::State& state) {
  Session& s = TheSession();
  s.PlotSize(585, 405);
  Rect frame = (*s.local)->plotRect;
  for (int16_t* v : {&frame.top, &frame.left, &frame.bottom, &frame.right}) *v = int16_t(*v * 8);
  size_t bytes = 0;
  for (auto _ : state) {
    ClipRect(&frame);
    PicHandle picture = OpenPicture(&frame);
    RenderDisplay(frame, false, 8, s.local);
    ClosePicture();
    bytes = size_t(GetHandleSize(reinterpret_cast<Handle>(picture)));
    KillPicture(picture);
  }
  state.counters["picture_bytes"] = double(bytes);
}

// The pieces of a 1000 x 700 render on their own, after one whole render has laid it out.
template <class Piece>
void PieceAt1000x700(benchmark::State& state, Piece piece) {
  Session& s = TheSession();
  s.PlotSize(1000, 700);
  const Rect plot = (*s.local)->plotRect;
  RenderDisplay(plot, true, 1, s.local);
  for (auto _ : state) {
    piece(plot, s.local);
    benchmark::ClobberMemory();
  }
}
void BM_Piece_Loop(benchmark::State& state) {
  PieceAt1000x700(state, [](const Rect& plot, LocalDataHandle local) {
    const Rect dial = (*local)->dialRect;
    ClipRect(&dial);
    DrawLoop(1, local);
    PenNormal();
    ClipRect(&plot);
  });
}
void BM_Piece_Traces(benchmark::State& state) {
  PieceAt1000x700(state, [](const Rect& plot, LocalDataHandle local) {
    for (int16_t k = 1; k <= kLeadCount; ++k) DrawTracePanel(plot, 1, k, true, local);
  });
}
void BM_Piece_LoopPath(benchmark::State& state) {
  PieceAt1000x700(state, [](const Rect&, LocalDataHandle local) {
    static std::vector<Point> pts(kSamples);  // the loop's own buffers are private to it
    static std::vector<double> tr(kSamples);
    display::LoopPath((*local)->dialCenter, display::LeadData(local, kLeadI), display::LeadData(local, kLeadII), kSamples,
                      (*local)->loopScaleX, (*local)->loopScaleY, pts.data(), tr.data());
  });
}
void BM_Piece_Dial(benchmark::State& state) {
  PieceAt1000x700(state, [](const Rect& plot, LocalDataHandle local) {
    const Rect dial = (*local)->dialRect;
    ClipRect(&dial);
    DrawDial(1, true, local);
    ClipRect(&plot);
  });
}

}  // namespace

BENCHMARK(BM_Piece_Loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Piece_Traces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Piece_Dial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Piece_LoopPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset_1000x700)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderDisplay_1000x700)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateWindow_1000x700)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset_2000x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderDisplay_2000x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetCurrentSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureAtScale8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
