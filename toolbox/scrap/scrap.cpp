// The clipboard: flavours in memory, scrap references that a clear invalidates,
// injectable errors and writing a flavour to a file.
#include "events/events_internal.h"
#include "resources/resfile.h"

#include <toolbox/Scrap.h>
#include <toolbox/TBDesktop.h>

#include <cstring>
#include <deque>
#include <vector>

// Keeps one process-wide clipboard as a list of typed byte blocks plus a generation number. A
// caller takes a reference from GetCurrentScrap, and the calls that accept a reference compare its
// generation with the global one before they touch the list. A clear or reset makes earlier
// references stale, so the caller must fetch a new one before putting or reading again. Several
// calls first consult a table of injected errors, so a forced failure comes back before arguments
// are checked or data changes. Writing to a file needs no reference and uses whatever the list
// holds at that moment.
struct OpaqueScrapRef {
  uint32_t generation;
};

namespace {

struct Flavor {
  ScrapFlavorType type;
  ScrapFlavorFlags flags;
  std::vector<uint8_t> data;
};

// Holds at most one entry per type, in the order they were put, because PutScrapFlavor refuses
// duplicates.
std::vector<Flavor> gFlavors;
// Must equal the generation of the last element of gRefs, which is the one GetCurrentScrap hands
// out.
uint32_t gGeneration = 1;
// One reference per generation; kept so that old references stay valid pointers that
// compare as stale.
std::deque<OpaqueScrapRef> gRefs{{1}};

struct Injected {
  OSStatus err = noErr;
  int32_t times = 0;
};
// Indexed by the TBScrapCall value, so every enumerator must stay below the array size.
Injected gInjected[6];

// Uses up one injected failure: with times at 2, two calls fail and the third finds 0 and
// proceeds. A negative count is never decremented, so it fails until replaced or reset.
OSStatus TakeInjected(TBScrapCall call) {
  Injected& i = gInjected[static_cast<int>(call)];
  if (i.err == noErr || i.times == 0) return noErr;
  if (i.times > 0) --i.times;
  return i.err;
}

bool Current(ScrapRef scrap) { return scrap && scrap->generation == gGeneration; }

// The pointer goes into gFlavors, so it holds only until the next put or clear.
Flavor* Find(ScrapFlavorType type) {
  for (Flavor& f : gFlavors)
    if (f.type == type) return &f;
  return nullptr;
}

}  // namespace

TB_API OSStatus ClearCurrentScrap(void) {
  if (OSStatus err = TakeInjected(TBScrapCall::kClearCurrentScrap)) return err;
  gFlavors.clear();
  ++gGeneration;
  // A deque keeps pointers to its existing elements valid on push_back; a vector could move them.
  gRefs.push_back({gGeneration});
  return noErr;
}

TB_API OSStatus GetCurrentScrap(ScrapRef* scrap) {
  if (!scrap) return paramErr;
  *scrap = nullptr;
  if (OSStatus err = TakeInjected(TBScrapCall::kGetCurrentScrap)) return err;
  *scrap = &gRefs.back();
  return noErr;
}

TB_API OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags,
                               Size flavorSize, const void* flavorData) {
  if (OSStatus err = TakeInjected(TBScrapCall::kPutScrapFlavor)) return err;
  if (!Current(scrap)) return badScrapRefErr;
  if (flavorSize < 0) return illegalScrapFlavorSizeErr;
  // Null data with size 0 passes and stores an empty flavour.
  if (!flavorData && flavorSize > 0) return nilScrapFlavorDataErr;
  if (Find(flavorType)) return duplicateScrapFlavorErr;
  Flavor f{flavorType, flavorFlags, {}};
  const uint8_t* p = static_cast<const uint8_t*>(flavorData);
  if (flavorSize > 0) f.data.assign(p, p + flavorSize);
  gFlavors.push_back(std::move(f));
  return noErr;
}

TB_API OSStatus GetScrapFlavorFlags(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags* flavorFlags) {
  if (!Current(scrap)) return badScrapRefErr;
  if (!flavorFlags) return paramErr;
  const Flavor* f = Find(flavorType);
  if (!f) return scrapFlavorNotFoundErr;
  *flavorFlags = f->flags;
  return noErr;
}

