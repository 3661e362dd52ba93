// Memory Manager stand-in.
//
// A Handle points at a master pointer. Master pointers live in fixed blocks
// that are never moved or freed, so a handle stays a valid address for the
// life of the process and can be checked against the registry of blocks.
// Data blocks come straight from malloc, so AddressSanitizer sees every
// relocatable block as its own allocation.
//
// A disposed master pointer keeps the (now freed) address it held and is
// quarantined: it is handed out again only after many later disposals, so a
// second DisposeHandle, or any call on a disposed handle, is recognised and
// reported through MemError (memWZErr) instead of touching another block.

#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include "memory/memory_internal.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMastersPerBlock = 256;
constexpr size_t kQuarantine = 4096;
// Larger requests fail with memFullErr without asking malloc, which under the
// sanitizers would abort rather than return NULL.
constexpr Size kMaxBlockSize = Size(1) << 30;

enum class SlotState : uint8_t { kFree, kLive, kDisposed };

struct Meta {
  Size size = 0;
  uint8_t flags = 0;  // kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask
  SlotState state = SlotState::kFree;
};

struct MasterBlock {
  Ptr masters[kMastersPerBlock] = {};
  Meta meta[kMastersPerBlock];
};

struct State {
  std::map<uintptr_t, MasterBlock*> blocks;  // keyed by the address of masters[0]
  std::vector<std::unique_ptr<MasterBlock>> owned;
  std::vector<Handle> fresh;        // never handed out
  std::deque<Handle> quarantine;    // disposed, oldest first
  std::unordered_map<Ptr, Size> pointers;  // live NewPtr blocks
  int32_t liveHandles = 0;
  OSErr memErr = noErr;
  bool scramble = false;

  // Fault injection.
  int32_t failAfter = -1;
  std::set<Size> failSizes;
  std::set<std::string> failTags;
  std::vector<std::string> tags;
  int32_t allocations = 0;
  int32_t failures = 0;

  tbmem::DisposeObserver observer = nullptr;
};

State& S() {
  static State* s = new State;  // never destroyed: handles may be disposed during exit
  return *s;
}

OSErr SetErr(OSErr e) {
  S().memErr = e;
  return e;
}

// Finds the metadata of a master pointer, or NULL for anything that is not one.
Meta* FindMeta(Handle h) {
  if (!h) return nullptr;
  auto& blocks = S().blocks;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(h);
  auto it = blocks.upper_bound(addr);
  if (it == blocks.begin()) return nullptr;
  --it;
  const uintptr_t offset = addr - it->first;
  if (offset % sizeof(Ptr) != 0 || offset / sizeof(Ptr) >= kMastersPerBlock) return nullptr;
  return &it->second->meta[offset / sizeof(Ptr)];
}

// Validates a handle argument: nilHandleErr for NULL, memWZErr for something
// that is not a live handle. Sets MemError on failure.
Meta* Check(Handle h) {
  if (!h) {
    SetErr(nilHandleErr);
    return nullptr;
  }
  Meta* m = FindMeta(h);
  if (!m || m->state != SlotState::kLive) {
    SetErr(memWZErr);
    return nullptr;
  }
  return m;
}

bool ShouldFail(Size n) {
  State& s = S();
  ++s.allocations;
  bool fail = false;
  if (s.failAfter == 0) {
    fail = true;
    s.failAfter = -1;
  } else if (s.failAfter > 0) {
    --s.failAfter;
  }
  if (s.failSizes.count(n)) fail = true;
  if (!s.failTags.empty())
    for (const std::string& t : s.tags)
      if (s.failTags.count(t)) fail = true;
  if (n > kMaxBlockSize) fail = true;
  if (fail) ++s.failures;
  return fail;
}

void* RawAlloc(Size n) {
  void* p = std::malloc(size_t(n));
  if (!p && n == 0) p = std::malloc(1);
  return p;
}

// A counted allocation, subject to fault injection.
void* Allocate(Size n) {
  if (ShouldFail(n)) return nullptr;
  return RawAlloc(n);
}

