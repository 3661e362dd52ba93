/*
 * Turns the bytes of a resource file into a list of resources and back, and moves those bytes to
 * and from disk. Loading reads the whole file into memory, checks its structure and then copies
 * out names and data; saving builds the complete file image in memory before the disk is touched.
 * Failures travel as Error values with a code and a text, and the loading path also turns a failed
 * allocation into one. The only shared state is a pair of test switches, each cleared when the
 * step it targets consumes it.
 */
#include "resfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tbres {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDataStart = 256;   // customary: header plus reserved system and application areas
// 16 + 4 + 2 + 2 + 2 + 2 = 28; the earliest place a type list can start.
constexpr size_t kMapFixed = 28;     // header copy, next map, file ref, attributes, two list offsets
constexpr size_t kTypeEntry = 8;
// 2 id + 2 name offset + 1 attributes + 3 data offset + 4 reserved = 12.
constexpr size_t kRefEntry = 12;
// The value -1 in 16 bits. Serialise keeps real name offsets at 0xFFFE or below so that none can
// be mistaken for it.
constexpr uint16_t kNoName = 0xFFFF;

// The readers assemble bytes by shifting, so neither host byte order nor alignment matters: 01 2C
// gives 300. They check no bounds; the caller must have proved that the bytes exist.
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened to unsigned first; shifting a promoted int by 24 would push a top byte of
  // 0x80 or more into the sign bit.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// The writers keep only the low bits of v and drop the rest silently, so range checks belong to
// the caller.
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void Put24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

Error Fail(OSErr code, std::string message) { return Error{code, std::move(message)}; }

std::string Num(uint64_t v) { return std::to_string(v); }

std::string ResText(ResType type, ResID id) { return TypeText(type) + " " + std::to_string(id); }

// Stays armed until an atomic write reaches the chosen step. Writes to a standard stream or a
// device do not consult it.
WriteFault g_writeFault = WriteFault::kNone;
bool g_readFault = false;

// Reads and clears the switch, so one injection fails one parse. A parse rejected before it gets
// here leaves the switch set for the next.
bool TakeReadFault() {
  const bool fault = g_readFault;
  g_readFault = false;
  return fault;
}

// Only the matching step consumes the fault; the other steps pass by and leave it armed.
bool TakeFault(WriteFault step) {
  if (g_writeFault != step) return false;
  g_writeFault = WriteFault::kNone;
  return true;
}

// Takes a saved errno rather than reading it here, because a close or unlink in between may
// overwrite it.
std::string SysReason(int err) { return std::strerror(err); }

}  // namespace

// Goes from the top byte down, so 0x53545223 gives 'STR#' and a zero byte gives \x00. A backslash
// is escaped too, so one in the result always begins an escape.
std::string TypeText(ResType type) {
  std::string s = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char c = uint8_t(type >> shift);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "'";
}

// Runs ParseChecked and converts an allocation failure anywhere inside it into memFullErr.
Error ResourceFileImage::Parse(std::span<const uint8_t> bytes, ResourceFileImage& out) {
  try {
    return ParseChecked(bytes, out);
  } catch (const std::bad_alloc&) {
    // The resources may already have been moved into out when copying the reserved area throws, so
    // out is emptied again here.
    out = ResourceFileImage{};
    return Fail(memFullErr, "not enough memory to read " + Num(bytes.size()) + " bytes of resources");
  }
}

