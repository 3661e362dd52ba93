// Resource Manager stand-in: open resource files, the search chain, resource
// handles and writing files back.
//
// Opening a file reads it whole and checks its map (resfile.cpp); after that
// every resource's committed bytes are in memory, so getting a resource never
// reads the disk and a damaged file is refused once, at open. Writing rebuilds
// the whole file and replaces it atomically, so what is on disk is always a
// complete, consistent file: either the old one or the new one.
//
// Resource handles are ordinary Memory Manager handles with the resource flag
// set; the map keeps one handle per resource, so getting the same resource
// twice gives the same handle until it is released or detached.

#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>

#include "memory/memory_internal.h"
#include "resources/macroman.h"
#include "resources/resfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct ResFile;

struct Entry {
  ResFile* file = nullptr;
  ResType type = 0;
  ResID id = 0;
  std::optional<std::string> name;
  uint8_t attrs = 0;
  std::vector<uint8_t> data;  // the bytes as last read from or written to the file
  bool onDisk = false;
  Handle handle = nullptr;
};

struct ResFile {
  int16_t refNum = 0;
  std::string path;
  // The file as last read or written: one changed on disk since is not overwritten.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  std::vector<uint8_t> reservedArea;
  bool writable = false;
  uint16_t mapAttrs = 0;
  bool mapDirty = false;
  std::vector<std::unique_ptr<Entry>> entries;  // file order
};

struct State {
  std::vector<std::unique_ptr<ResFile>> chain;  // most recently opened first
  ResFile* current = nullptr;
  bool resLoad = true;
  OSErr err = noErr;
  std::string message;
  std::unordered_map<Handle, Entry*> byHandle;
  int16_t nextRef = 1;
};

void OnResourceHandleDisposed(Handle h);

State& S() {
  static State* s = [] {
    tbmem::SetDisposeObserver(OnResourceHandleDisposed);
    return new State;  // never destroyed: resource handles may outlive static destruction
  }();
  return *s;
}

void Ok() {
  S().err = noErr;
  S().message.clear();
}

void Fail(OSErr code, std::string message) {
  S().err = code;
  S().message = std::move(message);
}

std::string Describe(ResType type, ResID id) { return "resource " + tbres::TypeText(type) + " " + std::to_string(id); }

std::string PascalToString(ConstStr255Param s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : ""; }

ResFile* FindFile(int16_t refNum) {
  for (auto& f : S().chain)
    if (f->refNum == refNum) return f.get();
  return nullptr;
}

Entry* EntryOf(Handle h) {
  if (!h) return nullptr;
  auto& map = S().byHandle;
  auto it = map.find(h);
  return it == map.end() ? nullptr : it->second;
}

// The files GetResource searches: the current one and every older one.
std::vector<ResFile*> SearchChain() {
  std::vector<ResFile*> files;
  State& s = S();
  bool on = false;
  for (auto& f : s.chain) {
    if (f.get() == s.current) on = true;
    if (on) files.push_back(f.get());
  }
  return files;
}

// Where a search of the chain looked, for its "not found": the files by name, so that a
// bundle short of a resource is named.
std::string ChainWhere(const std::vector<ResFile*>& files) {
  if (files.empty()) return "(no resource file is open)";
  std::string where = "in the resource chain (";
  for (size_t i = 0; i < files.size(); ++i) where += (i ? ", " : "") + files[i]->path;
  return where + ")";
}

Entry* FindIn(ResFile* f, ResType type, ResID id) {
  for (auto& e : f->entries)
    if (e->type == type && e->id == id) return e.get();
  return nullptr;
}

Entry* FindNamedIn(ResFile* f, ResType type, const std::string& name) {
  for (auto& e : f->entries)
    if (e->type == type && e->name && tbtext::MacRomanEqualIgnoringCase(*e->name, name)) return e.get();
  return nullptr;
}

void Forget(Entry* e) {
  if (!e->handle) return;
  tbmem::SetResourceFlag(e->handle, false);
  S().byHandle.erase(e->handle);
  e->handle = nullptr;
}

void OnResourceHandleDisposed(Handle h) {
  Entry* e = EntryOf(h);
  if (!e) return;
  // Disposed behind the map's back: keep unwritten changes, drop the handle.
  if ((e->attrs & resChanged) && *h) {
    const Size n = GetHandleSize(h);
    e->data.assign(*h, *h + n);
  }
  Forget(e);
}

