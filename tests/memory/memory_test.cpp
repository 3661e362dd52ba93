/*
 * Exercises the handle, pointer and block-move calls together with the debug hooks that move
 * blocks on demand and make chosen allocations fail. Tests typically fill a block with a known
 * pattern, make a call, then check the master pointer, the contents and MemError, which has to be
 * read before another memory call replaces it. Faults, scramble mode and live counts are shared
 * between tests, so the fixture resets the modes around each test and compares the handle count at
 * the end: a test has to dispose the handles it makes.
 */
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBResetAllocationFaults();
    TBSetScramble(false);
    liveAtStart_ = TBLiveHandleCount();
  }
  void TearDown() override {
    TBResetAllocationFaults();
    TBSetScramble(false);
    // Handles alone are counted here; a test that makes pointers has to check those itself.
    EXPECT_EQ(TBLiveHandleCount(), liveAtStart_) << "the test leaked or over-released handles";
  }
  // Byte i holds i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on. As 7 is odd, 256 neighbouring bytes
  // all differ, so a shifted or partly copied block shows. The result of NewHandle is not checked,
  // so no fault may be armed that would hit it.
  static Handle Filled(Size n) {
    Handle h = NewHandle(n);
    for (Size i = 0; i < n; ++i) (*h)[i] = char(i * 7 + 1);
    return h;
  }
  // Reads n bytes without asking for the size, so n must not exceed the block; an n of 0 holds
  // trivially.
  static bool HoldsPattern(Handle h, Size n) {
    for (Size i = 0; i < n; ++i)
      if ((*h)[i] != char(i * 7 + 1)) return false;
    return true;
  }
  int32_t liveAtStart_ = 0;
};

TEST_F(MemoryTest, ResizeKeepsTheCommonPrefix) {
  struct Case {
    Size from, to;
  } cases[] = {{10, 100}, {100, 10}, {16, 16}, {0, 5}, {5, 0}, {1, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Handle h = Filled(c.from);
    ASSERT_NE(h, nullptr);
    // A block of size 0 still has an address, unlike the handle of NewEmptyHandle, whose master
    // pointer is NULL.
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(GetHandleSize(h), c.from);
    SetHandleSize(h, c.to);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), c.to);
    EXPECT_TRUE(HoldsPattern(h, std::min(c.from, c.to)));
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);
  }
}

TEST_F(MemoryTest, NewHandleClearIsZeroAndNegativeSizesAreRefused) {
  Handle h = NewHandleClear(64);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::count(*h, *h + 64, 0), 64);
  DisposeHandle(h);
  EXPECT_EQ(NewHandle(-1), nullptr);
  EXPECT_EQ(MemError(), paramErr);
  h = NewHandle(4);
  SetHandleSize(h, -4);
  EXPECT_EQ(MemError(), paramErr);
  EXPECT_EQ(GetHandleSize(h), 4);
  DisposeHandle(h);
}

TEST_F(MemoryTest, LockedHandleNeverMoves) {
  Handle h = Filled(32);
  HLock(h);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, kHandleLockedMask);
  Ptr before = *h;
  TBScrambleHandles();
  EXPECT_EQ(*h, before);
  // Growing would need a move: refused, the block and its size stay.
  SetHandleSize(h, 64);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 32);
  // Shrinking happens in place, even in scramble mode.
  TBSetScramble(true);
  SetHandleSize(h, 8);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(*h, before);
  EXPECT_TRUE(HoldsPattern(h, 8));
  // Both calls would throw the block away, so the lock refuses them; the pattern check after the
  // unlock shows that the 8 bytes survived.
  ReallocateHandle(h, 4);
  EXPECT_EQ(MemError(), memPurErr);
  EmptyHandle(h);
  EXPECT_EQ(MemError(), memPurErr);
  HUnlock(h);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0);
  TBScrambleHandles();
  EXPECT_NE(*h, before);
  EXPECT_TRUE(HoldsPattern(h, 8));
  DisposeHandle(h);
}

TEST_F(MemoryTest, StateFlagsRoundTrip) {
  Handle h = NewHandle(1);
  EXPECT_EQ(HGetState(h), 0);
  const SInt8 cases[] = {SInt8(kHandleLockedMask), SInt8(kHandlePurgeableMask),
                         SInt8(kHandleLockedMask | kHandlePurgeableMask), 0};
  for (SInt8 flags : cases) {
    HSetState(h, flags);
    EXPECT_EQ(HGetState(h), flags);
  }
  // The resource flag is not the caller's to set.
  HSetState(h, SInt8(kHandleIsResourceMask));
  EXPECT_EQ(HGetState(h), 0);
  HPurge(h);
  EXPECT_EQ(HGetState(h), SInt8(kHandlePurgeableMask));
  HNoPurge(h);
  EXPECT_EQ(HGetState(h), 0);
  DisposeHandle(h);
}