// Works in passes: header, type list, reference lists, overlap checks, and only then the data
// copies. Results gather in locals and reach out at the end, so each early return leaves it empty.
Error ResourceFileImage::ParseChecked(std::span<const uint8_t> bytes, ResourceFileImage& out) {
  out = ResourceFileImage{};
  const uint64_t size = bytes.size();
  const uint8_t* base = bytes.data();
  if (size < kHeaderSize)
    return Fail(eofErr, "file is " + Num(size) + " bytes, shorter than the 16-byte resource header");

  // Held in 64 bits so that adding two 32-bit fields cannot wrap. In 32 bits, offset 0xFFFFFFFF
  // plus length 2 would come to 1 and pass the size checks.
  const uint64_t dataOff = Get32(base), mapOff = Get32(base + 4);
  const uint64_t dataLen = Get32(base + 8), mapLen = Get32(base + 12);
  if (dataOff + dataLen > size)
    return Fail(eofErr, "data section (offset " + Num(dataOff) + ", length " + Num(dataLen) +
                            ") runs past the end of the file (" + Num(size) + " bytes)");
  if (mapOff + mapLen > size)
    return Fail(eofErr, "resource map (offset " + Num(mapOff) + ", length " + Num(mapLen) +
                            ") runs past the end of the file (" + Num(size) + " bytes)");
  // An empty data section may carry an offset inside the header, since nothing is read from it.
  if (mapOff < kHeaderSize || (dataLen > 0 && dataOff < kHeaderSize))
    return Fail(mapReadErr, "data or map section overlaps the resource header");
  // Both ranges are half-open, so sections that touch are accepted: data 256..356 with a map
  // starting at 356 does not overlap.
  if (dataLen > 0 && dataOff < mapOff + mapLen && mapOff < dataOff + dataLen)
    return Fail(mapReadErr, "data section and resource map overlap");
  // The extra 2 bytes are the type count, which even a map without resources has to hold.
  if (mapLen < kMapFixed + 2)
    return Fail(mapReadErr, "resource map is " + Num(mapLen) + " bytes, too short to hold its header");

  const uint8_t* map = base + mapOff;
  const uint8_t* data = base + dataOff;
  // Offset 22 is past the header copy (16), the next-map handle (4) and the file reference (2),
  // none of which is read.
  const uint16_t mapAttrs = Get16(map + 22);
  const uint64_t typeListOff = Get16(map + 24);
  const uint64_t nameListOff = Get16(map + 26);
  if (typeListOff < kMapFixed || typeListOff + 2 > mapLen)
    return Fail(mapReadErr, "type list offset " + Num(typeListOff) + " is outside the map (length " +
                                Num(mapLen) + ")");
  // An offset equal to the map length is allowed: that is what Serialise writes when no resource
  // has a name.
  if (nameListOff > mapLen)
    return Fail(mapReadErr, "name list offset " + Num(nameListOff) + " is outside the map (length " +
                                Num(mapLen) + ")");

  const uint8_t* typeList = map + typeListOff;
  // A stored 0 gives 1 type, while 0xFFFF + 1 = 0x10000 is masked down to 0.
  const uint64_t typeCount = (uint32_t(Get16(typeList)) + 1) & 0xFFFF;  // stored as count - 1; 0xFFFF: none
  const uint64_t typeEntriesEnd = 2 + typeCount * kTypeEntry;            // from the type list's start
  if (typeListOff + typeEntriesEnd > mapLen)
    return Fail(mapReadErr, Num(typeCount) + " types do not fit in the map (length " + Num(mapLen) + ")");

  // A half-open byte range. The type and id serve only to name the culprit in an error text;
  // reference lists leave the id at 0.
  struct Span {
    uint64_t start, end;
    ResType type;
    ResID id;
  };
  std::vector<Span> refLists;  // relative to the type list
  std::vector<Span> dataSpans;  // relative to the data section
  std::set<ResType> seenTypes;
  std::vector<Resource> resources;

  for (uint64_t t = 0; t < typeCount; ++t) {
    const uint8_t* entry = typeList + 2 + t * kTypeEntry;
    const ResType type = Get32(entry);
    // Not masked like the type count: a listed type has at least one resource, and a stored 0xFFFF
    // means 65536.
    const uint64_t count = uint64_t(Get16(entry + 4)) + 1;
    const uint64_t refOff = Get16(entry + 6);
    if (!seenTypes.insert(type).second)
      return Fail(mapReadErr, "type " + TypeText(type) + " appears twice in the type list");
    // Offsets count from the type list's start, so with two types the first free position is 2 + 2
    // * 8 = 18.
    if (refOff < typeEntriesEnd)
      return Fail(mapReadErr, "reference list of " + TypeText(type) + " overlaps the type list");
    if (typeListOff + refOff + count * kRefEntry > mapLen)
      return Fail(mapReadErr, "reference list of " + TypeText(type) + " (" + Num(count) +
                                  " resources at offset " + Num(refOff) + ") runs past the map (length " +
                                  Num(mapLen) + ")");
    refLists.push_back({refOff, refOff + count * kRefEntry, type, 0});
  }
  {
    // A copy is sorted because refLists must stay in type-list order, which becomes the order of
    // the resources. Once ranges are sorted by start, comparing neighbours is enough: if any two
    // overlap, some adjacent pair does too.
    std::vector<Span> sorted = refLists;
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i].start < sorted[i - 1].end)
        return Fail(mapReadErr, "reference lists of " + TypeText(sorted[i - 1].type) + " and " +
                                    TypeText(sorted[i].type) + " overlap");
  }

  // Every reference is checked and the data spans compared before a single
  // byte is copied: a small hostile file whose references all point at one
  // large block would otherwise be copied once per reference.
  for (const Span& list : refLists) {
    // A fresh set per list is enough for unique (type, id) pairs, because repeated types were
    // refused above.
    std::set<ResID> seenIds;
    for (uint64_t r = list.start; r < list.end; r += kRefEntry) {
      const uint8_t* ref = typeList + r;
      Resource res;
      res.type = list.type;
      res.id = ResID(Get16(ref));
      if (!seenIds.insert(res.id).second)
        return Fail(mapReadErr, "resource " + ResText(res.type, res.id) + " appears twice");
      const uint16_t nameOff = Get16(ref + 2);
      res.attributes = ref[4];
      const uint64_t off = Get24(ref + 5);
      if (nameOff != kNoName) {
        const uint64_t at = nameListOff + nameOff;
        // The length byte itself must lie in the map before it is read; the name's bytes are
        // checked after that.
        if (at + 1 > mapLen)
          return Fail(mapReadErr, "name of " + ResText(res.type, res.id) + " (offset " + Num(nameOff) +
                                      ") is outside the map");
        const uint64_t len = map[at];
        if (at + 1 + len > mapLen)
          return Fail(mapReadErr, "name of " + ResText(res.type, res.id) + " runs past the map");
        // A length of 0 still sets the optional, which keeps an empty name distinct from no name.
        res.name = std::string(reinterpret_cast<const char*>(map + at + 1), size_t(len));
      }
      // Makes sure that the 4-byte length can be read; only then is the length itself tested.
      if (off + 4 > dataLen)
        return Fail(mapReadErr, "data of " + ResText(res.type, res.id) + " (offset " + Num(off) +
                                    ") is outside the data section (length " + Num(dataLen) + ")");
      const uint64_t len = Get32(data + off);
      if (off + 4 + len > dataLen)
        return Fail(mapReadErr, "data of " + ResText(res.type, res.id) + " (" + Num(len) + " bytes at offset " +
                                    Num(off) + ") runs past the data section (length " + Num(dataLen) + ")");
      // The span covers the length prefix as well, so even an empty resource occupies 4 bytes.
      // Both vectors grow together, and the copy loop relies on equal indexes.
      dataSpans.push_back({off, off + 4 + len, res.type, res.id});
      resources.push_back(std::move(res));
    }
  }
  uint64_t copied = 0;
  {
    // Each resource owns its bytes; shared or overlapping data would let a tiny
    // hostile file claim its whole data section many times over.
    std::vector<Span> sorted = dataSpans;
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i].start < sorted[i - 1].end)
        return Fail(mapReadErr, "data of " + ResText(sorted[i - 1].type, sorted[i - 1].id) + " and " +
                                    ResText(sorted[i].type, sorted[i].id) + " overlap");
    // Leaves out the 4-byte prefix: a span of 10..30 carries 16 bytes of data.
    for (const Span& d : sorted) copied += d.end - d.start - 4;
  }
  // Disjoint spans inside the data section cannot add up to more than the
  // file; checked anyway, since the copies below trust it.
  if (copied > dataLen)
    return Fail(mapReadErr, "resource data adds up to " + Num(copied) + " bytes, more than the data section (" +
                                Num(dataLen) + " bytes)");
  // Placed after all the checks, so the injected failure takes the same way out through Parse as a
  // real one during the copies.
  if (TakeReadFault()) throw std::bad_alloc();
  // Uses dataSpans in its original order, not the sorted copy, so that each span belongs to the
  // resource with the same index.
  for (size_t i = 0; i < resources.size(); ++i)
    resources[i].data.assign(data + dataSpans[i].start + 4, data + dataSpans[i].end);

  // Nothing below can reject the file any more; only an allocation can still fail.
  out.resources = std::move(resources);
  out.mapAttributes = mapAttrs;
  // The area after the header, when neither section starts inside it.
  if (size >= kDataStart && mapOff >= kDataStart && (dataLen == 0 || dataOff >= kDataStart))
    out.reservedArea.assign(base + kHeaderSize, base + kDataStart);
  return Error::None();
}