// Fills an empty resource handle with the resource's bytes.
bool Load(Entry* e) {
  Handle h = e->handle;
  if (*h) return true;
  const SInt8 state = HGetState(h);
  HUnlock(h);
  ReallocateHandle(h, Size(e->data.size()));
  const OSErr err = MemError();
  HSetState(h, state);
  if (err != noErr) {
    Fail(err, "not enough memory to load " + Describe(e->type, e->id) + " (" + std::to_string(e->data.size()) +
                  " bytes)");
    return false;
  }
  if (!e->data.empty()) std::memcpy(*h, e->data.data(), e->data.size());
  return true;
}

// The resource's handle, created (and loaded, when loading is on) on first use.
Handle HandleFor(Entry* e) {
  State& s = S();
  if (!e->handle) {
    Handle h = NewEmptyHandle();
    if (!h) {
      Fail(MemError(), "not enough memory for a handle to " + Describe(e->type, e->id));
      return nullptr;
    }
    e->handle = h;
    s.byHandle[h] = e;
    tbmem::SetResourceFlag(h, true);
    if (e->attrs & resLocked) HLock(h);
    if (e->attrs & resPurgeable) HPurge(h);
  }
  if (s.resLoad && !Load(e)) return nullptr;
  Ok();
  return e->handle;
}

Handle Found(Entry* e, ResType type, ResID id, const std::string& where) {
  if (e) return HandleFor(e);
  Fail(resNotFound, Describe(type, id) + " not found " + where);
  return nullptr;
}

bool RequireWritable(ResFile* f, const std::string& what) {
  if (f->writable && !(f->mapAttrs & mapReadOnly)) return true;
  Fail(resAttrErr, f->path + ": cannot " + what + ": the file is open read-only");
  return false;
}

// A file nobody may write (all its write permissions off) is read-only to every
// user, the superuser included: a save replaces the file, which only needs the folder.
bool FileIsWritable(const char* path, const struct stat& st) {
  return (st.st_mode & 0222) != 0 && ::access(path, W_OK) == 0;
}

void NoteOnDisk(ResFile* f, const struct stat& st) {
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->size = st.st_size;
  f->mtime = st.st_mtim;
}

// Changed on disk since it was read or written (another program saved it): written
// over, those changes would be lost.
bool ChangedOnDisk(const ResFile* f, std::string* why) {
  struct stat st;
  if (::stat(f->path.c_str(), &st) != 0) return false;  // gone: written anew
  if (st.st_dev == f->dev && st.st_ino == f->ino && st.st_size == f->size && st.st_mtim.tv_sec == f->mtime.tv_sec &&
      st.st_mtim.tv_nsec == f->mtime.tv_nsec) {
    if (!FileIsWritable(f->path.c_str(), st)) {
      *why = "the file has been made read-only";
      return true;
    }
    return false;
  }
  *why = "the file was changed on disk since it was read; not written over, so that those changes are kept";
  return true;
}

// Rebuilds the file from the map and replaces it atomically. Changed resources
// are written from their handles; on failure nothing is marked as written.
bool WriteFile(ResFile* f) {
  if (!RequireWritable(f, "write")) return false;
  std::string why;
  if (ChangedOnDisk(f, &why)) {
    Fail(ioErr, f->path + ": cannot write: " + why);
    return false;
  }
  tbres::ResourceFileImage image;
  image.mapAttributes = uint16_t(f->mapAttrs & ~mapChanged);
  image.reservedArea = f->reservedArea;
  std::vector<std::vector<uint8_t>> snapshots(f->entries.size());
  for (size_t i = 0; i < f->entries.size(); ++i) {
    Entry* e = f->entries[i].get();
    tbres::Resource r;
    r.type = e->type;
    r.id = e->id;
    r.name = e->name;
    r.attributes = uint8_t(e->attrs & ~resChanged);
    if ((e->attrs & resChanged) && e->handle && *e->handle) {
      const Size n = GetHandleSize(e->handle);
      snapshots[i].assign(*e->handle, *e->handle + n);
      r.data = snapshots[i];
    } else {
      r.data = e->data;
    }
    image.resources.push_back(std::move(r));
  }
  std::vector<uint8_t> bytes;
  tbres::Error err = image.Serialise(bytes);
  if (err.ok()) err = tbres::WriteFileAtomically(f->path, bytes);
  if (!err.ok()) {
    Fail(err.code == paramErr ? OSErr(addResFailed) : err.code,
         err.message.rfind(f->path, 0) == 0 ? err.message : f->path + ": " + err.message);
    return false;
  }
  for (size_t i = 0; i < f->entries.size(); ++i) {
    Entry* e = f->entries[i].get();
    if ((e->attrs & resChanged) && e->handle && *e->handle) e->data = std::move(snapshots[i]);
    e->attrs &= uint8_t(~resChanged);
    e->onDisk = true;
  }
  f->mapDirty = false;
  struct stat st;
  if (::stat(f->path.c_str(), &st) == 0) NoteOnDisk(f, st);
  Ok();
  return true;
}