// Every call on a NULL, disposed or foreign handle reports an error and changes nothing.
TEST_F(MemoryTest, InvalidHandlesAreReportedNotFollowed) {
  Handle disposed = NewHandle(8);
  DisposeHandle(disposed);
  Ptr local = nullptr;
  // The address of a variable that holds NULL: a call could read it without crashing, so the error
  // code has to show that it was recognised as no handle of the manager.
  Handle foreign = &local;
  // Points one byte into a live master pointer, so a check of the address range alone would accept
  // it. The next line steps back to the real handle, which is kept nowhere else and still has to
  // be disposed.
  Handle misaligned = reinterpret_cast<Handle>(reinterpret_cast<char*>(NewHandle(8)) + 1);
  Handle owner = reinterpret_cast<Handle>(reinterpret_cast<char*>(misaligned) - 1);

  struct Target {
    const char* what;
    Handle h;
    OSErr expected;
  } targets[] = {{"NULL", nullptr, nilHandleErr},
                 {"disposed", disposed, memWZErr},
                 {"foreign", foreign, memWZErr},
                 {"misaligned", misaligned, memWZErr}};
  struct Op {
    const char* name;
    void (*run)(Handle);
  } ops[] = {
      {"DisposeHandle", [](Handle h) { DisposeHandle(h); }},
      {"GetHandleSize", [](Handle h) { EXPECT_EQ(GetHandleSize(h), 0); }},
      {"SetHandleSize", [](Handle h) { SetHandleSize(h, 100); }},
      {"HLock", [](Handle h) { HLock(h); }},
      {"HUnlock", [](Handle h) { HUnlock(h); }},
      {"HGetState", [](Handle h) { EXPECT_EQ(HGetState(h), 0); }},
      {"HSetState", [](Handle h) { HSetState(h, SInt8(kHandleLockedMask)); }},
      {"EmptyHandle", [](Handle h) { EmptyHandle(h); }},
      {"ReallocateHandle", [](Handle h) { ReallocateHandle(h, 4); }},
      {"HandToHand", [](Handle h) {
         Handle copy = h;
         HandToHand(&copy);
         EXPECT_EQ(copy, h);
       }},
      {"PtrAndHand", [](Handle h) { PtrAndHand("abc", h, 3); }},
      {"HandAndHand", [](Handle h) { HandAndHand(h, h); }},
  };
  const int32_t live = TBLiveHandleCount();
  for (const Target& t : targets)
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " on a " + t.what + " handle");
      op.run(t.h);
      EXPECT_EQ(MemError(), t.expected);
      EXPECT_FALSE(TBIsValidHandle(t.h));
    }
  // A write through the foreign handle would have landed in this variable.
  EXPECT_EQ(local, nullptr);
  EXPECT_EQ(TBLiveHandleCount(), live);
  DisposeHandle(owner);
  EXPECT_EQ(MemError(), noErr);
}

TEST_F(MemoryTest, DisposedMasterPointersAreNotReusedAtOnce) {
  Handle h = NewHandle(4);
  DisposeHandle(h);
  std::vector<Handle> later;
  // If the address came back soon, an old handle would pass as valid and the second dispose below
  // would free the newcomer's block.
  for (int i = 0; i < 1000; ++i) {
    later.push_back(NewHandle(1));
    ASSERT_NE(later.back(), h) << "a disposed master pointer came back after " << i << " allocations";
  }
  DisposeHandle(h);
  EXPECT_EQ(MemError(), memWZErr) << "a second dispose must be recognised";
  for (Handle x : later) DisposeHandle(x);
}

TEST_F(MemoryTest, ScrambleMovesEveryUnlockedHandleAndKeepsContents) {
  std::vector<Handle> handles;
  std::vector<Ptr> before;
  for (Size n : {1, 7, 64, 4096, 0}) {
    handles.push_back(Filled(n));
    before.push_back(*handles.back());
  }
  Handle empty = NewEmptyHandle();
  const int32_t moved = TBScrambleHandles();
  // At least, not exactly: the scramble is not limited to this test's handles, and others alive
  // before it may move as well. The empty handle has no block to move.
  EXPECT_GE(moved, int32_t(handles.size()));
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_NE(*handles[i], before[i]) << "handle " << i << " did not move";
    EXPECT_TRUE(HoldsPattern(handles[i], GetHandleSize(handles[i])));
  }
  EXPECT_EQ(*empty, nullptr);
  for (Handle h : handles) DisposeHandle(h);
  DisposeHandle(empty);
}

