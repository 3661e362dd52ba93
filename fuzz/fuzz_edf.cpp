// Fuzz target: an EDF, EDF+, BDF or BDF+ file from arbitrary bytes must read or fail
// with a RecordingError, never crash, hang or throw anything else; and explaining a
// refusal (DiagnoseEdfHeader, which reads the header's bytes itself) must not read
// outside them. The bytes are written as r.edf, or as r.bdf when the first byte is
// 0xFF, as BDF files begin. Built for libFuzzer with VERIMO_LIBFUZZER; otherwise a
// plain driver over the files named on its command line (or standard input).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kymo/doc/edf.h"
#include "kymo/doc/error.h"
#include "kymo/doc/open.h"
#include "recording_check.h"

namespace {

std::string ScratchFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "kymo-fuzz-edf-XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) __builtin_trap();
  return buf.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ScratchFolder();
  // A heap copy of exactly `size` bytes, so that a read past the end is caught.
  const std::vector<uint8_t> copy(data, data + size);
  (void)kymo::doc::DiagnoseEdfHeader(copy.data(), copy.size());

  const std::string path = folder + (size > 0 && data[0] == 0xFF ? "/r.bdf" : "/r.edf");
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) __builtin_trap();
  }
  kymo::doc::OpenOptions options;
  options.maxValues = 1 << 22;  // keep a fuzzer's inputs cheap
  try {
    CheckRecording(*kymo::doc::ReadEdf(path, options), options);
  } catch (const kymo::doc::RecordingError&) {
  }
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(VERIMO_FUZZ_NO_MAIN)
#include "driver_main.h"
#endif