bool NeedsWrite(const ResFile* f) {
  if (f->mapDirty) return true;
  for (auto& e : f->entries)
    if (e->attrs & resChanged) return true;
  return false;
}

int16_t NewRefNum() {
  State& s = S();
  for (int tries = 0; tries < 32767; ++tries) {
    int16_t r = s.nextRef;
    s.nextRef = s.nextRef == 32767 ? 1 : int16_t(s.nextRef + 1);
    if (!FindFile(r)) return r;
  }
  return -1;
}

ResID FirstFreeId(ResType type, const std::vector<ResFile*>& files) {
  std::set<ResID> used;
  for (ResFile* f : files)
    for (auto& e : f->entries)
      if (e->type == type) used.insert(e->id);
  for (int id = 128; id <= 32767; ++id)
    if (!used.count(ResID(id))) {
      Ok();
      return ResID(id);
    }
  Fail(addResFailed, "no free id left for type " + tbres::TypeText(type));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

namespace {

int16_t OpenResFile(const char* path, int8_t permission) {
  State& s = S();
  if (!path || !*path) {
    Fail(paramErr, "no resource file path given");
    return -1;
  }
  if (permission != kTBResPermDefault && permission != kTBResPermRead && permission != kTBResPermReadWrite &&
      permission != 2) {
    Fail(paramErr, std::string(path) + ": unknown permission " + std::to_string(permission));
    return -1;
  }
  struct stat st = {};
  const bool exists = ::stat(path, &st) == 0;
  // A file nobody may write opens read-only when no permission is asked for, and is
  // refused when writing is.
  const bool fileWritable = exists && FileIsWritable(path, st);
  if (exists && !fileWritable && permission != kTBResPermDefault && permission != kTBResPermRead) {
    Fail(permErr, std::string(path) + ": the file is read-only");
    return -1;
  }
  const bool writable = permission != kTBResPermRead && (!exists || fileWritable);
  if (exists)
    for (auto& f : s.chain)
      if (f->dev == st.st_dev && f->ino == st.st_ino) {
        if (writable) f->writable = true;
        Ok();
        return f->refNum;
      }

  tbres::ResourceFileImage image;
  tbres::Error err = tbres::LoadResourceFile(path, image);
  if (!err.ok()) {
    Fail(err.code, err.message);
    return -1;
  }
  const int16_t refNum = NewRefNum();
  if (refNum < 0) {
    Fail(ioErr, std::string(path) + ": too many open resource files");
    return -1;
  }
  auto file = std::make_unique<ResFile>();
  file->refNum = refNum;
  file->path = path;
  NoteOnDisk(file.get(), st);
  file->writable = writable;
  file->mapAttrs = image.mapAttributes;
  file->reservedArea = std::move(image.reservedArea);
  for (tbres::Resource& r : image.resources) {
    auto e = std::make_unique<Entry>();
    e->file = file.get();
    e->type = r.type;
    e->id = r.id;
    e->name = std::move(r.name);
    e->attrs = uint8_t(r.attributes & ~resChanged);
    e->data = std::move(r.data);
    e->onDisk = true;
    file->entries.push_back(std::move(e));
  }
  ResFile* opened = file.get();
  s.chain.insert(s.chain.begin(), std::move(file));
  s.current = opened;
  Ok();
  return refNum;
}

}  // namespace

int16_t TBOpenResFile(const char* path, int8_t permission) {
  // Reading a file is where memory runs out (its bytes, then every
  // resource's copy): report it, naming the file, instead of aborting.
  try {
    return OpenResFile(path, permission);
  } catch (const std::bad_alloc&) {
    Fail(memFullErr, std::string(path) + ": not enough memory to open the resource file");
    return -1;
  }
}

OSErr TBCreateResFile(const char* path) {
  if (!path || !*path) {
    Fail(paramErr, "no resource file path given");
    return paramErr;
  }
  struct stat st;
  if (::stat(path, &st) == 0 && st.st_size > 0) {
    Fail(dupFNErr, std::string(path) + ": already exists");
    return dupFNErr;
  }
  tbres::Error err = tbres::SaveResourceFile(path, tbres::ResourceFileImage{});
  if (!err.ok()) {
    Fail(err.code, err.message);
    return err.code;
  }
  Ok();
  return noErr;
}

const char* TBResErrorMessage(void) { return S().message.c_str(); }

const char* TBResFilePath(int16_t refNum) {
  ResFile* f = FindFile(refNum);
  return f ? f->path.c_str() : nullptr;
}

void CloseResFile(int16_t refNum) {
  State& s = S();
  if (refNum == 0) {
    Ok();  // the system file is never closed
    return;
  }
  ResFile* f = FindFile(refNum);
  if (!f) {
    Fail(resFNotFound, "no open resource file with reference number " + std::to_string(refNum));
    return;
  }
  OSErr err = noErr;
  std::string message;
  if (NeedsWrite(f) && !WriteFile(f)) {
    err = s.err;  // the file on disk stays as it was; the changes are lost with the map
    message = s.message;
  }
  for (auto& e : f->entries)
    if (Handle h = e->handle) {
      Forget(e.get());
      DisposeHandle(h);
    }
  auto it = std::find_if(s.chain.begin(), s.chain.end(), [&](auto& p) { return p.get() == f; });
  s.chain.erase(it);
  if (s.current == f) s.current = s.chain.empty() ? nullptr : s.chain.front().get();
  if (err != noErr)
    Fail(err, message);
  else
    Ok();
}

void UpdateResFile(int16_t refNum) {
  ResFile* f = FindFile(refNum);
  if (!f) {
    Fail(resFNotFound, "no open resource file with reference number " + std::to_string(refNum));
    return;
  }
  if (NeedsWrite(f))
    WriteFile(f);
  else
    Ok();
}

int16_t CurResFile(void) {
  ResFile* f = S().current;
  return f ? f->refNum : 0;
}

void UseResFile(int16_t refNum) {
  ResFile* f = FindFile(refNum);
  if (!f) {
    Fail(resFNotFound, "no open resource file with reference number " + std::to_string(refNum));
    return;
  }
  S().current = f;
  Ok();
}

OSErr ResError(void) { return S().err; }

void SetResLoad(Boolean load) { S().resLoad = load != 0; }

// ---------------------------------------------------------------------------
// Getting resources

Handle GetResource(ResType theType, ResID theID) {
  const std::vector<ResFile*> files = SearchChain();
  for (ResFile* f : files)
    if (Entry* e = FindIn(f, theType, theID)) return HandleFor(e);
  return Found(nullptr, theType, theID, ChainWhere(files));
}

Handle Get1Resource(ResType theType, ResID theID) {
  ResFile* f = S().current;
  if (!f) return Found(nullptr, theType, theID, "(no resource file is open)");
  return Found(FindIn(f, theType, theID), theType, theID, "in " + f->path);
}

Handle GetNamedResource(ResType theType, ConstStr255Param name) {
  const std::string n = PascalToString(name);
  const std::vector<ResFile*> files = SearchChain();
  for (ResFile* f : files)
    if (Entry* e = FindNamedIn(f, theType, n)) return HandleFor(e);
  Fail(resNotFound, "resource " + tbres::TypeText(theType) + " named \"" + n + "\" not found " + ChainWhere(files));
  return nullptr;
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name) {
  const std::string n = PascalToString(name);
  ResFile* f = S().current;
  if (Entry* e = f ? FindNamedIn(f, theType, n) : nullptr) return HandleFor(e);
  Fail(resNotFound, "resource " + tbres::TypeText(theType) + " named \"" + n + "\" not found" +
                        (f ? " in " + f->path : std::string(" (no resource file is open)")));
  return nullptr;
}

int16_t Count1Resources(ResType theType) {
  ResFile* f = S().current;
  Ok();
  if (!f) return 0;
  return int16_t(std::count_if(f->entries.begin(), f->entries.end(), [&](auto& e) { return e->type == theType; }));
}

Handle Get1IndResource(ResType theType, int16_t index) {
  ResFile* f = S().current;
  if (f && index >= 1) {
    int16_t n = 0;
    for (auto& e : f->entries)
      if (e->type == theType && ++n == index) return HandleFor(e.get());
  }
  Fail(resNotFound, "no resource " + tbres::TypeText(theType) + " number " + std::to_string(index) +
                        " in the current resource file");
  return nullptr;
}

void LoadResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "LoadResource: not a resource handle");
    return;
  }
  if (Load(e)) Ok();
}