// Measures everything first, then fills a buffer of exactly that size. The caller's vector is
// cleared at once and receives the bytes only on success.
Error ResourceFileImage::Serialise(std::vector<uint8_t>& out) const {
  out.clear();
  // Group by type, keeping the order of first appearance.
  std::vector<ResType> types;
  // Points into resources, which this const method does not change, so the pointers hold until it
  // returns.
  std::map<ResType, std::vector<const Resource*>> byType;
  for (const Resource& r : resources) {
    auto& list = byType[r.type];
    if (list.empty()) types.push_back(r.type);
    for (const Resource* other : list)
      if (other->id == r.id) return Fail(paramErr, "resource " + ResText(r.type, r.id) + " is listed twice");
    list.push_back(&r);
    if (r.name && r.name->size() > 255)
      return Fail(paramErr, "name of " + ResText(r.type, r.id) + " is longer than 255 bytes");
  }
  // 65536 types would be stored as 0xFFFF, which readers take as none.
  if (types.size() > 0xFFFF) return Fail(paramErr, "more than 65535 resource types");

  // Data section.
  uint64_t dataLen = 0;
  for (ResType t : types)
    for (const Resource* r : byType[t]) {
      // Only the start of a resource has to fit in 24 bits. A single 20 MB resource is accepted,
      // but another one after it is refused.
      if (dataLen > 0xFFFFFF)
        return Fail(paramErr, "data section too large: " + ResText(r->type, r->id) +
                                  " would start beyond the 24-bit data offset");
      if (r->data.size() > 0xFFFFFFFFu - 4) return Fail(paramErr, "data of " + ResText(r->type, r->id) + " too large");
      dataLen += 4 + r->data.size();
    }

  // Map layout.
  uint64_t refCount = resources.size();
  const uint64_t typeListOff = kMapFixed;
  const uint64_t refListsStart = 2 + types.size() * kTypeEntry;  // from the type list
  // With 2 types and 3 resources the reference lists start at 2 + 16 = 18 and the names at 28 + 18
  // + 36 = 82.
  const uint64_t nameListOff = typeListOff + refListsStart + refCount * kRefEntry;
  // This bounds the number of resources: with a single type, 5458 unnamed ones still fit (28 + 10
  // + 65496 = 65534) and one more does not.
  if (nameListOff > 0xFFFF) return Fail(paramErr, "resource map too large: name list beyond a 16-bit offset");
  uint64_t namesLen = 0;
  for (const Resource& r : resources)
    if (r.name) namesLen += 1 + r.name->size();
  const uint64_t mapLen = nameListOff + namesLen;
  const uint64_t mapOff = kDataStart + dataLen;
  if (mapOff + mapLen > 0xFFFFFFFFu) return Fail(paramErr, "resource file larger than 4 GB");

  // Zero-filled, so the next-map handle, the file reference and the reserved bytes of each
  // reference need no writes of their own.
  std::vector<uint8_t> bytes(size_t(mapOff + mapLen), 0);
  uint8_t* base = bytes.data();
  Put32(base, kDataStart);
  Put32(base + 4, uint32_t(mapOff));
  Put32(base + 8, uint32_t(dataLen));
  Put32(base + 12, uint32_t(mapLen));
  // Used only when it is exactly 240 bytes long; with another size the area stays zero.
  if (reservedArea.size() == kDataStart - kHeaderSize)
    std::memcpy(base + kHeaderSize, reservedArea.data(), reservedArea.size());

  uint8_t* map = base + mapOff;
  // Must come after the four header fields are written, since the map begins with a copy of them.
  std::memcpy(map, base, kHeaderSize);
  Put16(map + 22, mapAttributes);
  Put16(map + 24, uint32_t(typeListOff));
  Put16(map + 26, uint32_t(nameListOff));
  uint8_t* typeList = map + typeListOff;
  Put16(typeList, uint32_t(types.size() - 1));  // 0xFFFF when there are no types

  // Each cursor counts from its own base: the data section, the type list and the name list. They
  // advance by the same amounts that were summed above, which keeps the writes inside the buffer.
  uint64_t dataPos = 0, refPos = refListsStart, namePos = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const auto& list = byType[types[t]];
    if (list.size() > 0x10000) return Fail(paramErr, "more than 65536 resources of type " + TypeText(types[t]));
    if (refPos > 0xFFFF) return Fail(paramErr, "resource map too large: reference list beyond a 16-bit offset");
    uint8_t* entry = typeList + 2 + t * kTypeEntry;
    Put32(entry, types[t]);
    // A list is never empty here, because a type is recorded only together with its first
    // resource.
    Put16(entry + 4, uint32_t(list.size() - 1));
    Put16(entry + 6, uint32_t(refPos));
    for (const Resource* r : list) {
      uint8_t* ref = typeList + refPos;
      Put16(ref, uint16_t(r->id));
      if (r->name) {
        if (namePos > 0xFFFE) return Fail(paramErr, "name list too large for 16-bit name offsets");
        Put16(ref + 2, uint32_t(namePos));
        uint8_t* name = map + nameListOff + namePos;
        name[0] = uint8_t(r->name->size());
        std::memcpy(name + 1, r->name->data(), r->name->size());
        namePos += 1 + r->name->size();
      } else {
        Put16(ref + 2, kNoName);
      }
      ref[4] = r->attributes;
      Put24(ref + 5, uint32_t(dataPos));
      uint8_t* d = base + kDataStart + dataPos;
      Put32(d, uint32_t(r->data.size()));
      // An empty vector may return a null pointer, which must not be passed to memcpy.
      if (!r->data.empty()) std::memcpy(d + 4, r->data.data(), r->data.size());
      dataPos += 4 + r->data.size();
      refPos += kRefEntry;
    }
  }
  out = std::move(bytes);
  return Error::None();
}