Handle NewMaster() {
  State& s = S();
  if (s.fresh.empty()) {
    if (s.quarantine.size() > kQuarantine) {
      Handle h = s.quarantine.front();
      s.quarantine.pop_front();
      return h;
    }
    auto block = std::make_unique<MasterBlock>();
    s.blocks[reinterpret_cast<uintptr_t>(&block->masters[0])] = block.get();
    for (int i = kMastersPerBlock - 1; i >= 0; --i) s.fresh.push_back(&block->masters[i]);
    s.owned.push_back(std::move(block));
  }
  Handle h = s.fresh.back();
  s.fresh.pop_back();
  return h;
}

Handle MakeHandle(Ptr data, Size size) {
  Handle h = NewMaster();
  Meta* m = FindMeta(h);
  *h = data;
  m->size = size;
  m->flags = 0;
  m->state = SlotState::kLive;
  ++S().liveHandles;
  return h;
}

// Moves an unlocked, non-empty handle's data to a fresh block. Not counted as
// an allocation: relocation must never fail visibly, so it stays put instead.
void Relocate(Handle h, Meta* m) {
  if (!*h) return;
  void* fresh = RawAlloc(m->size);
  if (!fresh) return;
  if (m->size) std::memcpy(fresh, *h, size_t(m->size));
  std::free(*h);
  *h = static_cast<Ptr>(fresh);
}

