// Fuzz target: a whole WFDB record from arbitrary bytes must read or fail with
// a RecordingError, never crash, hang or throw anything else. The first two
// bytes (little-endian) give the header's length; the header follows, and the
// rest is the signal file. Both are written as r.hea and r.dat into a scratch
// folder, so the header may name r.dat, or r itself as a segment. Built for
// libFuzzer with VERIMO_LIBFUZZER; otherwise a plain driver over the files
// named on its command line (or standard input).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kymo/doc/error.h"
#include "kymo/doc/open.h"
#include "kymo/doc/wfdb.h"
#include "recording_check.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFolder folder("kymo-fuzz-wfdb");
  size_t headerSize = size;
  if (size >= 2) {
    data += 2;
    size -= 2;
    headerSize = std::min<size_t>(size, static_cast<size_t>(data[-2]) | (static_cast<size_t>(data[-1]) << 8));
  }
  const std::string header = folder.Write("r.hea", data, headerSize);
  folder.Write("r.dat", data + headerSize, size - headerSize);

  ReadAndCheck([&](const kymo::doc::OpenOptions& options) { return kymo::doc::ReadWfdb(header, options); });
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(VERIMO_FUZZ_NO_MAIN)
#include "driver_main.h"
#endif
