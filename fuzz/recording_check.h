// What a fuzz target checks of a recording a reader accepted: at least one block and one
// channel, every block within the sample limit, every channel's samples the block's count
// (or none), and every sample readable.
#pragma once
#include <cstdint>

#include "kymo/doc/open.h"
#include "kymo/doc/recording.h"

inline void CheckRecording(const kymo::doc::Recording& r, const kymo::doc::OpenOptions& options) {
  if (r.BlockCount() < 1 || r.ChannelCount() < 1) __builtin_trap();
  for (const auto& b : r.Blocks()) {
    if (b.Count() < 1 || b.Count() > options.maxBlockSamples) __builtin_trap();
    for (int c = 0; c < r.ChannelCount(); ++c) {
      const auto s = b.Samples(c);
      if (!s.empty() && static_cast<int64_t>(s.size()) != b.Count()) __builtin_trap();
      volatile float sink = 0;
      for (float v : s) sink = sink + v;  // touches every sample
    }
  }
}

// Reads with a fuzzer's limit on values (to keep its inputs cheap) and checks what is
// accepted; a refusal with a RecordingError is a fine outcome.
template <class Read>
void ReadAndCheck(Read read) {
  kymo::doc::OpenOptions options;
  options.maxValues = 1 << 22;
  try {
    CheckRecording(*read(options), options);
  } catch (const kymo::doc::RecordingError&) {
  }
}
