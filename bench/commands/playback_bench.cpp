// One idle step of playback: the clock moves a tick, the host sends message
// 18, the position advances (at speed 1000 it wraps round the 16000-sample
// selection every tick) and the current sample moves on screen: the XOR
// marks removed and drawn again, the scroll bar and the readouts. With the
// six traces shown and without them; and the idle of a window that is not
// playing, for the cost of the message alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "commands/commands.h"
#include "core/host.h"
#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "kymo/doc/recording.h"
#include "services/data_document.h"
#include "shell/window_loop.h"
#include "window/local_data.h"
#include "window/sync_controls.h"

namespace {

constexpr int32_t kSamples = 16000;

std::shared_ptr<kymo::doc::Recording> Recording() {
  auto r = std::make_shared<kymo::doc::Recording>("bench", "benchmark");
  r->AddChannel(kymo::doc::MakeChannel("I", "mV"));
  r->AddChannel(kymo::doc::MakeChannel("II", "mV"));
  kymo::doc::Segment s;
  s.interval = 0.001;
  s.length = kSamples;
  s.channels.resize(2);
  // A loop that turns once a second, as a heart vector roughly does.
  for (int32_t i = 0; i < kSamples; ++i) {
    const double t = i * 0.001 * 2 * M_PI;
    s.channels[0].push_back(float(std::cos(t)));
    s.channels[1].push_back(float(std::cos(t - M_PI / 3)));
  }
  r->AppendSegment(std::move(s));
  return r;
}

void PlaybackStep(benchmark::State& state, bool traces, bool playing) {
  TBResetDesktop();
  TBUseVirtualClock(true);
  kymo::Host host;
  host.AttachExtension(&Main1, std::string(VERIMO_BUILD_DIR) + "/bundle/verimo.rsrc");
  gHostTable = host.Table();
  kymo::AttachRecording(host, Recording());
  kymo::SetSelection(host, kymo::doc::SelectionKind::kPrimary, 0, kSamples);
  {
    kymo::WindowLoop loop(host);
    auto local = reinterpret_cast<LocalDataHandle>(loop.OpenWindow());
    if (!local) {
      state.SkipWithError("the window did not open");
      return;
    }
    SizeWindow((*local)->window, 1000, 700, true);
    IssueCommandFlag(gExtension, kCommandShowHideWindow, 0, true);
    IssueCommandFlag(gExtension, kCommandSetDisplayOption, kItemShowTraces, traces);
    IssueCommandFlag(gExtension, kCommandSetDisplayOption, kItemLoopPlayback, true);
    loop.TrackActivation();
    loop.UpdateAll();  // reads the data and draws the whole picture
    IssueCommandValue(gExtension, kCommandSetPlaybackSpeed, kSpeedSubCode, 1000);
    if (playing) IssueCommandFlag(gExtension, kCommandSetPlaying, 0, true);
    if ((*local)->dataStatus != kDataValid || (*local)->playing != playing) {
      state.SkipWithError("the data were not read or playback did not start");
      return;
    }
    sdk::Block18 idle{reinterpret_cast<Handle>(local), 1};
    int32_t moved = 0;
    for (auto _ : state) {
      const int32_t before = (*local)->currentIndex;
      TBAdvanceTicks(1);
      host.Send(sdk::kMsgIdle, &idle);
      moved += (*local)->currentIndex != before;
    }
    if (playing && moved != int32_t(state.iterations())) state.SkipWithError("a step did not move the sample");
    state.counters["traces"] = traces;
    loop.CloseAll();
  }
  kymo::DetachRecording(host);
  TBResetDesktop();
}

void BM_PlaybackStepWithTraces(benchmark::State& state) { PlaybackStep(state, true, true); }
void BM_PlaybackStepWithoutTraces(benchmark::State& state) { PlaybackStep(state, false, true); }
void BM_IdleNotPlaying(benchmark::State& state) { PlaybackStep(state, true, false); }

BENCHMARK(BM_PlaybackStepWithTraces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaybackStepWithoutTraces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleNotPlaying)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