TB_API OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount) {
  if (OSStatus err = TakeInjected(TBScrapCall::kGetScrapFlavorSize)) return err;
  if (!Current(scrap)) return badScrapRefErr;
  if (!byteCount) return paramErr;
  const Flavor* f = Find(flavorType);
  if (!f) return scrapFlavorNotFoundErr;
  *byteCount = static_cast<Size>(f->data.size());
  return noErr;
}

TB_API OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination) {
  if (OSStatus err = TakeInjected(TBScrapCall::kGetScrapFlavorData)) return err;
  if (!Current(scrap)) return badScrapRefErr;
  if (!byteCount || *byteCount < 0 || (*byteCount > 0 && !destination)) return paramErr;
  const Flavor* f = Find(flavorType);
  if (!f) return scrapFlavorNotFoundErr;
  // A short buffer is not an error: 10 stored bytes and room for 4 copy 4, report 4 and return
  // noErr. GetScrapFlavorSize gives the full length.
  size_t n = std::min(static_cast<size_t>(*byteCount), f->data.size());
  if (n) std::memcpy(destination, f->data.data(), n);
  *byteCount = static_cast<Size>(n);
  return noErr;
}

TB_API OSStatus GetScrapFlavorCount(ScrapRef scrap, uint32_t* infoCount) {
  if (!Current(scrap)) return badScrapRefErr;
  if (!infoCount) return paramErr;
  *infoCount = static_cast<uint32_t>(gFlavors.size());
  return noErr;
}

TB_API OSStatus GetScrapFlavorInfoList(ScrapRef scrap, uint32_t* infoCount, ScrapFlavorInfo info[]) {
  if (!Current(scrap)) return badScrapRefErr;
  if (!infoCount || (*infoCount && !info)) return paramErr;
  // Room for 5 with 2 flavours stored fills 2 entries and sets the count to 2.
  uint32_t n = std::min<uint32_t>(*infoCount, static_cast<uint32_t>(gFlavors.size()));
  for (uint32_t i = 0; i < n; ++i) info[i] = {gFlavors[i].type, gFlavors[i].flags};
  *infoCount = n;
  return noErr;
}

TB_CXX_API OSStatus TBWriteScrapFlavorToFile(ScrapFlavorType type, const std::string& path, bool pictHeader,
                                             std::string* error) {
  if (OSStatus err = TakeInjected(TBScrapCall::kWriteFlavorToFile)) {
    if (error) *error = path + ": writing the clipboard failed (error " + std::to_string(err) + ")";
    return err;
  }
  const Flavor* f = Find(type);
  if (!f) {
    if (error) *error = "the clipboard holds no " + tbres::TypeText(type) + " data";
    return scrapFlavorNotFoundErr;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve((pictHeader ? 512 : 0) + f->data.size());
  // The zeros precede the data, so a 100-byte flavour makes a 612-byte file. The assign keeps the
  // reserved capacity, so the insert needs no reallocation.
  if (pictHeader) bytes.assign(512, 0);
  bytes.insert(bytes.end(), f->data.begin(), f->data.end());
  tbres::Error e = tbres::WriteFileAtomically(path, bytes);
  if (!e.ok()) {
    if (error) *error = e.message;
    // Only a failed file write is also reported here; injected errors and a missing flavour reach
    // the caller alone.
    tbev::ReportError(e.message);
    return e.code;
  }
  return noErr;
}

TB_CXX_API void TBInjectScrapError(TBScrapCall call, OSStatus err, int32_t times) {
  Injected& i = gInjected[static_cast<int>(call)];
  i.err = err;
  i.times = err == noErr ? 0 : times;
}

TB_API void TBResetScrap(void) {
  gFlavors.clear();
  // Counts on instead of returning to 1, which would make the oldest references current again.
  ++gGeneration;
  gRefs.push_back({gGeneration});
  for (Injected& i : gInjected) i = Injected{};
}
