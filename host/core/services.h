// What a service implementation file includes. Each service of
// sdk/services.def is implemented, if at all, by an extern "C" function named
// Kymo + the service's name with exactly the listed signature, in any file of
// host/services/:
//
//   extern "C" Handle KymoHostNewHandle(int32_t size) { ... }
//
// The table picks it up by itself (weak references); a signature that does not
// match the list fails to compile here.
#pragma once
#include <sdk/host_table.h>
#include <toolbox/MacTypes.h>

#include "core/host.h"

extern "C" {
#define HOST_SERVICE(index, name, result, params, args) result Kymo##name params;
#include <sdk/services.def>
#undef HOST_SERVICE
}

namespace kymo {

// A 32-bit value from the extension pinned to QuickDraw's 16 bits.
inline int16_t Clamp16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace kymo