// A linear search. The pointer refers into resources, so adding or removing entries can invalidate
// it.
Resource* ResourceFileImage::Find(ResType type, ResID id) {
  for (Resource& r : resources)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

const Resource* ResourceFileImage::Find(ResType type, ResID id) const {
  // The cast is sound because the other overload only searches and modifies nothing.
  return const_cast<ResourceFileImage*>(this)->Find(type, id);
}

// Leaves the image unchanged when it refuses. The offset limits of the file format are not tested
// until Serialise, which also repeats the duplicate and name checks because resources is public.
Error ResourceFileImage::Add(Resource r) {
  if (Find(r.type, r.id)) return Fail(addResFailed, "resource " + ResText(r.type, r.id) + " already exists");
  if (r.name && r.name->size() > 255)
    return Fail(addResFailed, "name of " + ResText(r.type, r.id) + " is longer than 255 bytes");
  resources.push_back(std::move(r));
  return Error::None();
}

Error ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    int e = errno;
    // Only a missing file gives fnfErr; other reasons, such as denied permission, give ioErr.
    return Fail(e == ENOENT ? fnfErr : ioErr, path + ": " + SysReason(e));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Fail(ioErr, path + ": " + SysReason(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(ioErr, path + ": not a regular file");
  }
  // A resource file addresses at most 4 GB; we also need it to fit in memory.
  if (uint64_t(st.st_size) > uint64_t(INT32_MAX)) {
    ::close(fd);
    return Fail(ioErr, path + ": file too large (" + Num(uint64_t(st.st_size)) + " bytes)");
  }
  std::vector<uint8_t> bytes;
  int readErr = 0;
  bool noMemory = false;
  try {
    // The size is only a hint for the allocation. The loop reads until end of file, so a file that
    // changes length meanwhile is taken as it is found.
    bytes.reserve(size_t(st.st_size));
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        // A signal interrupted the call before any byte arrived, so it is simply repeated.
        if (errno == EINTR) continue;
        readErr = errno;
        break;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
  } catch (const std::bad_alloc&) {
    // Only noted here, so that the descriptor is closed on one common path before an error is
    // returned.
    noMemory = true;
  }
  ::close(fd);
  if (noMemory)
    return Fail(memFullErr, path + ": not enough memory to read the file (" + Num(uint64_t(st.st_size)) + " bytes)");
  if (readErr) return Fail(ioErr, path + ": " + SysReason(readErr));
  out = std::move(bytes);
  return Error::None();
}

namespace {

// Writes the first `count` bytes in full; 0, or the errno of the write that failed.
int WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    // write may accept fewer bytes than asked: if 60 of 100 are taken, the next round starts at
    // byte 60 and asks for 40.
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(n);
  }
  return 0;
}

