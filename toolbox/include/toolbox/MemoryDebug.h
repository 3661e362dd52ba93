// Controls of the Memory Manager stand-in for the host and for tests: handle
// scrambling, allocation fault injection and allocation statistics.
// None of this exists in the classic toolbox; the names carry the TB prefix.
// Like the rest of the toolbox, these are for the main thread only.
#pragma once
#include <toolbox/MacTypes.h>

// Scramble mode. While it is on, SetHandleSize moves every unlocked handle it
// resizes, and the host calls TBScrambleHandles after each host service, so
// code that keeps a dereferenced handle across a call that may move memory
// touches freed memory (which AddressSanitizer reports as heap-use-after-free).
TB_API void TBSetScramble(Boolean on);
TB_API Boolean TBScrambleEnabled(void);
// Moves every live, unlocked, non-empty handle to a fresh block and frees the
// old one, whatever the mode. Returns the number of handles moved.
TB_API int32_t TBScrambleHandles(void);

// Fault injection. An "allocation" is every call that needs a new data block:
// NewHandle, NewHandleClear, NewPtr, NewPtrClear, ReallocateHandle, HandToHand,
// PtrToHand, and SetHandleSize, HandAndHand, PtrAndHand when they grow a block.
// A failed allocation sets MemError to memFullErr and changes nothing.
//
// The next n allocations succeed and the one after fails (n = 0: the very next
// one); once. A negative n cancels.
TB_API void TBFailAllocationAfter(int32_t n);
// Every allocation of exactly this many bytes fails, until reset.
TB_API void TBFailAllocationsOfSize(Size byteCount);
// Every allocation made while a site with this tag is active fails, until reset.
TB_API void TBFailAllocationsTagged(const char* tag);
// Clears all of the above.
TB_API void TBResetAllocationFaults(void);
// Tags the allocations made until the matching pop; tags nest, and a tagged
// fault matches any tag active at the time of the allocation.
TB_API void TBPushAllocationTag(const char* tag);
TB_API void TBPopAllocationTag(void);

// Statistics, for leak checks in tests.
TB_API int32_t TBLiveHandleCount(void);
TB_API int32_t TBLivePointerCount(void);
// Allocations attempted since load (failed ones included), and failed ones.
TB_API int32_t TBAllocationCount(void);
TB_API int32_t TBFailedAllocationCount(void);

// True when h is a live handle of this Memory Manager (not NULL, not disposed).
TB_API Boolean TBIsValidHandle(Handle h);

#ifdef __cplusplus
// Tags every allocation in a scope: { TBAllocationTag tag("HostNewHandle"); ... }
class TBAllocationTag {
 public:
  explicit TBAllocationTag(const char* tag) { TBPushAllocationTag(tag); }
  ~TBAllocationTag() { TBPopAllocationTag(); }
  TBAllocationTag(const TBAllocationTag&) = delete;
  TBAllocationTag& operator=(const TBAllocationTag&) = delete;
};
#endif
