#include "data/block_access.h"

#include <algorithm>
#include <limits>

#include "frame/host_services.h"

namespace {
// Never reset: the host hands out one reference for the life of the bundle.
uint32_t dataAccessRef = 0;

// start + count - 1 without signed overflow for hostile positions.
int32_t LastPosition(int32_t start, int32_t count) {
  const int64_t last = int64_t(start) + int64_t(count) - 1;
  return int32_t(std::clamp<int64_t>(last, INT32_MIN, INT32_MAX));
}
}  // namespace

uint32_t DataAccessRef() {
  if (dataAccessRef == 0) dataAccessRef = HostGetDataAccessRef(1);
  return dataAccessRef;
}

Boolean HasReadableSelection() {
  SelectionRecord primary{};
  HostGetPrimarySelection(&primary);
  return HostIsSelectionValid(&primary) && HostIsSelectionReadable(&primary);
}

SelectionRecord GetAnalysisSelection() {
  SelectionRecord primary{};
  HostGetPrimarySelection(&primary);
  if (HostIsSelectionValid(&primary) && HostUsePrimarySelection(&primary)) return primary;
  SelectionRecord secondary{};
  HostGetSecondarySelection(&secondary);
  return secondary;
}

int32_t BlockStartPosition(int16_t block) {
  const BlockPosition position = {block, 0};
  return BlockPositionToSample(&position);
}

int16_t BlockOfSample(int32_t position) { return int16_t(HostBlockOfSample(DataAccessRef(), position)); }

int32_t BlockPositionToSample(const BlockPosition* position) {
  return HostBlockPositionToSample(DataAccessRef(), position);
}

int16_t SamplesInBlock(int16_t block) { return int16_t(HostSamplesInBlock(DataAccessRef(), block)); }

Boolean ChannelHasDataInBlock(int16_t channel, int16_t block) {
  return HostChannelHasDataInBlock(DataAccessRef(), channel, block) != 0;
}

Handle LockChannelBlockData(int16_t channel, int16_t block) {
  return HostLockChannelBlockData(DataAccessRef(), channel, block);
}

void UnlockChannelBlockData(int16_t channel, int16_t block) {
  HostUnlockChannelBlockData(DataAccessRef(), channel, block);
}

void GetBlockInfo(int16_t block, BlockInfoRecord* info) { HostGetBlockInfo(DataAccessRef(), block, info); }

void GetChannelInfo(int16_t channel, int16_t block, ChannelInfoRecord* info) {
  HostGetChannelInfo(DataAccessRef(), channel, block, info);
}

void GetChannelUnits(int16_t channel, int16_t block, UnitsRecord* units) {
  HostGetChannelUnits(DataAccessRef(), channel, block, units);
}

Boolean BlockJoinsPrevious(int16_t block) { return HostBlockJoinsPrevious(DataAccessRef(), block) != 0; }

namespace {

// Samples of a block that holds no data for the channel read as not a number, like the
// samples a recording marks as missing: left as they were, they would be whatever the
// new array's memory held, and a mean over them a plausible wrong axis. The destination
// is dereferenced here, after the last host call before the write.
void FillNotANumber(Handle destination, int32_t at, int32_t count) {
  if (count <= 0) return;
  float* const samples = reinterpret_cast<float*>(*destination) + at;
  std::fill(samples, samples + count, std::numeric_limits<float>::quiet_NaN());
}

}  // namespace

void ReadLeadSamples(Handle destination, int16_t channel, int32_t start, int32_t count) {
  const int16_t first = BlockOfSample(start);
  const int16_t last = BlockOfSample(LastPosition(start, count));
  if (!destination) return;
  constexpr int32_t kBytes = int32_t(sizeof(float));
  int32_t filled = 0;
  // A 32-bit counter, so that a range ending in block 32767 still terminates.
  for (int32_t b = first; b <= last; ++b) {
    const int16_t block = int16_t(b);
    Handle data = LockChannelBlockData(channel, block);
    const int32_t n = SamplesInBlock(block);
    if (b == first) {
      const int32_t offset = start - BlockStartPosition(block);
      const int32_t take = std::max<int32_t>(0, std::min(n - offset, count));
      // The destination is dereferenced here, after the last host call before the copy,
      // because any host call may have moved it.
      if (data && offset >= 0 && take > 0)
        HostMoveBytes(*data + offset * kBytes, *destination, take * kBytes);
      else
        FillNotANumber(destination, 0, take);
      filled = take;
    } else {
      const int32_t take = std::max<int32_t>(0, std::min(n, count - filled));
      if (data && take > 0)
        HostMoveBytes(*data, *destination + filled * kBytes, take * kBytes);
      else
        FillNotANumber(destination, filled, take);
      filled += take;
    }
    UnlockChannelBlockData(channel, block);
    HostBusyTick(15);
  }
}

double PhysicalToData(double value, const UnitsRecord& units) {
  if (units.conversionOn) return (value - units.conversionOffset) / (units.baseFactor * units.conversionScale);
  return value / units.baseDivisor;
}