// A device or a pipe (a terminal, /dev/null, a shell's process substitution) has no
// contents to keep and cannot be renamed over: renaming would put a plain file in place
// of the device node. The bytes are written into it as a shell redirection would.
Error WriteIntoSpecialFile(const std::string& path, std::span<const uint8_t> bytes) {
  // Without O_CREAT no new file can appear if the device has gone, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return Fail(ioErr, path + ": cannot open it for writing: " + SysReason(e));
  }
  if (const int e = WriteAll(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    return Fail(ioErr, path + ": write failed: " + SysReason(e));
  }
  // A delayed write error may surface only at close, so its result counts as part of the write.
  if (::close(fd) != 0) {
    const int e = errno;
    return Fail(ioErr, path + ": write failed: " + SysReason(e));
  }
  return Error::None();
}

}  // namespace

// Compares device and inode numbers rather than names, so links and different spellings match as
// well. Descriptor 1 is tried first and wins when both streams go to the same file.
int StandardStreamFor(const char* path) {
  struct stat named;
  if (!path || ::stat(path, &named) != 0) return -1;
  for (const int fd : {1, 2}) {
    struct stat open;
    if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino) return fd;
  }
  return -1;
}

unsigned NewFileMode() {
  const mode_t mask = ::umask(0);  // read by setting it: put straight back
  ::umask(mask);
  // With a umask of 022 this gives 0644.
  return unsigned(0666 & ~mask);
}

