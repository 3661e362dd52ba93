// The Resource Manager calls over real files: the chain, resource handles,
// loading off, adding and removing, unique ids, writing back atomically.
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>

#include "resfile.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace {

using tbres::Resource;
using tbres::ResourceFileImage;

constexpr ResType kTEST = FOUR_CC('T', 'E', 'S', 'T');
constexpr ResType kExtS = FOUR_CC('E', 'x', 't', 'S');

// A Pascal string for the calls that take one.
struct P {
  // The first byte holds the length and the text follows it, so "two" becomes 3, 't', 'w', 'o'.
  // One byte of length means the text may be at most 255 bytes long.
  explicit P(const std::string& s) {
    buf[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), buf + 1);
  }
  // The pointer leads into this object, so a temporary such as P("two") serves for the call it is
  // written in but must not be kept past that statement.
  operator ConstStr255Param() const { return buf; }
  unsigned char buf[256] = {};
};

// Copies the block by its handle size, so embedded zero bytes survive. NULL and unloaded handles
// both read as "", which lets a failed lookup show up as a mismatch instead of a crash; an empty
// result therefore can't tell a missing resource from one with no data.
std::string Contents(Handle h) {
  if (!h || !*h) return "";
  return std::string(*h, size_t(GetHandleSize(h)));
}

// Runs each test against real files in a scratch directory. A test starts with no resource file
// open and must end with as many live handles as it began with, so it has to dispose of the
// handles it owns: plain, detached and removed ones. Handles still attached to a file go when that
// file is closed.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so a chain left over from an earlier test can't
    // distort the results.
    ASSERT_EQ(CurResFile(), 0) << "a previous test left a resource file open";
    liveHandles_ = TBLiveHandleCount();
    SetResLoad(true);
  }
  void TearDown() override {
    // Injected faults are cleared before the files are closed, because closing writes a changed
    // map and a leftover fault would make that write fail.
    tbres::InjectWriteFault(tbres::WriteFault::kNone);
    tbres::InjectReadOutOfMemory(false);
    TBResetAllocationFaults();
    SetResLoad(true);
    // Closes whatever the test did not close itself. The handle count is compared after this loop,
    // since the open files still own their loaded resources until then.
    for (int16_t ref : opened_) CloseResFile(ref);
    EXPECT_EQ(CurResFile(), 0);
    EXPECT_EQ(TBLiveHandleCount(), liveHandles_) << "resource handles leaked";
  }

  // Writes a file with the given resources and opens it.
  int16_t Open(const std::string& name, const std::vector<Resource>& resources, int8_t perm = kTBResPermReadWrite) {
    ResourceFileImage image;
    // The order of the vector becomes the order in the file, which the index tests depend on.
    for (const Resource& r : resources) EXPECT_TRUE(image.Add(r).ok());
    WriteImage(dir_.File(name), image);
    return OpenExisting(name, perm);
  }
  int16_t OpenExisting(const std::string& name, int8_t perm = kTBResPermReadWrite) {
    const int16_t ref = TBOpenResFile(dir_.File(name).c_str(), perm);
    // Uses EXPECT rather than ASSERT because the fatal form can't be used in a function that
    // returns a value. A failed open is therefore reported and its reference still returned, but
    // it is not queued for closing.
    EXPECT_GT(ref, 0) << TBResErrorMessage();
    EXPECT_EQ(ResError(), noErr);
    if (ref > 0) opened_.push_back(ref);
    return ref;
  }
  void Close(int16_t ref) {
    CloseResFile(ref);
    // Removes every entry equal to ref, which matters when the same file was opened twice and its
    // one reference was recorded twice. Anything left behind would be closed again in TearDown.
    std::erase(opened_, ref);
  }
  // Parses the file afresh, independently of the map the Resource Manager holds open, so it shows
  // what has really been written and none of the changes still in memory.
  ResourceFileImage OnDisk(const std::string& name) {
    ResourceFileImage image;
    tbres::Error e = tbres::LoadResourceFile(dir_.File(name), image);
    EXPECT_TRUE(e.ok()) << e.message;
    return image;
  }

  ScratchDir dir_;
  std::vector<int16_t> opened_;
  int32_t liveHandles_ = 0;
};

Resource R(ResType type, ResID id, const std::string& data, std::optional<std::string> name = std::nullopt,
           uint8_t attrs = 0) {
  return Resource{type, id, std::move(name), attrs, Bytes(data)};
}

