// Memory Manager stand-in: relocatable handles (a pointer to a master pointer).
#pragma once
#include <toolbox/MacTypes.h>

TB_API Handle NewHandle(Size byteCount);
TB_API Handle NewHandleClear(Size byteCount);
TB_API void DisposeHandle(Handle h);
TB_API Size GetHandleSize(Handle h);
TB_API void SetHandleSize(Handle h, Size newSize);
TB_API void HLock(Handle h);
TB_API void HUnlock(Handle h);
TB_API OSErr MemError(void);
TB_API OSErr HandToHand(Handle* theHndl);
TB_API OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, Size size);
TB_API void BlockMove(const void* src, void* dst, Size count);
TB_API void BlockMoveData(const void* src, void* dst, Size count);
TB_API Ptr NewPtr(Size byteCount);
TB_API Ptr NewPtrClear(Size byteCount);
TB_API void DisposePtr(Ptr p);

// Handle state flags (HGetState / HSetState). The purge flag is kept but blocks
// are never purged; the resource flag is owned by the Resource Manager.
enum : SInt8 {
  kHandleIsResourceBit = 5,
  kHandlePurgeableBit = 6,
  kHandleLockedBit = 7,
};
enum : UInt8 {
  kHandleIsResourceMask = 0x20,
  kHandlePurgeableMask = 0x40,
  kHandleLockedMask = 0x80,
};

TB_API SInt8 HGetState(Handle h);
TB_API void HSetState(Handle h, SInt8 flags);
TB_API void HPurge(Handle h);
TB_API void HNoPurge(Handle h);
// An empty handle has a master pointer of NULL and size 0; ReallocateHandle
// gives it (or any unlocked handle) a fresh block of the given size.
TB_API Handle NewEmptyHandle(void);
TB_API void EmptyHandle(Handle h);
TB_API void ReallocateHandle(Handle h, Size byteCount);
TB_API OSErr HandAndHand(Handle hand1, Handle hand2);
TB_API OSErr PtrAndHand(const void* ptr1, Handle hand2, Size size);
TB_API Size GetPtrSize(Ptr p);