// Standard streams and special files are written in place; the rest go through temporary file,
// permissions, write, flush, close and rename, in that order. Until the rename, a failure costs
// only the temporary file.
Error WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  if (const int fd = StandardStreamFor(path.c_str()); fd >= 0) {
    // The descriptor belongs to the process and is left open.
    if (const int e = WriteAll(fd, bytes.data(), bytes.size())) return Fail(ioErr, path + ": write failed: " + SysReason(e));
    return Error::None();
  }
  // What the path names, through any links: only a regular file (or nothing yet) is
  // replaced by a rename.
  struct stat what;
  if (::stat(path.c_str(), &what) == 0 && !S_ISREG(what.st_mode)) {
    if (S_ISDIR(what.st_mode)) return Fail(ioErr, path + ": is a folder, not a file");
    return WriteIntoSpecialFile(path, bytes);
  }
  // Write through a symbolic link to its target, so the link survives the rename.
  std::string target = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real) {
      target = real;
      // realpath allocated this buffer, and the caller has to free it.
      std::free(real);
    }
  }
  const size_t slash = target.rfind('/');
  // The folder is "a" for "a/b", "." for "b" and "/" for "/b". The temporary file goes beside the
  // target because rename cannot cross file systems.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string tmp = target + ".XXXXXX";
  // mkostemp overwrites the six X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> tmpl(tmp.begin(), tmp.end());
  tmpl.push_back('\0');

  if (TakeFault(WriteFault::kCreateTemp)) return Fail(ioErr, path + ": cannot create a temporary file: injected failure");
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return Fail(ioErr, path + ": cannot create a temporary file in " + folder + ": " + SysReason(e));
  }
  // From here on tmp holds the real name, which the unlink and rename calls depend on.
  tmp = tmpl.data();
  // For failures while the descriptor is still open. The errno arrives as an argument, so it is
  // read before close and unlink can change it.
  auto abandon = [&](const std::string& what, int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(ioErr, path + ": " + what + ": " + SysReason(e));
  };

  // Keep the permissions of the file we replace; a new file gets the usual ones.
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    // Keeps the set-user-ID, set-group-ID and sticky bits along with the ordinary permissions.
    mode = st.st_mode & 07777;
  } else {
    mode = mode_t(NewFileMode());
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set permissions", errno);

  // An injected write failure lets half the bytes reach the file first, as a
  // device that fills up midway would.
  const bool failWrite = TakeFault(WriteFault::kWrite);
  if (const int e = WriteAll(fd, bytes.data(), failWrite ? bytes.size() / 2 : bytes.size()))
    return abandon("write failed", e);
  if (failWrite) return abandon("write failed", ENOSPC);
  if (TakeFault(WriteFault::kSync)) return abandon("cannot flush to disk", EIO);
  // Must precede the rename; otherwise a crash could leave the new name pointing at contents that
  // never reached the disk.
  if (::fsync(fd) != 0) return abandon("cannot flush to disk", errno);
  // The descriptor is gone even if close fails, so the later error paths unlink the file
  // themselves instead of calling abandon.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail(ioErr, path + ": cannot close the temporary file: " + SysReason(e));
  }
  if (TakeFault(WriteFault::kRename)) {
    ::unlink(tmp.c_str());
    return Fail(ioErr, path + ": cannot replace the file: " + SysReason(EACCES));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail(ioErr, path + ": cannot replace the file: " + SysReason(e));
  }
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Done as far as possible: the new contents are already in place, so a failure here is not
  // reported.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Error::None();
}

