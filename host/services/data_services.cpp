// The document data services: selections, blocks, channels, their scaling and
// units, and the channel samples, answered from the attached recording.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/TextUtils.h>

#include "core/services.h"
#include "kymo/doc/units.h"
#include "services/data_document.h"
#include "services/data_state.h"

namespace {

using kymo::Host;
using kymo::TheHost;
using kymo::doc::Recording;
using kymo::services::Data;

std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

// The recording for a block or channel service, or nullptr after reporting why not.
Recording* RecordingFor(const char* service, uint32_t ref) {
  Host& host = TheHost();
  if (ref != kymo::kDataAccessRef) {
    host.ReportProblem(std::string(service) + ": unknown data-access reference " + Hex(ref));
    return nullptr;
  }
  Recording* r = kymo::AttachedRecording(host);
  if (!r) host.ReportProblem(std::string(service) + ": no recording is attached");
  return r;
}

bool ValidBlock(const char* service, const Recording& r, int32_t block) {
  if (block >= 0 && block < r.BlockCount()) return true;
  TheHost().ReportProblem(std::string(service) + ": no block " + std::to_string(block));
  return false;
}

bool ValidChannel(const char* service, const Recording& r, int32_t channel) {
  if (channel >= 1 && channel <= r.ChannelCount()) return true;
  TheHost().ReportProblem(std::string(service) + ": no channel " + std::to_string(channel));
  return false;
}

bool OwnRecord(const SelectionRecord* s) {
  return s && std::memcmp(s->host0, kymo::services::kSelectionMagic, 4) == 0;
}

bool RecordValid(const SelectionRecord* s) { return OwnRecord(s) && s->host0[5] != 0 && s->start <= s->end; }

// Units the host knows (a dimension ParseUnit recognised) have a physical scale;
// anything else, counts from a converter among them, is shown as the raw value.
bool IsPhysical(const kymo::doc::Unit& unit) { return kymo::doc::IsKnownDimension(unit.dimension); }

// Voltages reach the extension in millivolts, whatever unit the file uses: its display's
// full scale is a couple of data units (an ECG's millivolts), so samples in microvolts
// would be drawn a thousand times too large. The factor that brings a channel's
// samples to what the extension is handed: 1 for anything but a voltage in another unit.
constexpr double kMillivolt = 1e-3;
bool InMillivolts(const kymo::doc::Channel& c) { return c.unit.dimension == "V"; }
double PresentedFactor(const kymo::doc::Channel& c) {
  return InMillivolts(c) && c.unit.magnitude != kMillivolt ? c.unit.magnitude / kMillivolt : 1.0;
}

// A UTF-8 unit text as a Pascal string of at most `capacity` - 1 Mac OS Roman characters.
void UnitName(const std::string& utf8, unsigned char* out, size_t capacity) {
  Str255 text;
  kymo::UTF8ToPascal(utf8, text);
  const size_t n = std::min<size_t>(text[0], capacity - 1);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, text + 1, n);
}

// The unit text a record shows, bounded by its field, parsed.
kymo::doc::Unit ParseRecordUnit(const UnitsRecord& units) {
  const unsigned char* name = units.conversionOn ? units.unitName : units.baseUnitName;
  const size_t capacity = units.conversionOn ? sizeof units.unitName : sizeof units.baseUnitName;
  Str255 text;
  const size_t n = std::min<size_t>(name[0], capacity - 1);
  text[0] = static_cast<unsigned char>(n);
  std::memcpy(text + 1, name + 1, n);
  return kymo::doc::ParseUnit(kymo::PascalToUTF8(text));
}

}  // namespace

// ---- selections ----

extern "C" uint32_t KymoHostGetDataAccessRef(int32_t which) {
  if (which != 1) {
    TheHost().ReportProblem("HostGetDataAccessRef: unknown argument " + std::to_string(which));
    return 0;
  }
  return kymo::kDataAccessRef;
}

extern "C" void KymoHostGetPrimarySelection(SelectionRecord* selection) {
  if (!selection) return;
  kymo::services::FillSelectionRecord(kymo::AttachedRecording(TheHost()), kymo::doc::SelectionKind::kPrimary,
                                      selection);
}

extern "C" void KymoHostGetSecondarySelection(SelectionRecord* selection) {
  if (!selection) return;
  kymo::services::FillSelectionRecord(kymo::AttachedRecording(TheHost()), kymo::doc::SelectionKind::kSecondary,
                                      selection);
}

extern "C" uint32_t KymoHostIsSelectionValid(const SelectionRecord* selection) { return RecordValid(selection); }

// Readable: the recording holds the range, and its first sample is a sample
// (not a position in a gap between blocks).
extern "C" uint32_t KymoHostIsSelectionReadable(const SelectionRecord* selection) {
  if (!RecordValid(selection)) return false;
  const Recording* r = kymo::AttachedRecording(TheHost());
  if (!r || r->BlockCount() == 0) return false;
  if (selection->start < r->FirstPosition() || selection->end > r->EndPosition()) return false;
  if (selection->start < selection->end) {
    const kymo::doc::Block& b = r->GetBlock(r->BlockOfSample(selection->start));
    if (selection->start < b.Start() || selection->start >= b.End()) return false;
  }
  return true;
}

