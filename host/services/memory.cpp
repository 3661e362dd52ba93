// Memory services: the toolbox's relocatable handles. Allocations are tagged
// with the service's name, so tests can make exactly these fail.
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include <string>

#include "core/services.h"
#include "services/data_state.h"

extern "C" Handle KymoHostNewHandle(int32_t size) {
  if (size < 0) return nullptr;
  TBAllocationTag tag("HostNewHandle");
  return NewHandle(size);
}

extern "C" Handle KymoHostNewDataHandle(int32_t size) {
  if (size < 0) return nullptr;
  TBAllocationTag tag("HostNewDataHandle");
  return NewHandle(size);
}

extern "C" void KymoHostLockHandle(Handle h) {
  if (h) HLock(h);
}

extern "C" void KymoHostUnlockHandle(Handle h) {
  if (h) HUnlock(h);
}

// The extension hands over every resource it detached; the host keeps the
// list (tests look at it), the handle stays the extension's.
extern "C" void KymoHostKeepDetachedResource(Handle h) {
  if (!h || !TBIsValidHandle(h)) {
    kymo::TheHost().ReportProblem("HostKeepDetachedResource: not a live handle");
    return;
  }
  kymo::TheHost().KeepDetached(h);
}

namespace {

// The sample handles HostLockChannelBlockData hands out stay the host's: one
// disposed or resized by the extension would be served to the next reader.
bool RefusedSampleHandle(Handle h, const char* service) {
  kymo::Host& host = kymo::TheHost();
  if (!kymo::services::Data(host).HoldsSampleHandle(h)) return false;
  host.ReportProblem(std::string(service) + ": the handle holds samples of HostLockChannelBlockData, which the host "
                     "keeps; left as it is");
  return true;
}

}  // namespace

extern "C" void KymoHostDisposeHandle(Handle h) {
  if (h && !RefusedSampleHandle(h, "HostDisposeHandle")) DisposeHandle(h);
}

extern "C" int32_t KymoHostGetHandleSize(Handle h) {
  if (!h) return 0;
  return GetHandleSize(h);
}

// Answers the Memory Manager's error: 0 when the handle has the new size.
extern "C" int32_t KymoHostSetHandleSize(Handle h, int32_t size) {
  if (!h) return nilHandleErr;
  if (size < 0) return paramErr;
  if (RefusedSampleHandle(h, "HostSetHandleSize")) return paramErr;
  TBAllocationTag tag("HostSetHandleSize");
  SetHandleSize(h, size);
  return MemError();
}

extern "C" void KymoHostMoveBytes(const void* source, void* destination, int32_t count) {
  if (count <= 0 || !source || !destination) return;
  BlockMove(source, destination, count);
}

// Replaces the variable's handle by a copy; the original stays its owner's.
extern "C" int32_t KymoHostDuplicateHandle(Handle* h) {
  if (!h) return paramErr;
  if (!*h) return nilHandleErr;
  TBAllocationTag tag("HostDuplicateHandle");
  return HandToHand(h);
}