// If the file cannot be read, out keeps what it held before; if parsing fails, it is left empty.
Error LoadResourceFile(const std::string& path, ResourceFileImage& out) {
  Error e;
  try {
    std::vector<uint8_t> bytes;
    e = ReadFileBytes(path, bytes);
    // Returned as it is, because ReadFileBytes has already put the path in the message.
    if (!e.ok()) return e;
    e = ResourceFileImage::Parse(bytes, out);
  } catch (const std::bad_alloc&) {
    out = ResourceFileImage{};
    e = Fail(memFullErr, "not enough memory to read the resource file");
  }
  if (!e.ok()) e.message = path + ": " + e.message;
  return e;
}

// Serialises before opening anything, so an image that does not fit the format leaves the existing
// file alone.
Error SaveResourceFile(const std::string& path, const ResourceFileImage& image) {
  std::vector<uint8_t> bytes;
  Error e = image.Serialise(bytes);
  if (!e.ok()) {
    e.message = path + ": " + e.message;
    return e;
  }
  return WriteFileAtomically(path, bytes);
}

// Replaces a fault that is still waiting; kNone disarms it.
void InjectWriteFault(WriteFault step) { g_writeFault = step; }

void InjectReadOutOfMemory(bool on) { g_readFault = on; }

}  // namespace tbres