// The primary selection is the analysed range unless the document has set a
// secondary one that can be read: the extension checks only the primary's.
extern "C" uint32_t KymoHostUsePrimarySelection(const SelectionRecord* selection) {
  if (!RecordValid(selection) || selection->host0[4] != kymo::services::kSelectionPrimary) return false;
  const Recording* r = kymo::AttachedRecording(TheHost());
  if (!r || !r->Secondary().valid) return true;
  SelectionRecord secondary;
  kymo::services::FillSelectionRecord(r, kymo::doc::SelectionKind::kSecondary, &secondary);
  return !KymoHostIsSelectionReadable(&secondary);
}

// ---- blocks ----

extern "C" int32_t KymoHostBlockOfSample(uint32_t ref, int32_t position) {
  const Recording* r = RecordingFor("HostBlockOfSample", ref);
  if (!r) return 0;
  const int block = r->BlockOfSample(position);
  return block < 0 ? 0 : block;
}

extern "C" int32_t KymoHostBlockPositionToSample(uint32_t ref, const BlockPosition* position) {
  const Recording* r = RecordingFor("HostBlockPositionToSample", ref);
  if (!r || !position || !ValidBlock("HostBlockPositionToSample", *r, position->block)) return 0;
  const kymo::doc::Block& b = r->GetBlock(position->block);
  // An index within the block or at its end (a block ending at 2^31 - 1 would overflow
  // past it); anything else names no sample of the block.
  if (position->index < 0 || position->index > b.Count()) {
    TheHost().ReportProblem("HostBlockPositionToSample: block " + std::to_string(position->block) + " has no sample " +
                            std::to_string(position->index) + " (it holds " + std::to_string(b.Count()) + ")");
    return 0;
  }
  return b.Start() + position->index;
}

extern "C" int32_t KymoHostSamplesInBlock(uint32_t ref, int32_t block) {
  const Recording* r = RecordingFor("HostSamplesInBlock", ref);
  if (!r || !ValidBlock("HostSamplesInBlock", *r, block)) return 0;
  return r->GetBlock(block).Count();
}

extern "C" uint32_t KymoHostBlockJoinsPrevious(uint32_t ref, int32_t block) {
  const Recording* r = RecordingFor("HostBlockJoinsPrevious", ref);
  if (!r || !ValidBlock("HostBlockJoinsPrevious", *r, block)) return false;
  return block > 0 && r->GetBlock(block).JoinsPrevious();
}

extern "C" void KymoHostGetBlockInfo(uint32_t ref, int32_t block, BlockInfoRecord* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  const Recording* r = RecordingFor("HostGetBlockInfo", ref);
  if (!r || !ValidBlock("HostGetBlockInfo", *r, block)) return;
  const kymo::doc::Block& b = r->GetBlock(block);
  info->sampleInterval = b.Interval();
  // Host bytes: block number, first position and sample count, for the host's own use.
  const int32_t fields[3] = {block, b.Start(), b.Count()};
  std::memcpy(info->host0, fields, sizeof fields);
}

// ---- channels ----

// Channel numbers out of range simply have no data: the extension asks for its
// lead channels, which may be 0 (none) or beyond a smaller document's count.
extern "C" uint32_t KymoHostChannelHasDataInBlock(uint32_t ref, int32_t channel, int32_t block) {
  const Recording* r = RecordingFor("HostChannelHasDataInBlock", ref);
  if (!r || !ValidBlock("HostChannelHasDataInBlock", *r, block)) return false;
  if (channel < 1 || channel > r->ChannelCount()) return false;
  return r->GetBlock(block).HasData(channel - 1);
}

extern "C" void KymoHostGetChannelInfo(uint32_t ref, int32_t channel, int32_t block, ChannelInfoRecord* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  const Recording* r = RecordingFor("HostGetChannelInfo", ref);
  if (!r || !ValidBlock("HostGetChannelInfo", *r, block) || !ValidChannel("HostGetChannelInfo", *r, channel)) return;
  const kymo::doc::Channel& c = r->GetChannel(channel - 1);
  info->scaleFactor = InMillivolts(c) ? kMillivolt : c.ScaleFactor();
  const int32_t fields[2] = {channel, block};
  std::memcpy(info->host0, fields, sizeof fields);
}

// Samples are handed over in the channel's own unit (voltages in millivolts), so a
// physical unit is shown through an identity conversion; other channels show the raw
// value with the conversion off.
extern "C" void KymoHostGetChannelUnits(uint32_t ref, int32_t channel, int32_t block, UnitsRecord* units) {
  if (!units) return;
  std::memset(units, 0, sizeof *units);
  const Recording* r = RecordingFor("HostGetChannelUnits", ref);
  if (!r || !ValidBlock("HostGetChannelUnits", *r, block) || !ValidChannel("HostGetChannelUnits", *r, channel))
    return;
  const kymo::doc::Channel& c = r->GetChannel(channel - 1);
  const std::string unit = InMillivolts(c) ? "mV" : c.unitText;
  UnitName(unit, units->unitName, sizeof units->unitName);
  UnitName(unit, units->baseUnitName, sizeof units->baseUnitName);
  units->conversionScale = 1.0;
  units->conversionOffset = 0.0;
  units->baseFactor = 1.0;
  units->baseDivisor = 1.0;
  if (IsPhysical(c.unit)) {
    units->conversionOn = 1;
    units->displayField = 3;
  }
}