TEST_F(ResourcesTest, OpeningBadFilesFailsWithTheReason) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(ResourceFileImage{}.Serialise(good).ok());
  std::vector<uint8_t> damaged = good;
  // An image without resources ends with the count field at 0xFFFF, which is zero types less one.
  // Changing its low byte turns a valid empty map into one that claims 0xFF11 types.
  damaged[good.size() - 1] = 0x10;  // type count - 1 = 0xFF10: far more types than the map holds
  // 100 bytes keep the 16-byte header whole but stop short of the data and map it points to, so
  // this file fails differently from the empty one, which has no header at all.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 100);
  ASSERT_TRUE(tbres::WriteFileAtomically(dir_.File("empty"), {}).ok());
  ASSERT_TRUE(tbres::WriteFileAtomically(dir_.File("damaged"), damaged).ok());
  ASSERT_TRUE(tbres::WriteFileAtomically(dir_.File("truncated"), truncated).ok());
  struct Case {
    std::string path;
    OSErr expected;
  } cases[] = {{dir_.File("missing"), fnfErr},
               {dir_.File("empty"), eofErr},
               {dir_.File("truncated"), eofErr},
               {dir_.File("damaged"), mapReadErr},
               {dir_.path(), ioErr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TBOpenResFile(c.path.c_str(), kTBResPermRead), -1);
    EXPECT_EQ(ResError(), c.expected);
    // A search that may match at position 0 alone is a test for a prefix: the message must begin
    // with the path.
    EXPECT_EQ(std::string(TBResErrorMessage()).rfind(c.path, 0), 0u) << TBResErrorMessage();
    EXPECT_EQ(CurResFile(), 0);
  }
  // Tested outside the table because there is no path here for the message to begin with.
  EXPECT_EQ(TBOpenResFile(nullptr, kTBResPermRead), -1);
  EXPECT_EQ(ResError(), paramErr);
}

TEST_F(ResourcesTest, SearchChainGetVersusGet1) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 1, "A1", "One"), R(kTEST, 2, "A2", "Two")});
  const int16_t b = Open("b.rsrc", {R(kTEST, 1, "B1", "One"), R(kTEST, 3, "B3")});
  ASSERT_EQ(CurResFile(), b) << "the file opened last is current";

  // Id 1 is in both files, 2 only in a and 3 only in b, so the data and home file returned tell
  // which map answered.
  struct Case {
    int16_t current;
    bool onlyCurrent;
    ResID id;
    const char* expected;  // nullptr: not found
    int16_t home;
  } cases[] = {
      {b, false, 1, "B1", b}, {b, false, 2, "A2", a}, {b, false, 3, "B3", b},
      {b, true, 1, "B1", b},  {b, true, 2, nullptr, 0}, {b, true, 3, "B3", b},
      {a, false, 1, "A1", a}, {a, false, 3, nullptr, 0}, {a, true, 2, "A2", a},
      {a, false, 4, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onlyCurrent ? "Get1Resource" : "GetResource") + " id " + std::to_string(c.id) +
                 " from " + (c.current == a ? "a" : "b"));
    // The search starts at the current file and goes on to files opened earlier. From a, id 3 is
    // not found although b has it, because b was opened later.
    UseResFile(c.current);
    Handle h = c.onlyCurrent ? Get1Resource(kTEST, c.id) : GetResource(kTEST, c.id);
    if (!c.expected) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(ResError(), resNotFound);
      // The message names each file searched, and no other.
      const std::string why = TBResErrorMessage();
      // File a is searched in every failing case but Get1Resource from b. With b current and id 2,
      // the message may name b alone; with a current it may name a alone.
      EXPECT_EQ(why.find("/a.rsrc") != std::string::npos, !(c.onlyCurrent && c.current == b)) << why;
      EXPECT_EQ(why.find("/b.rsrc") != std::string::npos, c.current == b) << why;
      continue;
    }
    ASSERT_NE(h, nullptr) << TBResErrorMessage();
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(Contents(h), c.expected);
    EXPECT_EQ(HomeResFile(h), c.home);
  }

  // By name: case is ignored, diacritical marks are not.
  UseResFile(b);
  // The current file b has no resource called "Two", so the match comes from a. The Get1 form on
  // the next line stops at b and fails.
  EXPECT_EQ(Contents(GetNamedResource(kTEST, P("two"))), "A2");
  EXPECT_EQ(Get1NamedResource(kTEST, P("two")), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(Contents(Get1NamedResource(kTEST, P("ONE"))), "B1");
  EXPECT_EQ(GetNamedResource(kTEST, P("\x8E")), nullptr);  // no resource is called "é"
  EXPECT_EQ(GetNamedResource(FOUR_CC('N', 'O', 'N', 'E'), P("One")), nullptr);

  // An unknown reference is an error and leaves the current file as it was.
  UseResFile(1234);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(CurResFile(), b);
}

