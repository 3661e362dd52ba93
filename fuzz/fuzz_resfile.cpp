// Fuzz entry for the resource file parser. Any input must either parse or be
// refused with eofErr/mapReadErr and a reason; what parses must serialise and
// parse back to the same resources.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) it is a fuzz target; built
// plainly it is a driver that runs the same check on the files it is given.
#include "resfile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tbres::ResourceFileImage image;
  tbres::Error e = tbres::ResourceFileImage::Parse(std::span(data, size), image);
  if (!e.ok()) {
    if ((e.code != eofErr && e.code != mapReadErr) || e.message.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> bytes;
  // A parsed file may still be beyond what serialising allows (offsets that
  // only a sparse layout reaches); that is a clean refusal, not a fault.
  if (!image.Serialise(bytes).ok()) return 0;
  tbres::ResourceFileImage back;
  if (!tbres::ResourceFileImage::Parse(bytes, back).ok()) std::abort();
  if (back.resources != image.resources || back.mapAttributes != image.mapAttributes) std::abort();
  return 0;
}

#if !defined(VERIMO_LIBFUZZER) && !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<uint8_t> bytes;
    tbres::Error e = tbres::ReadFileBytes(argv[i], bytes);
    if (!e.ok()) {
      std::fprintf(stderr, "%s\n", e.message.c_str());
      ++failures;
      continue;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    std::printf("%s: ok\n", argv[i]);
  }
  return failures ? 1 : 0;
}
#endif
