// Fuzz target: a WFDB header from arbitrary bytes must parse or fail with a
// RecordingError, never crash. Built for libFuzzer with VERIMO_LIBFUZZER
// (and -fsanitize=fuzzer); otherwise it is a plain driver that runs the
// files named on its command line (or standard input) through the target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kymo/doc/error.h"
#include "kymo/doc/wfdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const kymo::doc::WfdbHeader h = kymo::doc::ParseWfdbHeader(text, "fuzz.hea");
    // What a reader derives from a header must be computable from any header that parses.
    volatile int spf = h.MaxSamplesPerFrame();
    (void)spf;
    for (const auto& s : h.signals) {
      if (!kymo::doc::IsKnownWfdbFormat(s.format) || s.samplesPerFrame < 1 || s.gain == 0) __builtin_trap();
    }
  } catch (const kymo::doc::RecordingError&) {
  }
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(VERIMO_FUZZ_NO_MAIN)
#include "driver_main.h"
#endif