TEST_F(ResourcesTest, OpeningAndClosingMoveTheCurrentFile) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 1, "A")});
  const int16_t b = Open("b.rsrc", {R(kTEST, 1, "B")});
  const int16_t c = Open("c.rsrc", {R(kTEST, 1, "C")});
  EXPECT_EQ(CurResFile(), c);
  UseResFile(a);
  // The helper records the reference a second time here; Close(c) further down clears both
  // entries.
  EXPECT_EQ(OpenExisting("c.rsrc"), c) << "an open file is not opened again";
  EXPECT_EQ(CurResFile(), a) << "and does not become current";
  {
    // The object makes b current for the length of this block, and the file that was current
    // before it, a, comes back when the block ends.
    TBWithResFile use(b);
    EXPECT_EQ(CurResFile(), b);
    EXPECT_EQ(Contents(Get1Resource(kTEST, 1)), "B");
  }
  EXPECT_EQ(CurResFile(), a);
  UseResFile(b);
  // With a and c still open, c takes over because it was opened last, not a because it was current
  // before b.
  Close(b);
  EXPECT_EQ(CurResFile(), c) << "closing the current file makes the newest one current";
  EXPECT_EQ(TBResFilePath(b), nullptr);
  EXPECT_EQ(Contents(GetResource(kTEST, 1)), "C");
  CloseResFile(b);
  EXPECT_EQ(ResError(), resFNotFound);
  Close(c);
  EXPECT_EQ(CurResFile(), a);
  Close(a);
  EXPECT_EQ(CurResFile(), 0);
  EXPECT_EQ(GetResource(kTEST, 1), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
}

TEST_F(ResourcesTest, SameHandleUntilReleasedOrDetached) {
  Open("a.rsrc", {R(kTEST, 1, "data"), R(kTEST, 2, "more")});
  Handle h = Get1Resource(kTEST, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetResource(kTEST, 1), h);
  EXPECT_EQ(Get1IndResource(kTEST, 1), h);
  // The handle's state byte carries a flag that marks it as a resource; detaching clears it, as
  // checked below.
  EXPECT_EQ(HGetState(h) & kHandleIsResourceMask, kHandleIsResourceMask);

  ReleaseResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_FALSE(TBIsValidHandle(h)) << "released: the handle is gone";
  Handle again = Get1Resource(kTEST, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Contents(again), "data");

  DetachResource(again);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_TRUE(TBIsValidHandle(again)) << "detached: the handle is the caller's";
  EXPECT_EQ(HGetState(again) & kHandleIsResourceMask, 0);
  EXPECT_EQ(HomeResFile(again), -1);
  EXPECT_EQ(ResError(), resNotFound);
  // The map has let go of the detached handle, so this get loads a second, separate copy while the
  // first stays valid.
  Handle fresh = Get1Resource(kTEST, 1);
  EXPECT_NE(fresh, again);
  EXPECT_EQ(Contents(fresh), "data");
  // After detaching, closing the file no longer disposes of this handle, so leaving it would trip
  // the leak check in TearDown.
  DisposeHandle(again);

  // Disposed behind the map's back: the map lets go instead of keeping a dangling handle.
  Handle two = Get1Resource(kTEST, 2);
  DisposeHandle(two);
  Handle twoAgain = Get1Resource(kTEST, 2);
  ASSERT_NE(twoAgain, nullptr);
  EXPECT_TRUE(TBIsValidHandle(twoAgain));
  EXPECT_EQ(Contents(twoAgain), "more");
}

TEST_F(ResourcesTest, ClosingDisposesResourceHandlesButNotDetachedOnes) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 1, "one"), R(kTEST, 2, "two")});
  Handle kept = Get1Resource(kTEST, 1);
  Handle detached = Get1Resource(kTEST, 2);
  DetachResource(detached);
  Close(a);
  EXPECT_FALSE(TBIsValidHandle(kept));
  ASSERT_TRUE(TBIsValidHandle(detached));
  EXPECT_EQ(Contents(detached), "two");
  DisposeHandle(detached);
}