TEST_F(MemoryTest, ScrambleModeMovesOnEveryResize) {
  Handle h = Filled(100);
  // 200 comes twice because a resize to the current size must move the block too.
  for (Size to : {50, 200, 200, 10}) {
    TBSetScramble(true);
    Ptr before = *h;
    SetHandleSize(h, to);
    EXPECT_NE(*h, before) << "resize to " << to;
    // After 100 -> 50 the bytes past 50 are gone, and growing to 200 does not bring them back. The
    // last size, 10, is the smallest, so 10 bytes hold the pattern at every step.
    EXPECT_TRUE(HoldsPattern(h, std::min<Size>(to, 10)));
  }
  DisposeHandle(h);
}

// Keeps a dereferenced handle across a call that moves memory: the classic mistake.
[[maybe_unused]] char ReadThroughStalePointer(Handle h) {
  // volatile keeps the compiler from dropping the read, which the address sanitizer has to see.
  volatile char* stale = *h;
  TBScrambleHandles();
  return stale[0];
}

TEST_F(MemoryTest, StalePointerAfterScrambleIsCaught) {
  Handle h = Filled(16);
#if defined(__SANITIZE_ADDRESS__)
  // The death test runs its statement in a child process, so the scramble there leaves h untouched
  // here and it is still disposed below.
  EXPECT_DEATH(ReadThroughStalePointer(h), "heap-use-after-free");
#else
  Ptr before = *h;
  TBScrambleHandles();
  EXPECT_NE(*h, before);
  EXPECT_TRUE(HoldsPattern(h, 16));
#endif
  DisposeHandle(h);
}

