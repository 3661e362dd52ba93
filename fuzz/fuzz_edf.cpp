// Fuzz target: an EDF, EDF+, BDF or BDF+ file from arbitrary bytes must read or fail
// with a RecordingError, never crash, hang or throw anything else; and explaining a
// refusal (DiagnoseEdfHeader, which reads the header's bytes itself) must not read
// outside them. The bytes are written as r.edf, or as r.bdf when the first byte is
// 0xFF, as BDF files begin. Built for libFuzzer with VERIMO_LIBFUZZER; otherwise a
// plain driver over the files named on its command line (or standard input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kymo/doc/edf.h"
#include "kymo/doc/error.h"
#include "kymo/doc/open.h"
#include "recording_check.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFolder folder("kymo-fuzz-edf");
  // A heap copy of exactly `size` bytes, so that a read past the end is caught.
  const std::vector<uint8_t> copy(data, data + size);
  (void)kymo::doc::DiagnoseEdfHeader(copy.data(), copy.size());

  const std::string path = folder.Write(size > 0 && data[0] == 0xFF ? "r.bdf" : "r.edf", data, size);
  ReadAndCheck([&](const kymo::doc::OpenOptions& options) { return kymo::doc::ReadEdf(path, options); });
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(VERIMO_FUZZ_NO_MAIN)
#include "driver_main.h"
#endif