TEST_F(ResourcesTest, LoadingOffGivesEmptyHandlesThatStillIdentifyTheResource) {
  const int16_t a = Open("doc.rsrc", {R(kExtS, 200, std::string(52, 'x'), "Axis Settings"), R(kTEST, 5, "five")});
  // The loading switch is global, not tied to one call, so it is turned off around a single get
  // and back on at once.
  SetResLoad(false);
  Handle h = Get1NamedResource(kExtS, P("Axis Settings"));
  SetResLoad(true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, nullptr) << "not loaded";
  ResID id = 0;
  ResType type = 0;
  Str255 name;
  GetResInfo(h, &id, &type, name);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(id, 200);
  EXPECT_EQ(type, kExtS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Axis Settings");
  // The size is known although the data was not loaded, so it can't come from the handle, which is
  // still empty.
  EXPECT_EQ(GetResourceSizeOnDisk(h), 52);

  // Removal takes the resource out of the map but leaves the handle alive and in the caller's
  // hands, hence the DisposeHandle that follows.
  RemoveResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(HomeResFile(h), -1);
  DisposeHandle(h);
  EXPECT_EQ(Get1NamedResource(kExtS, P("Axis Settings")), nullptr);
  // The removal exists in memory until the file is updated; the disk is read only after this.
  UpdateResFile(a);
  EXPECT_EQ(ResError(), noErr);
  const ResourceFileImage disk = OnDisk("doc.rsrc");
  ASSERT_EQ(disk.resources.size(), 1u);
  EXPECT_EQ(disk.resources[0].type, kTEST);

  // LoadResource, or a later get with loading on, fills the same handle.
  SetResLoad(false);
  Handle five = Get1Resource(kTEST, 5);
  SetResLoad(true);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(*five, nullptr);
  EXPECT_EQ(Get1Resource(kTEST, 5), five);
  EXPECT_EQ(Contents(five), "five");
  // Releasing first makes the next get hand out a new, empty handle. Without it the loaded handle
  // would come back and LoadResource would have nothing to fill.
  ReleaseResource(five);
  SetResLoad(false);
  five = Get1Resource(kTEST, 5);
  SetResLoad(true);
  LoadResource(five);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(Contents(five), "five");
}

// Saving settings the way an extension does: remove the old record by name
// (loading off), add a copy under a fresh id, write it, release it.
OSErr SaveNamed(const std::string& name, Handle data) {
  SetResLoad(false);
  OSErr err = noErr;
  // No record by that name is not an error: err stays noErr, so a first save and a repeated delete
  // both succeed.
  if (Handle old = Get1NamedResource(kExtS, P(name))) {
    RemoveResource(old);
    err = ResError();
    DisposeHandle(old);
  }
  SetResLoad(true);
  // NULL data means delete only. The removal is then not written here; it waits in the map for an
  // update or for the file to close.
  if (err || !data) return err;
  Handle copy = data;
  // HandToHand replaces the handle in copy with a duplicate of its block. The file takes ownership
  // of what is added, so adding the caller's own handle would take it away from the caller.
  if ((err = HandToHand(&copy)) != noErr) return err;
  AddResource(copy, kExtS, Unique1ID(kExtS), P(name));
  // Until AddResource succeeds the copy belongs to this function and must be disposed of here;
  // afterwards it belongs to the file.
  if ((err = ResError()) != noErr) {
    DisposeHandle(copy);
    return err;
  }
  WriteResource(copy);
  // The result is read before the release, since that call sets ResError anew. The order write,
  // then release also matters: a resource with unwritten changes is not released, so after a
  // failed write the copy stays in memory with the file.
  err = ResError();
  ReleaseResource(copy);
  return err;
}

TEST_F(ResourcesTest, SavingNamedSettingsTwiceLeavesOneRecord) {
  Open("doc.rsrc", {R(kExtS, 128, "taken id, other name", "Other")});
  Handle mine = NewHandle(52);
  for (int i = 0; i < 52; ++i) (*mine)[i] = char(i);
  const std::string before = Contents(mine);
  // The round number goes into byte 0, so the second round proves that the new data replaced the
  // old record instead of joining it.
  for (int round = 0; round < 2; ++round) {
    (*mine)[0] = char(round);
    ASSERT_EQ(SaveNamed("Axis Settings", mine), noErr) << TBResErrorMessage();
    const ResourceFileImage disk = OnDisk("doc.rsrc");
    int named = 0;
    for (const Resource& r : disk.resources)
      if (r.type == kExtS && r.name == std::string("Axis Settings")) {
        ++named;
        // 128 belongs to "Other", so the saved record must have been given a different id.
        EXPECT_NE(r.id, 128);
        EXPECT_EQ(r.data.size(), 52u);
        EXPECT_EQ(r.data[0], round);
        // The changed flag describes the state in memory and must not reach the disk.
        EXPECT_EQ(r.attributes & tbres::kResChanged, 0);
      }
    EXPECT_EQ(named, 1);
    // "Other" plus one settings record. A count of 3 would mean the old record had survived the
    // second save.
    EXPECT_EQ(disk.resources.size(), 2u);
  }
  (*mine)[0] = before[0];
  EXPECT_EQ(Contents(mine), before) << "the caller's handle is not taken over";
  Handle found = Get1NamedResource(kExtS, P("axis settings"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(GetHandleSize(found), 52);
  // Deleting only.
  EXPECT_EQ(SaveNamed("Axis Settings", nullptr), noErr);
  EXPECT_EQ(SaveNamed("Axis Settings", nullptr), noErr);
  EXPECT_EQ(Get1NamedResource(kExtS, P("Axis Settings")), nullptr);
  DisposeHandle(mine);
}

TEST_F(ResourcesTest, AddResourceRules) {
  const int16_t ro = Open("ro.rsrc", {R(kTEST, 1, "x")}, kTBResPermRead);
  const int16_t rw = Open("rw.rsrc", {R(kTEST, 1, "x")});
  // rw was opened last and is current, so this handle belongs to rw.
  Handle resource = Get1Resource(kTEST, 1);
  Handle disposed = NewHandle(1);
  DisposeHandle(disposed);
  Handle empty = NewEmptyHandle();
  Handle data = NewHandle(4);
  struct Case {
    const char* what;
    int16_t file;
    Handle h;
    ResID id;
    OSErr expected;
  } cases[] = {
      {"NULL handle", rw, nullptr, 10, addResFailed},
      {"disposed handle", rw, disposed, 10, addResFailed},
      {"empty handle", rw, empty, 10, addResFailed},
      {"a handle that already is a resource", rw, resource, 10, addResFailed},
      {"an id already in the file", rw, data, 1, addResFailed},
      {"a read-only file", ro, data, 10, resAttrErr},
  };
  // One file, handle or id is wrong per row while the rest is valid, so the error has a single
  // cause. The count of 1 after each call shows that a refused add leaves the map as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseResFile(c.file);
    AddResource(c.h, kTEST, c.id, P("name"));
    EXPECT_EQ(ResError(), c.expected);
    EXPECT_FALSE(std::string(TBResErrorMessage()).empty());
    EXPECT_EQ(Count1Resources(kTEST), 1);
  }
  UseResFile(rw);
  // The same handle that was refused twice above is now accepted, so the failures did not take it
  // over. From here rw owns it and disposes of it on closing, which is why the test itself
  // disposes only of the empty handle.
  AddResource(data, kTEST, 10, nullptr);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(Count1Resources(kTEST), 2);
  EXPECT_EQ(GetResAttrs(data) & resChanged, resChanged);
  EXPECT_EQ(HomeResFile(data), rw);
  AddResource(data, kTEST, 11, nullptr);
  EXPECT_EQ(ResError(), addResFailed) << "a handle can be added once";
  DisposeHandle(empty);
}

TEST_F(ResourcesTest, ReadOnlyFilesRefuseChanges) {
  Open("ro.rsrc", {R(kTEST, 1, "x"), R(kTEST, 2, "y")}, kTBResPermRead);
  const std::vector<uint8_t> before = ReadAll(dir_.File("ro.rsrc"));
  Handle h = Get1Resource(kTEST, 1);
  ChangedResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  RemoveResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  SetResAttrs(h, resProtected);
  EXPECT_EQ(ResError(), resAttrErr);
  // ChangedResource was refused, so nothing is marked changed and the write succeeds without doing
  // anything, even on a read-only file.
  WriteResource(h);
  EXPECT_EQ(ResError(), noErr) << "nothing to write";
  EXPECT_EQ(ReadAll(dir_.File("ro.rsrc")), before);
  EXPECT_EQ(Count1Resources(kTEST), 2);
}

TEST_F(ResourcesTest, CallsOnHandlesThatAreNotResources) {
  Open("a.rsrc", {R(kTEST, 1, "x")});
  Handle plain = NewHandle(3);
  for (Handle h : {plain, Handle(nullptr)}) {
    SCOPED_TRACE(h ? "plain handle" : "NULL");
    // The lambdas capture nothing and so convert to plain function pointers, which lets calls with
    // different signatures share one table.
    struct Op {
      const char* name;
      void (*run)(Handle);
      OSErr expected;
    } ops[] = {
        {"LoadResource", [](Handle x) { LoadResource(x); }, resNotFound},
        {"ReleaseResource", [](Handle x) { ReleaseResource(x); }, resNotFound},
        {"DetachResource", [](Handle x) { DetachResource(x); }, resNotFound},
        {"RemoveResource", [](Handle x) { RemoveResource(x); }, rmvResFailed},
        {"WriteResource", [](Handle x) { WriteResource(x); }, resNotFound},
        {"ChangedResource", [](Handle x) { ChangedResource(x); }, resNotFound},
        {"GetResInfo",
         [](Handle x) {
           // 77 is a marker: it must still be there afterwards, showing that a failed call leaves
           // its output alone.
           ResID id = 77;
           GetResInfo(x, &id, nullptr, nullptr);
           EXPECT_EQ(id, 77);
         },
         resNotFound},
        {"HomeResFile", [](Handle x) { EXPECT_EQ(HomeResFile(x), -1); }, resNotFound},
        {"GetResAttrs", [](Handle x) { EXPECT_EQ(GetResAttrs(x), 0); }, resNotFound},
        {"SetResAttrs", [](Handle x) { SetResAttrs(x, 0); }, resNotFound},
        {"GetResourceSizeOnDisk", [](Handle x) { EXPECT_EQ(GetResourceSizeOnDisk(x), -1); }, resNotFound},
    };
    for (const Op& op : ops) {
      SCOPED_TRACE(op.name);
      op.run(h);
      EXPECT_EQ(ResError(), op.expected);
    }
  }
  // None of the refused calls, ReleaseResource included, may dispose of a handle that is not a
  // resource.
  EXPECT_TRUE(TBIsValidHandle(plain));
  DisposeHandle(plain);
}

TEST_F(ResourcesTest, RemoveResourceRules) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 1, "x"), R(kTEST, 2, "p", std::nullopt, tbres::kResProtected)});
  Handle one = Get1Resource(kTEST, 1);
  Handle prot = Get1Resource(kTEST, 2);
  RemoveResource(prot);
  EXPECT_EQ(ResError(), rmvResFailed);
  // Opening b makes it current, so the resource from a can't be removed until a is current again.
  const int16_t b = Open("b.rsrc", {});
  RemoveResource(one);
  EXPECT_EQ(ResError(), rmvResFailed) << "only from the current file";
  UseResFile(a);
  RemoveResource(one);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(one);
  EXPECT_EQ(Count1Resources(kTEST), 1);
  // Clearing the attributes lifts the protection, and the removal refused above now goes through.
  SetResAttrs(prot, 0);
  RemoveResource(prot);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(prot);
  EXPECT_EQ(Count1Resources(kTEST), 0);
  Close(a);
  EXPECT_TRUE(OnDisk("a.rsrc").resources.empty()) << "closing writes the changed map";
  Close(b);
}