// ---------------------------------------------------------------------------
// Letting go of resources

void ReleaseResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "ReleaseResource: not a resource handle");
    return;
  }
  Ok();
  if (e->attrs & resChanged) return;  // unwritten changes stay in memory, as the classic call does
  Forget(e);
  DisposeHandle(theResource);
  Ok();
}

void DetachResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "DetachResource: not a resource handle");
    return;
  }
  if (e->attrs & resChanged) {
    Fail(resAttrErr, Describe(e->type, e->id) + " has unwritten changes and cannot be detached");
    return;
  }
  Forget(e);
  Ok();
}

// ---------------------------------------------------------------------------
// Changing resource files

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
  State& s = S();
  ResFile* f = s.current;
  if (!f) {
    Fail(resFNotFound, "AddResource: no resource file is open");
    return;
  }
  if (!TBIsValidHandle(theData) || !*theData) {
    Fail(addResFailed, "AddResource: " + Describe(theType, theID) + ": no valid data handle");
    return;
  }
  if (EntryOf(theData)) {
    Fail(addResFailed, "AddResource: the handle already belongs to a resource");
    return;
  }
  if (!RequireWritable(f, "add " + Describe(theType, theID))) return;
  if (FindIn(f, theType, theID)) {
    Fail(addResFailed, f->path + ": " + Describe(theType, theID) + " already exists");
    return;
  }
  auto e = std::make_unique<Entry>();
  e->file = f;
  e->type = theType;
  e->id = theID;
  if (name && name[0]) e->name = PascalToString(name);
  e->attrs = resChanged;
  e->handle = theData;
  s.byHandle[theData] = e.get();
  tbmem::SetResourceFlag(theData, true);
  f->entries.push_back(std::move(e));
  f->mapDirty = true;
  Ok();
}

