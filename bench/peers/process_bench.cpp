// What one `kymo render` of compare.sh spends its time on, piece by piece and in
// process: opening the PTB record (header, both signal files, 15 signals of 38400
// samples decoded and checksummed), writing the rendered figure as PNG, and the
// whole render (bundle loaded, window drawn, PNG written). Process start and exit
// are what compare.sh adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>

#include "kymo/doc/open.h"
#include "shell/render.h"

namespace {

const std::string kRecord = std::string(VERIMO_DATA_DIR) + "/ptb/s0010_re.hea";

std::string TempPng(const char* name) { return "/tmp/peers_bench_" + std::to_string(getpid()) + "_" + name + ".png"; }

bool HaveRecord(benchmark::State& state) {
  if (access(kRecord.c_str(), R_OK) == 0) return true;
  state.SkipWithError(("no recording " + kRecord).c_str());
  return false;
}

kymo::RenderRequest Request(const std::string& output) {
  kymo::RenderRequest r;
  r.bundleDir = std::string(VERIMO_BUILD_DIR) + "/bundle";
  r.echoMessages = false;
  r.recordPath = kRecord;
  r.selection = "#0:#16000";
  r.width = 1015;
  r.height = 715;
  r.output = output;
  // --traces, issued as kymo render issues it: SetDisplayOption (command 5) with the
  // settings dialog's item 2, through the host's flag-command service.
  r.actions.push_back([](kymo::RenderSession& s, std::string*, bool*) {
    using Service = void (*)(uint32_t, int32_t, uint32_t);
    const auto selector = static_cast<uint16_t>(s.host.CommandSelector(s.host.ExtensionId(), 5));
    reinterpret_cast<Service>(s.host.Table()->entry[16])(selector, 2, 1u);
    return true;
  });
  return r;
}

void OpenPtbRecord(benchmark::State& state) {
  if (!HaveRecord(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(kymo::doc::OpenRecording(kRecord));
}
BENCHMARK(OpenPtbRecord)->Unit(benchmark::kMillisecond);

// The figure as kymo render draws it (read back from its PNG), written again.
void WriteFigurePng(benchmark::State& state) {
  if (!HaveRecord(state)) return;
  const std::string first = TempPng("figure"), again = TempPng("again");
  const kymo::RenderRequest request = Request(first);
  const kymo::RenderOutcome outcome = kymo::RunRender(request);
  GrafPtr port = nullptr;
  if (outcome.exitCode != 0 || TBReadPNG(first.c_str(), &port) != noErr) {
    state.SkipWithError(("no figure: " + outcome.error + TBLastPNGError()).c_str());
    return;
  }
  for (auto _ : state)
    if (TBWritePortPNG(port, again.c_str()) != noErr) state.SkipWithError(TBLastPNGError());
  TBDisposeOffscreenPort(port);
  std::remove(first.c_str());
  std::remove(again.c_str());
}
BENCHMARK(WriteFigurePng)->Unit(benchmark::kMillisecond);

// The same port with a colour of its own in every pixel of a 64 x 64 corner: more
// than 256 colours, written as RGB.
void WriteManyColourPng(benchmark::State& state) {
  Rect bounds{0, 0, 715, 1015};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  int32_t w = 0, h = 0, row = 0;
  uint32_t* px = TBGetPortPixels(port, &w, &h, &row);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) px[y * row + x] = uint32_t(y * 64 + x) * 0x0401u;
  const std::string path = TempPng("rgb");
  for (auto _ : state)
    if (TBWritePortPNG(port, path.c_str()) != noErr) state.SkipWithError(TBLastPNGError());
  TBDisposeOffscreenPort(port);
  std::remove(path.c_str());
}
BENCHMARK(WriteManyColourPng)->Unit(benchmark::kMillisecond);

void WholeRender(benchmark::State& state) {
  if (!HaveRecord(state)) return;
  const std::string path = TempPng("whole");
  for (auto _ : state) {
    TBResetDesktop();
    const kymo::RenderOutcome outcome = kymo::RunRender(Request(path));
    if (outcome.exitCode != 0) state.SkipWithError(outcome.error.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(WholeRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