extern "C" uint32_t KymoHostUnitsCompatible(const UnitsRecord* a, const UnitsRecord* b) {
  if (!a || !b) return false;
  return kymo::doc::SameDimension(ParseRecordUnit(*a), ParseRecordUnit(*b));
}

// The document's name of a channel, numbered from 1; empty for no such channel.
extern "C" void KymoHostGetChannelName(int32_t channel, StringPtr name) {
  if (!name) return;
  name[0] = 0;
  const Recording* r = kymo::AttachedRecording(TheHost());
  if (!r) {
    TheHost().ReportProblem("HostGetChannelName: no recording is attached");
    return;
  }
  if (!ValidChannel("HostGetChannelName", *r, channel)) return;
  kymo::UTF8ToPascal(r->GetChannel(channel - 1).name, name);
}

// ---- samples ----

extern "C" Handle KymoHostLockChannelBlockData(uint32_t ref, int32_t channel, int32_t block) {
  Host& host = TheHost();
  Recording* r = RecordingFor("HostLockChannelBlockData", ref);
  if (!r || !ValidBlock("HostLockChannelBlockData", *r, block)) return nullptr;
  if (channel < 1 || channel > r->ChannelCount()) return nullptr;
  const kymo::doc::Block& b = r->GetBlock(block);
  // Samples read when first asked for can fail (memory, the file's source): the caller
  // gets no handle, as for a block without data, and the user is told why.
  const float* samples = nullptr;
  std::string failure;
  try {
    samples = b.Data(channel - 1);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!samples && failure.empty()) return nullptr;

  kymo::services::DataState& state = Data(host);
  // Samples edited in place since the handles were built: build them again,
  // unless the extension holds one (it would be left with a stale handle).
  if (state.builtAt != r->ChangeCount()) {
    const bool anyLocked = std::any_of(state.samples.begin(), state.samples.end(),
                                       [](const auto& e) { return e.second.locks > 0; });
    if (!anyLocked) {
      state.DropSamples(host, "the recording changed");
      state.builtAt = r->ChangeCount();
    }
  }
  kymo::services::SampleHandle& entry = state.samples[{channel, block}];
  // Counted even when the handle cannot be built, so that the matching unlock balances.
  ++entry.locks;
  if (!failure.empty()) {
    host.ReportProblem("HostLockChannelBlockData: the samples of channel " + std::to_string(channel) + ", block " +
                       std::to_string(block) + " could not be read: " + failure);
    return nullptr;
  }
  const Size bytes = Size(b.Count()) * Size(sizeof(float));
  if (entry.handle && (!TBIsValidHandle(entry.handle) || GetHandleSize(entry.handle) != bytes)) {
    // Disposed or resized through the toolbox itself: never served again, and not
    // disposed either (a disposed handle's master may already be another's).
    host.ReportProblem("HostLockChannelBlockData: the sample handle of channel " + std::to_string(channel) +
                       ", block " + std::to_string(block) + " was disposed or resized by the extension; built again");
    entry.handle = nullptr;
  }
  if (!entry.handle) {
    TBAllocationTag tag("HostLockChannelBlockData");
    Handle h = NewHandle(bytes);
    if (!h) return nullptr;
    const double factor = PresentedFactor(r->GetChannel(channel - 1));
    if (factor == 1.0) {
      std::memcpy(*h, samples, size_t(bytes));
    } else {
      float* out = reinterpret_cast<float*>(*h);
      for (int32_t i = 0; i < b.Count(); ++i) out[i] = float(double(samples[i]) * factor);
    }
    entry.handle = h;
  }
  HLock(entry.handle);
  return entry.handle;
}

extern "C" void KymoHostUnlockChannelBlockData(uint32_t ref, int32_t channel, int32_t block) {
  Host& host = TheHost();
  Recording* r = RecordingFor("HostUnlockChannelBlockData", ref);
  if (!r || !ValidBlock("HostUnlockChannelBlockData", *r, block)) return;
  kymo::services::DataState& state = Data(host);
  auto found = state.samples.find({channel, block});
  // Unlocking what had no data is what the extension does for every block.
  if (found == state.samples.end() || found->second.locks == 0) {
    const bool hasData = channel >= 1 && channel <= r->ChannelCount() && r->GetBlock(block).HasData(channel - 1);
    if (hasData)
      host.ReportProblem("HostUnlockChannelBlockData: channel " + std::to_string(channel) + ", block " +
                         std::to_string(block) + " is not locked");
    return;
  }
  kymo::services::SampleHandle& entry = found->second;
  if (--entry.locks > 0) return;
  if (entry.handle)
    HUnlock(entry.handle);
  else
    state.samples.erase(found);
}