TEST_F(ResourcesTest, UniqueIdsNeverCollide) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 129, ""), R(kTEST, 500, "")});
  Open("b.rsrc", {R(kTEST, 128, ""), R(kTEST, 130, ""), R(kTEST, -5, ""), R(FOUR_CC('O', 'T', 'H', 'R'), 131, "")});
  // The current file b has 128 and 130 taken, which leaves 129. That a uses 129 does not count for
  // the one-file call.
  EXPECT_EQ(Unique1ID(kTEST), 129) << "the first id from 128 free in the current file";
  // Across both files 128, 129 and 130 are taken, so the answer is 131. The 131 in b is of another
  // type and does not block it.
  EXPECT_EQ(UniqueID(kTEST), 131) << "free in every file of the chain";
  // Starts with the ids b already holds for this type, so the insert below also catches a clash
  // with an existing resource.
  std::set<ResID> ids = {128, 130, -5};
  for (int i = 0; i < 60; ++i) {
    const ResID id = Unique1ID(kTEST);
    EXPECT_GE(id, 128);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    Handle h = NewHandle(1);
    // Adding the resource is what makes the id taken for the next round; the handle then belongs
    // to the file.
    AddResource(h, kTEST, id, nullptr);
    ASSERT_EQ(ResError(), noErr);
  }
  UseResFile(a);
  EXPECT_EQ(Unique1ID(kTEST), 128);
  EXPECT_EQ(Unique1ID(FOUR_CC('N', 'E', 'W', ' ')), 128);
}

