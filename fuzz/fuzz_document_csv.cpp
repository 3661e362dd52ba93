// Fuzz target: CSV text from arbitrary bytes must read or fail with a
// RecordingError, never crash. Built for libFuzzer with VERIMO_LIBFUZZER;
// otherwise a plain driver over the files named on its command line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kymo/doc/csv.h"
#include "kymo/doc/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kymo::doc::OpenOptions options;
  options.maxValues = 1 << 20;  // keep a fuzzer's inputs cheap
  for (const bool withRate : {false, true}) {
    if (withRate) options.rate = 100.0;
    try {
      const auto r = kymo::doc::ParseCsv(text, "fuzz.csv", options);
      if (r->BlockCount() < 1 || r->ChannelCount() < 1) __builtin_trap();
      for (const auto& b : r->Blocks())
        if (b.Count() < 1 || b.Count() > options.maxBlockSamples) __builtin_trap();
    } catch (const kymo::doc::RecordingError&) {
    }
  }
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(VERIMO_FUZZ_NO_MAIN)
#include "driver_main.h"
#endif
