// The host's table of service pointers and the X-macro view of it.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>
#include <sdk/records.h>

// Opaque host object (menu entries, snapshot items): a 32-bit reference.
typedef void* HostObject;

// Converts the byte order of a recorded command's parameter data.
typedef int32_t (*PayloadFlipperProc)(void* data, int32_t reserved, uint32_t size, uint32_t toStorage);
// Draws a host-drawn dialog item.
typedef void (*UserItemProc)(DialogRef dialog, int32_t item);
// Snapshot item routines: data is the address of a variable that holds the record's pointer.
typedef int32_t (*SnapshotDrawProc)(const Rect* clip, int32_t reserved, int32_t scale, Handle local);
typedef uint32_t (*SnapshotPictureProc)(void* destination, int32_t scale, Handle local);

typedef void (*HostService)(void);

constexpr int kHostServiceCount = 700;

// Service N is the pointer at byte position 4 x N.
struct HostTable {
  HostService entry[kHostServiceCount];
};
static_assert(sizeof(HostService) == 4);

namespace sdk {
// Every index listed in services.def, for tests and the host's table filling.
constexpr int kServiceIndices[] = {
#define HOST_SERVICE(index, name, result, params, args) index,
#include <sdk/services.def>
#undef HOST_SERVICE
};
}  // namespace sdk