TEST_F(ResourcesTest, WritingChangedResourcesAndAttributes) {
  const int16_t a = Open("a.rsrc", {R(kTEST, 1, "old"), R(kTEST, 2, "two")});
  Handle h = Get1Resource(kTEST, 1);
  // The old data has 3 bytes and the new text 6, so the block must grow before the copy.
  SetHandleSize(h, 6);
  std::copy_n("newer!", 6, *h);
  // Editing the data behind a handle does not mark it: an update writes nothing for it until
  // ChangedResource is called.
  UpdateResFile(a);
  EXPECT_EQ(OnDisk("a.rsrc").Find(kTEST, 1)->data, Bytes("old")) << "not marked changed: not written";
  ChangedResource(h);
  EXPECT_EQ(GetResAttrs(h) & resChanged, resChanged);
  WriteResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(GetResAttrs(h) & resChanged, 0);
  EXPECT_EQ(OnDisk("a.rsrc").Find(kTEST, 1)->data, Bytes("newer!"));
  EXPECT_EQ(GetResourceSizeOnDisk(h), 6);

  Handle two = Get1Resource(kTEST, 2);
  // No ChangedResource is needed for attributes; setting them is enough for the next update to
  // write them.
  SetResAttrs(two, resLocked | resPurgeable);
  UpdateResFile(a);
  EXPECT_EQ(OnDisk("a.rsrc").Find(kTEST, 2)->attributes, tbres::kResLocked | tbres::kResPurgeable);
  // Released and fetched again because the lock is applied as the resource is loaded.
  ReleaseResource(two);
  two = Get1Resource(kTEST, 2);
  EXPECT_EQ(HGetState(two) & kHandleLockedMask, kHandleLockedMask) << "resLocked: loaded locked";
  EXPECT_EQ(Contents(two), "two");
}

TEST_F(ResourcesTest, ChangedResourcesAreNotReleasedOrDetached) {
  Open("a.rsrc", {R(kTEST, 1, "x")});
  Handle h = Get1Resource(kTEST, 1);
  ChangedResource(h);
  // Releasing a changed resource is declined without an error, whereas detaching one reports
  // resAttrErr. A caller can't tell from ResError that the handle is still alive.
  ReleaseResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_TRUE(TBIsValidHandle(h)) << "unwritten changes stay in memory";
  DetachResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  EXPECT_EQ(HomeResFile(h), CurResFile());
  // Writing clears the changed flag, which is what allows the release on the next line to take
  // effect.
  WriteResource(h);
  ReleaseResource(h);
  EXPECT_FALSE(TBIsValidHandle(h));
}