void RemoveResource(Handle theResource) {
  State& s = S();
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(rmvResFailed, "RemoveResource: not a resource handle");
    return;
  }
  ResFile* f = e->file;
  if (f != s.current) {
    Fail(rmvResFailed, "RemoveResource: " + Describe(e->type, e->id) + " is not in the current resource file");
    return;
  }
  if (e->attrs & resProtected) {
    Fail(rmvResFailed, f->path + ": " + Describe(e->type, e->id) + " is protected");
    return;
  }
  if (!RequireWritable(f, "remove " + Describe(e->type, e->id))) return;
  Forget(e);  // the handle is the caller's from now on
  auto it = std::find_if(f->entries.begin(), f->entries.end(), [&](auto& p) { return p.get() == e; });
  f->entries.erase(it);
  f->mapDirty = true;
  Ok();
}

void ChangedResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "ChangedResource: not a resource handle");
    return;
  }
  if (!RequireWritable(e->file, "change " + Describe(e->type, e->id))) return;
  e->attrs |= resChanged;
  e->file->mapDirty = true;
  Ok();
}

void WriteResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "WriteResource: not a resource handle");
    return;
  }
  if (!(e->attrs & resChanged) || (e->attrs & resProtected)) {
    Ok();
    return;
  }
  WriteFile(e->file);
}

ResID Unique1ID(ResType theType) {
  ResFile* f = S().current;
  if (!f) return FirstFreeId(theType, {});
  return FirstFreeId(theType, {f});
}

ResID UniqueID(ResType theType) { return FirstFreeId(theType, SearchChain()); }

// ---------------------------------------------------------------------------
// Resource information

void GetResInfo(Handle theResource, ResID* theID, ResType* theType, StringPtr name) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "GetResInfo: not a resource handle");
    return;
  }
  if (theID) *theID = e->id;
  if (theType) *theType = e->type;
  if (name) {
    const std::string n = e->name.value_or("");
    name[0] = uint8_t(n.size());
    std::memcpy(name + 1, n.data(), n.size());
  }
  Ok();
}

int16_t HomeResFile(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "HomeResFile: not a resource handle");
    return -1;
  }
  Ok();
  return e->file->refNum;
}

int32_t GetResourceSizeOnDisk(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "GetResourceSizeOnDisk: not a resource handle");
    return -1;
  }
  Ok();
  if (e->onDisk) return int32_t(e->data.size());
  return *theResource ? GetHandleSize(theResource) : 0;  // added, not written yet: what will be written
}

int16_t GetResAttrs(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "GetResAttrs: not a resource handle");
    return 0;
  }
  Ok();
  return e->attrs;
}

void SetResAttrs(Handle theResource, int16_t attrs) {
  Entry* e = EntryOf(theResource);
  if (!e) {
    Fail(resNotFound, "SetResAttrs: not a resource handle");
    return;
  }
  if (!RequireWritable(e->file, "change the attributes of " + Describe(e->type, e->id))) return;
  e->attrs = uint8_t(attrs);
  e->file->mapDirty = true;
  Ok();
}
