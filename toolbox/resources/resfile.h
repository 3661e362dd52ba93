// A resource file as plain values: parse the bytes of a file in the standard
// resource-fork layout into entries, and serialise entries back into bytes.
// No global state, no handles: the Resource Manager stand-in builds on it, and
// the build-time resource compiler uses it to write the extension's file.
//
// Layout (all integers big-endian):
//   header   16 bytes: data offset, map offset, data length, map length
//   data     per resource: 4-byte length, then the bytes
//   map      16-byte header copy, 4 next-map handle, 2 file ref, 2 attributes,
//            2 type-list offset (from map start), 2 name-list offset (from map start),
//            type list: 2 type count - 1, then 8 per type (type, count - 1,
//              reference-list offset from the type list's start),
//            reference lists: 12 per resource (id, name offset from the name
//              list's start or -1, attributes byte + 3-byte data offset from the
//              data section's start, 4 reserved for the handle),
//            name list: Pascal strings.
#pragma once
#include <toolbox/MacTypes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#define TBRES_API __attribute__((visibility("default")))

namespace tbres {

// Resource attribute bits as stored in the reference list.
enum : uint8_t {
  kResSysHeap = 64,
  kResPurgeable = 32,
  kResLocked = 16,
  kResProtected = 8,
  kResPreload = 4,
  kResChanged = 2,
};

// Map attribute bits.
enum : uint16_t {
  kMapReadOnly = 128,
  kMapCompact = 64,
  kMapChanged = 32,
};

struct Resource {
  ResType type = 0;
  ResID id = 0;
  // Mac OS Roman bytes, at most 255. No value: the resource has no name
  // (name offset -1); an empty string is a stored name of length 0.
  std::optional<std::string> name;
  uint8_t attributes = 0;
  std::vector<uint8_t> data;

  bool operator==(const Resource&) const = default;
};

// An error code with the reason in words ("map: reference list of 'STR#' runs
// past the map (offset 412, map length 400)"). code is noErr on success.
struct Error {
  OSErr code = noErr;
  std::string message;

  bool ok() const { return code == noErr; }
  static Error None() { return {}; }
};

class TBRES_API ResourceFileImage {
 public:
  // In file order: grouped by type in the order of the type list, and in the
  // order of each type's reference list.
  std::vector<Resource> resources;
  uint16_t mapAttributes = 0;
  // Bytes 16..255 of the file (the system's reserved area and the application's
  // data), kept as read when the file had them; written as zeros when empty.
  std::vector<uint8_t> reservedArea;

  // Parses a whole file. Every offset and length is checked before it is used:
  // a short file gives eofErr, an inconsistent map or data section mapReadErr,
  // running out of memory memFullErr. On failure `out` is left empty.
  static Error Parse(std::span<const uint8_t> bytes, ResourceFileImage& out);

  // Serialises in the layout above: data section at offset 256 (the customary
  // reserved area after the header holds reservedArea, or zeros), map right after
  // the data.
  // Resources are grouped by type in order of the type's first appearance.
  // Fails with paramErr when a duplicate (type, id), a name over 255 bytes or a
  // map or data section beyond what the 16- and 24-bit offsets can address.
  Error Serialise(std::vector<uint8_t>& out) const;

  Resource* Find(ResType type, ResID id);
  const Resource* Find(ResType type, ResID id) const;
  // Adds a resource; refuses (addResFailed) a (type, id) already present.
  Error Add(Resource r);

 private:
  static Error ParseChecked(std::span<const uint8_t> bytes, ResourceFileImage& out);
};

// Whole-file helpers. Errors name the file and the system's reason.
TBRES_API Error ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);
// Writes the bytes to a temporary file in the same folder, flushes it to disk
// and renames it over `path`: either the new contents are in place or the old
// file is untouched. Gives ioErr (with the reason) when any step fails. A device
// or a pipe is written into directly; a folder is refused.
TBRES_API Error WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// 1 or 2 when `path` names the file behind the process's standard output or error
// (/dev/stdout, or the very file a shell redirected it to), else -1. Such a file is
// written through that descriptor: opened again by name it would be emptied (or
// replaced), and lose a `>>` redirection's appending.
TBRES_API int StandardStreamFor(const char* path);
// The permissions a new file gets: 0666 less the process's umask (a temporary file made
// with mkstemp has 0600 until it is given these).
TBRES_API unsigned NewFileMode();

TBRES_API Error LoadResourceFile(const std::string& path, ResourceFileImage& out);
TBRES_API Error SaveResourceFile(const std::string& path, const ResourceFileImage& image);

// For tests of the atomic write: make the next atomic write fail at one step,
// as a full disk or a failing device would.
enum class WriteFault { kNone, kCreateTemp, kWrite, kSync, kRename };
TBRES_API void InjectWriteFault(WriteFault step);
// For tests of running out of memory: make the next parse fail to allocate
// its copy of the resource data.
TBRES_API void InjectReadOutOfMemory(bool on);

// "'STR#'" style text of a four-character code (non-printable bytes as \xNN).
TBRES_API std::string TypeText(ResType type);

}  // namespace tbres