TEST_F(ResourcesTest, FailedWriteLeavesTheFileAndKeepsTheChange) {
  const int16_t a = Open("doc.rsrc", {R(kTEST, 1, "old"), R(kTEST, 2, "keep")});
  const std::vector<uint8_t> original = ReadAll(dir_.File("doc.rsrc"));
  Handle h = Get1Resource(kTEST, 1);
  std::copy_n("NEW", 3, *h);
  ChangedResource(h);
  // Each fault breaks a different stage of the atomic write, from creating the temporary file to
  // renaming it. At every stage the old file must stay byte for byte the same.
  for (tbres::WriteFault fault : {tbres::WriteFault::kCreateTemp, tbres::WriteFault::kWrite,
                                  tbres::WriteFault::kSync, tbres::WriteFault::kRename}) {
    tbres::InjectWriteFault(fault);
    WriteResource(h);
    EXPECT_EQ(ResError(), ioErr);
    EXPECT_NE(std::string(TBResErrorMessage()).find("doc.rsrc"), std::string::npos) << TBResErrorMessage();
    EXPECT_EQ(ReadAll(dir_.File("doc.rsrc")), original);
    EXPECT_EQ(GetResAttrs(h) & resChanged, resChanged) << "still to be written";
  }
  // The document is the only file in the directory, so failed writes leave no temporary file
  // behind.
  EXPECT_EQ(dir_.Names().size(), 1u);
  // This succeeds without resetting the fault, so an injected fault is used up by the write it
  // breaks.
  WriteResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(OnDisk("doc.rsrc").Find(kTEST, 1)->data, Bytes("NEW"));

  // A failing write at close reports the error and leaves the last good file.
  const std::vector<uint8_t> good = ReadAll(dir_.File("doc.rsrc"));
  Handle added = NewHandle(2);
  AddResource(added, kTEST, 3, nullptr);
  tbres::InjectWriteFault(tbres::WriteFault::kRename);
  Close(a);
  EXPECT_EQ(ResError(), ioErr);
  EXPECT_EQ(ReadAll(dir_.File("doc.rsrc")), good);
  // The file is closed even though its write failed, and its handles go with it: the added
  // resource is lost. A caller that wants to try again must write before closing.
  EXPECT_FALSE(TBIsValidHandle(added));
}

// What is on disk and not the file's to decide is never written over: a file nobody
// may write, and one another program saved since it was read.
TEST_F(ResourcesTest, AFileReadOnlyOrChangedOnDiskIsNotWrittenOver) {
  ResourceFileImage image;
  ASSERT_TRUE(image.Add(R(kTEST, 1, "one")).ok());
  WriteImage(dir_.File("ro.rsrc"), image);
  ASSERT_EQ(::chmod(dir_.File("ro.rsrc").c_str(), 0444), 0);
  const std::vector<uint8_t> original = ReadAll(dir_.File("ro.rsrc"));
  // Asking for write access to a read-only file fails outright, while the default permission below
  // falls back to reading.
  EXPECT_EQ(TBOpenResFile(dir_.File("ro.rsrc").c_str(), kTBResPermReadWrite), -1);
  EXPECT_EQ(ResError(), permErr);
  EXPECT_NE(std::string(TBResErrorMessage()).find("ro.rsrc: the file is read-only"), std::string::npos);
  const int16_t ro = OpenExisting("ro.rsrc", kTBResPermDefault);
  Handle added = NewHandle(2);
  AddResource(added, kTEST, 2, nullptr);
  EXPECT_EQ(ResError(), resAttrErr) << "opened read-only";
  // The add was refused, so the handle still belongs to the test.
  DisposeHandle(added);
  Close(ro);
  EXPECT_EQ(ReadAll(dir_.File("ro.rsrc")), original);

  const int16_t doc = Open("doc.rsrc", {R(kTEST, 1, "mine")});
  ResourceFileImage theirs;
  ASSERT_TRUE(theirs.Add(R(kTEST, 7, "theirs")).ok());
  // Written past the open map, which still lists id 1 although the disk now has only id 7.
  WriteImage(dir_.File("doc.rsrc"), theirs);  // another program saves the file
  const std::vector<uint8_t> saved = ReadAll(dir_.File("doc.rsrc"));
  Handle h = Get1Resource(kTEST, 1);
  ASSERT_NE(h, nullptr);
  std::copy_n("MINE", 4, *h);
  ChangedResource(h);
  WriteResource(h);
  EXPECT_EQ(ResError(), ioErr);
  EXPECT_NE(std::string(TBResErrorMessage()).find("changed on disk since it was read"), std::string::npos)
      << TBResErrorMessage();
  EXPECT_EQ(ReadAll(dir_.File("doc.rsrc")), saved);
  EXPECT_EQ(GetResAttrs(h) & resChanged, resChanged) << "still to be written";
  // Closing tries the pending write again and is refused for the same reason, so the other
  // program's version stays.
  Close(doc);
  EXPECT_EQ(ResError(), ioErr);
  EXPECT_EQ(ReadAll(dir_.File("doc.rsrc")), saved);
}

