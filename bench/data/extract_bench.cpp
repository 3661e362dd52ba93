// Reading 16000 samples of two input leads and deriving the other four, through
// the real host's data services in process, with the selection in one block or
// spread over 10 or 100 blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>

#include "core/host.h"
#include "data/extract.h"
#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "kymo/doc/recording.h"
#include "services/data_document.h"
#include "window/local_data.h"

namespace {

constexpr int32_t kSamples = 16000;

// Both channels go into one segment, cut into blocks of kSamples / blocks samples: 16000 for 1,
// 1600 for 10, 160 for 100. The division is an integer one, so blocks must not be 0.
std::shared_ptr<kymo::doc::Recording> Recording(int blocks) {
  auto r = std::make_shared<kymo::doc::Recording>("bench", "benchmark");
  r->AddChannel(kymo::doc::MakeChannel("I", "mV"));
  r->AddChannel(kymo::doc::MakeChannel("II", "mV"));
  kymo::doc::Segment s;
  s.interval = 0.001;
  s.length = kSamples;
  s.channels.resize(2);
  // The channel number shifts the phase by one radian, so the two leads carry different data.
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < kSamples; ++i) s.channels[size_t(c)].push_back(float(std::sin(i * 0.01 + c)));
  r->AppendSegment(std::move(s), kSamples / blocks);
  return r;
}

// A local-data record as the window's open leaves it, with the bundle's lead table.
LocalDataHandle MakeLocal(kymo::Host& host) {
  // Get1Resource searches only the current resource file, so the extension's file is made current
  // for the lookup and the caller's is put back after it.
  const int16_t saved = CurResFile();
  UseResFile(host.ExtensionResourceFile());
  Handle table = Get1Resource(FOUR_CC('c', 'T', 'a', 'b'), 128);
  UseResFile(saved);
  // Cleared memory makes every field not set below start at zero.
  auto local = reinterpret_cast<LocalDataHandle>(NewHandleClear(sizeof(LocalDataType)));
  // Without the table the coefficients stay zero; a table longer than 864 bytes is cut there.
  if (table) std::memcpy((*local)->leadCoefficients, *table, std::min<size_t>(GetHandleSize(table), 864));
  (*local)->leadChannel[0] = 1;
  (*local)->leadChannel[1] = 2;
  (*local)->primaryLead = 1;
  (*local)->secondaryLead = 2;
  (*local)->removeOffset = true;
  (*local)->channelCount = 2;
  return local;
}

void BM_ExtractLeadData(benchmark::State& state) {
  kymo::Host host;
  host.AttachExtension(&Main1, std::string(VERIMO_BUILD_DIR) + "/bundle/verimo.rsrc");
  // ExtractLeadData is called directly, not by a message, so the host table is set by hand first.
  gHostTable = host.Table();
  const int blocks = int(state.range(0));
  kymo::AttachRecording(host, Recording(blocks));
  kymo::SetSelection(host, kymo::doc::SelectionKind::kPrimary, 0, kSamples);
  LocalDataHandle local = MakeLocal(host);
  for (auto _ : state) {
    (*local)->dataStatus = kDataStale;
    // The status was just set to stale, so the check below cannot pass on the previous iteration's
    // result.
    ExtractLeadData(local);
    if ((*local)->dataStatus != kDataValid || (*local)->sampleCount != kSamples) {
      state.SkipWithError("the read failed");
      break;
    }
    benchmark::DoNotOptimize((*local)->meanAxis);
  }
  state.counters["blocks"] = blocks;
  // Counts samples per lead, not multiplied by the number of leads.
  state.SetItemsProcessed(state.iterations() * kSamples);
  // The sample handles are reachable only through the record, so they go first.
  for (Handle& h : (*local)->leadSamples)
    if (h) DisposeHandle(h);
  DisposeHandle(reinterpret_cast<Handle>(local));
  kymo::DetachRecording(host);
}
BENCHMARK(BM_ExtractLeadData)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
