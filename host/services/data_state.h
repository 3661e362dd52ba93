// Internal: the per-host state behind the data services.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <sdk/records.h>
#include <toolbox/MacTypes.h>

#include "core/host.h"
#include "kymo/doc/recording.h"

namespace kymo::services {

// One channel's samples of one block, as handed out by HostLockChannelBlockData:
// built at the first lock and kept, locked while the extension holds it.
struct SampleHandle {
  Handle handle = nullptr;
  int32_t locks = 0;
};

class DataState : public HostComponent {
 public:
  ~DataState() override;

  std::shared_ptr<doc::Recording> recording;
  // Key: (channel numbered from 1, block).
  std::map<std::pair<int32_t, int32_t>, SampleHandle> samples;
  // The recording's change count the handles were built at.
  uint32_t builtAt = 0;

  // Disposes of every sample handle; a locked one is reported (the extension
  // would be left with a dangling handle), then disposed all the same.
  void DropSamples(Host& host, const char* why);
  // True when h is one of the sample handles, which only the host disposes or resizes.
  bool HoldsSampleHandle(Handle h) const;
};

DataState& Data(Host& host);

// Identification the host writes into the bytes of a SelectionRecord it owns.
constexpr uint8_t kSelectionMagic[4] = {'K', 'S', 'e', 'l'};
enum : uint8_t { kSelectionPrimary = 1, kSelectionSecondary = 2 };
void FillSelectionRecord(const doc::Recording* recording, doc::SelectionKind kind, SelectionRecord* out);

}  // namespace kymo::services