// The bytes between the header and the data (the system's and the application's
// areas) are kept when the file is written again.
TEST_F(ResourcesTest, TheAreaAfterTheHeaderIsKept) {
  ResourceFileImage image;
  ASSERT_TRUE(image.Add(R(kTEST, 1, "one")).ok());
  WriteImage(dir_.File("app.rsrc"), image);
  std::vector<uint8_t> bytes = ReadAll(dir_.File("app.rsrc"));
  // Each byte holds its own offset, so a shifted or zeroed area would not compare equal.
  for (size_t i = 128; i < 256; ++i) bytes[i] = uint8_t(i);
  {
    std::FILE* f = std::fopen(dir_.File("app.rsrc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  const int16_t a = OpenExisting("app.rsrc");
  Handle added = NewHandle(3);
  AddResource(added, kTEST, 2, nullptr);
  WriteResource(added);
  ASSERT_EQ(ResError(), noErr);
  const std::vector<uint8_t> after = ReadAll(dir_.File("app.rsrc"));
  ASSERT_GE(after.size(), 256u);
  // The comparison starts at 16 because the header before it holds offsets and lengths that change
  // when a resource is added.
  EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.begin() + 256, after.begin() + 16));
  EXPECT_EQ(OnDisk("app.rsrc").resources.size(), 2u);
  Close(a);
}

TEST_F(ResourcesTest, CountAndIndex) {
  Open("a.rsrc", {R(kTEST, 9, "first"), R(FOUR_CC('O', 'T', 'H', 'R'), 1, ""), R(kTEST, 3, "second")});
  EXPECT_EQ(Count1Resources(kTEST), 2);
  EXPECT_EQ(Count1Resources(FOUR_CC('N', 'O', 'N', 'E')), 0);
  // Indexes start at 1, count within one type and follow file order, not id order: id 9 comes
  // before id 3, and the other type between them is skipped. With two resources, 0, 3 and -1 are
  // all out of range.
  EXPECT_EQ(Contents(Get1IndResource(kTEST, 1)), "first");
  EXPECT_EQ(Contents(Get1IndResource(kTEST, 2)), "second");
  for (int16_t bad : {0, 3, -1}) {
    EXPECT_EQ(Get1IndResource(kTEST, bad), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
  }
}

TEST_F(ResourcesTest, ResourceHandlesSurviveScrambling) {
  Open("a.rsrc", {R(kTEST, 1, "scrambled")});
  Handle h = Get1Resource(kTEST, 1);
  Ptr before = *h;
  // Moves the blocks in memory. A pointer taken from a handle goes stale, while the handle and the
  // map's record of it stay good.
  TBScrambleHandles();
  EXPECT_NE(*h, before);
  EXPECT_EQ(Get1Resource(kTEST, 1), h);
  EXPECT_EQ(Contents(h), "scrambled");
}

TEST_F(ResourcesTest, OutOfMemoryWhileLoading) {
  Open("a.rsrc", {R(kTEST, 1, "payload")});
  // Zero lets no allocation through first, so the very next one fails. The fault is then spent,
  // and the same get succeeds below: a failed load leaves the resource available.
  TBFailAllocationAfter(0);
  EXPECT_EQ(Get1Resource(kTEST, 1), nullptr);
  EXPECT_EQ(ResError(), memFullErr);
  Handle h = Get1Resource(kTEST, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Contents(h), "payload");
}

TEST_F(ResourcesTest, OutOfMemoryWhileOpening) {
  ResourceFileImage image;
  ASSERT_TRUE(image.Add(R(kTEST, 1, "payload")).ok());
  WriteImage(dir_.File("a.rsrc"), image);
  const std::string path = dir_.File("a.rsrc");
  tbres::InjectReadOutOfMemory(true);
  EXPECT_EQ(TBOpenResFile(path.c_str(), kTBResPermRead), -1);
  EXPECT_EQ(ResError(), memFullErr);
  EXPECT_EQ(std::string(TBResErrorMessage()).rfind(path + ": ", 0), 0u) << TBResErrorMessage();
  EXPECT_EQ(CurResFile(), 0);
  // The same file opens normally once the fault is used up, so the failed attempt left nothing
  // behind that blocks it.
  const int16_t ref = OpenExisting("a.rsrc", kTBResPermRead);
  EXPECT_EQ(Contents(Get1Resource(kTEST, 1)), "payload");
  Close(ref);
}

TEST_F(ResourcesTest, CreatingAFile) {
  const std::string path = dir_.File("new.rsrc");
  EXPECT_EQ(TBCreateResFile(path.c_str()), noErr);
  const int16_t ref = OpenExisting("new.rsrc");
  EXPECT_EQ(Count1Resources(kTEST), 0);
  Handle h = NewHandle(3);
  std::copy_n("abc", 3, *h);
  AddResource(h, kTEST, Unique1ID(kTEST), P("Made"));
  // Nothing was written explicitly, so closing is what puts the new resource on disk.
  Close(ref);
  EXPECT_EQ(ResError(), noErr);
  const std::vector<uint8_t> made = ReadAll(path);
  // Creating over an existing file is refused and must not empty it.
  EXPECT_EQ(TBCreateResFile(path.c_str()), dupFNErr);
  EXPECT_EQ(ReadAll(path), made);
  const ResourceFileImage disk = OnDisk("new.rsrc");
  ASSERT_EQ(disk.resources.size(), 1u);
  // The file had no resources, so the unique id was the first one, 128.
  EXPECT_EQ(disk.resources[0].id, 128);
  EXPECT_EQ(disk.resources[0].name, std::string("Made"));
  EXPECT_EQ(disk.resources[0].data, Bytes("abc"));
}

}  // namespace