TEST_F(MemoryTest, NthAllocationFails) {
  // Two more allocations succeed and the third fails. Handles and pointers draw on one countdown:
  // a and b use it up, and the next NewHandle fails.
  TBFailAllocationAfter(2);
  Handle a = NewHandle(10);
  Ptr b = NewPtr(10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t failedBefore = TBFailedAllocationCount();
  EXPECT_EQ(NewHandle(10), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(TBFailedAllocationCount(), failedBefore + 1);
  Handle c = NewHandle(10);  // once only
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(MemError(), noErr);

  // A failed growth leaves the handle as it was.
  Handle d = Filled(20);
  Ptr at = *d;
  // 0 makes the very next allocation fail, here the block that growing from 20 to 4000 bytes
  // needs.
  TBFailAllocationAfter(0);
  SetHandleSize(d, 4000);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(d), 20);
  EXPECT_EQ(*d, at);
  EXPECT_TRUE(HoldsPattern(d, 20));

  // A failed copy leaves the caller's variable holding the original.
  Handle copy = d;
  TBFailAllocationAfter(0);
  EXPECT_EQ(HandToHand(&copy), memFullErr);
  EXPECT_EQ(copy, d);

  TBFailAllocationAfter(0);
  TBFailAllocationAfter(-1);  // cancelled
  Handle e = NewHandle(1);
  EXPECT_NE(e, nullptr);

  for (Handle h : {a, c, d, e}) DisposeHandle(h);
  DisposePtr(b);
}

TEST_F(MemoryTest, TaggedAndSizedSitesFail) {
  // Unlike the countdown, these rules do not wear off after one failure: both stay armed side by
  // side until TBResetAllocationFaults.
  TBFailAllocationsTagged("HostNewHandle");
  TBFailAllocationsOfSize(52);
  Handle untagged = NewHandle(10);
  EXPECT_NE(untagged, nullptr);
  {
    TBAllocationTag tag("HostNewHandle");
    EXPECT_EQ(NewHandle(10), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    {
      TBAllocationTag inner("Inner");  // the outer tag is still active
      EXPECT_EQ(NewPtr(3), nullptr);
    }
  }
  {
    TBAllocationTag other("HostDuplicateHandle");
    Handle ok = NewHandle(10);
    EXPECT_NE(ok, nullptr);
    DisposeHandle(ok);
  }
  EXPECT_EQ(NewHandle(52), nullptr);
  Handle h51 = NewHandle(51);
  ASSERT_NE(h51, nullptr);
  SetHandleSize(h51, 52);  // growing to the size counts as an allocation of it
  EXPECT_EQ(MemError(), memFullErr);
  TBResetAllocationFaults();
  Handle h52 = NewHandle(52);
  EXPECT_NE(h52, nullptr);
  {
    TBAllocationTag tag("HostNewHandle");
    Handle ok = NewHandle(10);
    EXPECT_NE(ok, nullptr);
    DisposeHandle(ok);
  }
  for (Handle h : {untagged, h51, h52}) DisposeHandle(h);
}

TEST_F(MemoryTest, CopiesAreIndependent) {
  Handle h = Filled(40);
  Handle copy = h;
  ASSERT_EQ(HandToHand(&copy), noErr);
  ASSERT_NE(copy, h);
  EXPECT_EQ(GetHandleSize(copy), 40);
  EXPECT_TRUE(HoldsPattern(copy, 40));
  (*copy)[0] = 'X';
  EXPECT_EQ((*h)[0], char(1));

  Handle fromPtr = nullptr;
  ASSERT_EQ(PtrToHand("hello", &fromPtr, 5), noErr);
  EXPECT_EQ(std::string(*fromPtr, 5), "hello");
  // Appending a part of the handle's own block, which the growth may move.
  ASSERT_EQ(PtrAndHand(*fromPtr + 1, fromPtr, 3), noErr);
  // "hello" plus the 3 bytes from its second letter, "ell", gives 8 bytes; appending the handle to
  // itself then doubles them to 16.
  EXPECT_EQ(std::string(*fromPtr, GetHandleSize(fromPtr)), "helloell");
  ASSERT_EQ(HandAndHand(fromPtr, fromPtr), noErr);
  EXPECT_EQ(std::string(*fromPtr, GetHandleSize(fromPtr)), "helloellhelloell");
  EXPECT_EQ(PtrToHand(nullptr, &fromPtr, 3), paramErr);

  for (Handle x : {h, copy, fromPtr}) DisposeHandle(x);
}

TEST_F(MemoryTest, EmptyHandles) {
  Handle h = NewEmptyHandle();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(TBIsValidHandle(h));
  EXPECT_EQ(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  SetHandleSize(h, 10);
  EXPECT_EQ(MemError(), nilHandleErr);
  Handle copy = h;
  EXPECT_EQ(HandToHand(&copy), nilHandleErr);
  // Marked purgeable first, so that the check below shows ReallocateHandle clearing the flag and
  // not merely a flag that was never set.
  HPurge(h);
  ReallocateHandle(h, 12);
  EXPECT_EQ(MemError(), noErr);
  ASSERT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 12);
  EXPECT_EQ(HGetState(h) & kHandlePurgeableMask, 0) << "the new block is unpurgeable";
  EmptyHandle(h);
  EXPECT_EQ(*h, nullptr);
  EXPECT_TRUE(TBIsValidHandle(h));
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_FALSE(TBIsValidHandle(h));
}

TEST_F(MemoryTest, PointersAndBlockMoves) {
  const int32_t live = TBLivePointerCount();
  Ptr p = NewPtrClear(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPtrSize(p), 10);
  EXPECT_EQ(TBLivePointerCount(), live + 1);
  std::memcpy(p, "0123456789", 10);
  // "012345" lands on offsets 2 to 7, between the old "01" and "89". A plain forward byte copy
  // would read bytes it had already overwritten and end with "0101010189".
  BlockMove(p, p + 2, 6);  // overlapping
  EXPECT_EQ(std::string(p, 10), "0101234589");
  BlockMoveData(p + 2, p, 4);
  EXPECT_EQ(std::string(p, 10), "0123234589");
  BlockMove(nullptr, p, 4);  // nothing to move from: nothing happens
  BlockMove(p, p + 1, -3);
  EXPECT_EQ(std::string(p, 10), "0123234589");
  // The refused size comes directly before the move, so the noErr below cannot be left over from
  // an earlier call that succeeded.
  EXPECT_EQ(NewPtr(-1), nullptr);
  BlockMove(p, p + 1, 1);
  EXPECT_EQ(MemError(), noErr) << "a move reports no error of its own";
  DisposePtr(p);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(TBLivePointerCount(), live);
  DisposePtr(p);
  EXPECT_EQ(MemError(), memWZErr);
  DisposePtr(nullptr);
  EXPECT_EQ(MemError(), nilHandleErr);
  EXPECT_EQ(GetPtrSize(p), 0);
  EXPECT_EQ(MemError(), memWZErr);
}

TEST_F(MemoryTest, AllocationStatistics) {
  const int32_t handles = TBLiveHandleCount();
  const int32_t attempts = TBAllocationCount();
  Handle a = NewHandle(1);
  Handle b = NewHandle(2);
  EXPECT_EQ(TBLiveHandleCount(), handles + 2);
  EXPECT_EQ(TBAllocationCount(), attempts + 2);
  TBScrambleHandles();  // moving is not allocating
  EXPECT_EQ(TBAllocationCount(), attempts + 2);
  DisposeHandle(a);
  DisposeHandle(b);
  EXPECT_EQ(TBLiveHandleCount(), handles);
}

}  // namespace
