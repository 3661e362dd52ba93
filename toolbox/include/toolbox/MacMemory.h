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