// Resizes the block of a live, non-empty handle. Growing a locked handle fails:
// the block would have to move, and a locked block never does.
OSErr Resize(Handle h, Meta* m, Size newSize) {
  if (newSize < 0) return SetErr(paramErr);
  const bool locked = m->flags & kHandleLockedMask;
  if (newSize > m->size) {
    if (locked) return SetErr(memFullErr);
    if (ShouldFail(newSize)) return SetErr(memFullErr);
    void* grown;
    if (S().scramble) {
      grown = RawAlloc(newSize);
      if (grown) {
        std::memcpy(grown, *h, size_t(m->size));
        std::free(*h);
      }
    } else {
      grown = std::realloc(*h, size_t(newSize));
    }
    if (!grown) return SetErr(memFullErr);
    *h = static_cast<Ptr>(grown);
    m->size = newSize;
    return SetErr(noErr);
  }
  // Shrinking keeps the block where it is (a locked block must stay), except
  // that scramble mode moves an unlocked one.
  m->size = newSize;
  if (!locked && S().scramble) Relocate(h, m);
  return SetErr(noErr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles

Handle NewHandle(Size byteCount) {
  if (byteCount < 0) {
    SetErr(paramErr);
    return nullptr;
  }
  void* p = Allocate(byteCount);
  if (!p) {
    SetErr(memFullErr);
    return nullptr;
  }
  SetErr(noErr);
  return MakeHandle(static_cast<Ptr>(p), byteCount);
}

Handle NewHandleClear(Size byteCount) {
  Handle h = NewHandle(byteCount);
  if (h && byteCount) std::memset(*h, 0, size_t(byteCount));
  return h;
}

Handle NewEmptyHandle(void) {
  SetErr(noErr);
  return MakeHandle(nullptr, 0);
}

void DisposeHandle(Handle h) {
  Meta* m = Check(h);
  if (!m) return;
  State& s = S();
  if ((m->flags & kHandleIsResourceMask) && s.observer) {
    s.observer(h);
    m = FindMeta(h);
    if (m->state != SlotState::kLive) return;  // the observer disposed it itself
  }
  std::free(*h);  // the master keeps the stale address: a later dereference is a use after free
  m->state = SlotState::kDisposed;
  m->size = 0;
  m->flags = 0;
  --s.liveHandles;
  s.quarantine.push_back(h);
  SetErr(noErr);
}

Size GetHandleSize(Handle h) {
  Meta* m = Check(h);
  if (!m) return 0;
  if (!*h) {
    SetErr(nilHandleErr);
    return 0;
  }
  SetErr(noErr);
  return m->size;
}

void SetHandleSize(Handle h, Size newSize) {
  Meta* m = Check(h);
  if (!m) return;
  if (!*h) {
    SetErr(nilHandleErr);  // an empty handle needs ReallocateHandle
    return;
  }
  Resize(h, m, newSize);
}

void HLock(Handle h) {
  if (Meta* m = Check(h)) {
    m->flags |= kHandleLockedMask;
    SetErr(noErr);
  }
}

void HUnlock(Handle h) {
  if (Meta* m = Check(h)) {
    m->flags &= uint8_t(~kHandleLockedMask);
    SetErr(noErr);
  }
}

SInt8 HGetState(Handle h) {
  Meta* m = Check(h);
  if (!m) return 0;
  SetErr(noErr);
  return SInt8(m->flags);
}

void HSetState(Handle h, SInt8 flags) {
  if (Meta* m = Check(h)) {
    // The resource flag belongs to the Resource Manager; only lock and purge change here.
    const uint8_t mask = kHandleLockedMask | kHandlePurgeableMask;
    m->flags = uint8_t((m->flags & ~mask) | (uint8_t(flags) & mask));
    SetErr(noErr);
  }
}

void HPurge(Handle h) {
  if (Meta* m = Check(h)) {
    m->flags |= kHandlePurgeableMask;
    SetErr(noErr);
  }
}

void HNoPurge(Handle h) {
  if (Meta* m = Check(h)) {
    m->flags &= uint8_t(~kHandlePurgeableMask);
    SetErr(noErr);
  }
}

void EmptyHandle(Handle h) {
  Meta* m = Check(h);
  if (!m) return;
  if (m->flags & kHandleLockedMask) {
    SetErr(memPurErr);
    return;
  }
  std::free(*h);
  *h = nullptr;
  m->size = 0;
  SetErr(noErr);
}

void ReallocateHandle(Handle h, Size byteCount) {
  Meta* m = Check(h);
  if (!m) return;
  if (byteCount < 0) {
    SetErr(paramErr);
    return;
  }
  if (m->flags & kHandleLockedMask) {
    SetErr(memPurErr);
    return;
  }
  void* p = Allocate(byteCount);
  if (!p) {
    SetErr(memFullErr);
    return;
  }
  if (byteCount) std::memset(p, 0, size_t(byteCount));
  std::free(*h);
  *h = static_cast<Ptr>(p);
  m->size = byteCount;
  // The new block is unlocked (it was) and unpurgeable; the resource flag stays.
  m->flags &= uint8_t(~kHandlePurgeableMask);
  SetErr(noErr);
}

OSErr MemError(void) { return S().memErr; }

OSErr HandToHand(Handle* theHndl) {
  if (!theHndl) return SetErr(nilHandleErr);
  Handle src = *theHndl;
  Meta* m = Check(src);
  if (!m) return S().memErr;
  if (!*src) return SetErr(nilHandleErr);
  const Size size = m->size;
  void* p = Allocate(size);
  if (!p) return SetErr(memFullErr);
  if (size) std::memcpy(p, *src, size_t(size));
  *theHndl = MakeHandle(static_cast<Ptr>(p), size);
  return SetErr(noErr);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, Size size) {
  if (!dstHndl || size < 0 || (!srcPtr && size > 0)) return SetErr(paramErr);
  void* p = Allocate(size);
  if (!p) return SetErr(memFullErr);
  if (size) std::memcpy(p, srcPtr, size_t(size));
  *dstHndl = MakeHandle(static_cast<Ptr>(p), size);
  return SetErr(noErr);
}

OSErr PtrAndHand(const void* ptr1, Handle hand2, Size size) {
  Meta* m = Check(hand2);
  if (!m) return S().memErr;
  if (!*hand2) return SetErr(nilHandleErr);
  if (size < 0 || (!ptr1 && size > 0)) return SetErr(paramErr);
  if (size > kMaxBlockSize - m->size) return SetErr(memFullErr);
  if (size == 0) return SetErr(noErr);
  // The source may lie inside hand2's own block, which the resize can move.
  std::vector<char> copy(static_cast<const char*>(ptr1), static_cast<const char*>(ptr1) + size);
  const Size old = m->size;
  if (Resize(hand2, m, old + size) != noErr) return S().memErr;
  std::memcpy(*hand2 + old, copy.data(), size_t(size));
  return SetErr(noErr);
}

OSErr HandAndHand(Handle hand1, Handle hand2) {
  Meta* m1 = Check(hand1);
  if (!m1) return S().memErr;
  if (!*hand1) return SetErr(nilHandleErr);
  return PtrAndHand(*hand1, hand2, m1->size);
}

// ---------------------------------------------------------------------------
// Pointers and block moves

void BlockMove(const void* src, void* dst, Size count) {
  SetErr(noErr);
  if (count <= 0 || !src || !dst) return;
  std::memmove(dst, src, size_t(count));
}

void BlockMoveData(const void* src, void* dst, Size count) { BlockMove(src, dst, count); }

Ptr NewPtr(Size byteCount) {
  if (byteCount < 0) {
    SetErr(paramErr);
    return nullptr;
  }
  void* p = Allocate(byteCount);
  if (!p) {
    SetErr(memFullErr);
    return nullptr;
  }
  S().pointers[static_cast<Ptr>(p)] = byteCount;
  SetErr(noErr);
  return static_cast<Ptr>(p);
}

Ptr NewPtrClear(Size byteCount) {
  Ptr p = NewPtr(byteCount);
  if (p && byteCount) std::memset(p, 0, size_t(byteCount));
  return p;
}

void DisposePtr(Ptr p) {
  if (!p) {
    SetErr(nilHandleErr);
    return;
  }
  auto& ptrs = S().pointers;
  auto it = ptrs.find(p);
  if (it == ptrs.end()) {
    SetErr(memWZErr);  // not ours, or already disposed: freeing it would corrupt the heap
    return;
  }
  ptrs.erase(it);
  std::free(p);
  SetErr(noErr);
}

Size GetPtrSize(Ptr p) {
  auto& ptrs = S().pointers;
  auto it = p ? ptrs.find(p) : ptrs.end();
  if (it == ptrs.end()) {
    SetErr(p ? memWZErr : nilHandleErr);
    return 0;
  }
  SetErr(noErr);
  return it->second;
}

// ---------------------------------------------------------------------------
// Debug controls

void TBSetScramble(Boolean on) { S().scramble = on != 0; }

Boolean TBScrambleEnabled(void) { return S().scramble; }

int32_t TBScrambleHandles(void) {
  int32_t moved = 0;
  for (auto& block : S().owned)
    for (int i = 0; i < kMastersPerBlock; ++i) {
      Meta& m = block->meta[i];
      Handle h = &block->masters[i];
      if (m.state != SlotState::kLive || !*h || (m.flags & kHandleLockedMask)) continue;
      Ptr before = *h;
      Relocate(h, &m);
      if (*h != before) ++moved;
    }
  return moved;
}

void TBFailAllocationAfter(int32_t n) { S().failAfter = n < 0 ? -1 : n; }

void TBFailAllocationsOfSize(Size byteCount) { S().failSizes.insert(byteCount); }

void TBFailAllocationsTagged(const char* tag) {
  if (tag) S().failTags.insert(tag);
}

void TBResetAllocationFaults(void) {
  State& s = S();
  s.failAfter = -1;
  s.failSizes.clear();
  s.failTags.clear();
}

void TBPushAllocationTag(const char* tag) { S().tags.push_back(tag ? tag : ""); }

void TBPopAllocationTag(void) {
  if (!S().tags.empty()) S().tags.pop_back();
}

int32_t TBLiveHandleCount(void) { return S().liveHandles; }

int32_t TBLivePointerCount(void) { return int32_t(S().pointers.size()); }

int32_t TBAllocationCount(void) { return S().allocations; }

int32_t TBFailedAllocationCount(void) { return S().failures; }

Boolean TBIsValidHandle(Handle h) {
  Meta* m = FindMeta(h);
  return m && m->state == SlotState::kLive;
}

// ---------------------------------------------------------------------------
// For the Resource Manager

namespace tbmem {

void SetResourceFlag(Handle h, bool isResource) {
  Meta* m = FindMeta(h);
  if (!m || m->state != SlotState::kLive) return;
  if (isResource)
    m->flags |= kHandleIsResourceMask;
  else
    m->flags &= uint8_t(~kHandleIsResourceMask);
}

void SetDisposeObserver(DisposeObserver observer) { S().observer = observer; }

}  // namespace tbmem
