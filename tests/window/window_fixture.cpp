/*
 * Runs the extension under the real host and records what passes between the two. SpyMain1 is
 * attached in the place of Main1, notes each message in gSent and passes it on, so messages sent
 * by a test and by the host are logged alike. Open and Close keep gOpen up to date, and TearDown
 * uses it to close what a test left open while the host still runs. The remaining code flattens
 * the host's command log for comparison and builds altered copies of the resource file.
 */
#include "window_fixture.h"

#include <algorithm>
#include <cstring>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>

#include "core/command_log.h"
#include "core/host.h"
#include "frame/dispatch.h"
#include "services/windows.h"

namespace wintest {

namespace {

// Kept outside the fixture because SpyMain1 is a plain function with no fixture object to reach.
// SetUp empties both lists, or one test would see the messages and windows of another.
std::vector<SentMessage> gSent;
std::vector<LocalDataType**> gOpen;

// The size of the struct that belongs to the message. An unlisted message gets 0, so its logged
// block is empty even if a block came with it.
size_t BlockSize(int16_t message) {
  switch (message) {
    case 0: return sizeof(sdk::Block0);
    case 7: return sizeof(sdk::BlockHandle);
    case 8: return sizeof(sdk::Block8);
    case 9: return sizeof(sdk::Block9);
    case 10:
    case 11: return sizeof(sdk::BlockWindow);
    case 12: return sizeof(sdk::Block12);
    case 13: return sizeof(sdk::Block13);
    case 14: return sizeof(sdk::Block14);
    case 15: return sizeof(sdk::Block15);
    case 16: return sizeof(sdk::Block16);
    case 17:
    case 21: return sizeof(sdk::BlockDialogItem);
    case 18: return sizeof(sdk::Block18);
    case 19: return sizeof(sdk::Block19);
    case 20: return sizeof(sdk::Block20);
    default: return 0;
  }
}

int32_t SpyMain1(int16_t message, void* block, HostTable* table) {
  SentMessage m;
  m.message = message;
  if (block) {
    const size_t n = BlockSize(message);
    // Copied before Main1 runs, because the memory belongs to the caller and the handler may write
    // to it.
    m.block.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + n);
  }
  GetPort(&m.port);
  m.plotAtEntry = Rect{0, 0, 0, 0};
  if (block && message >= 7 && message <= 21) {
    LocalDataType** local;
    // These blocks begin with the record's handle, so its bytes can be read without knowing the
    // block's type. With a null handle plotAtEntry stays the zero rectangle.
    std::memcpy(&local, block, sizeof local);
    if (local) m.plotAtEntry = (*local)->plotRect;
  }
  // Logged before the call: messages that Main1 sets off in turn come after this one, in order of
  // arrival.
  gSent.push_back(m);
  return Main1(message, block, table);
}

// The resource types WriteResourceVariant copies; a type not listed here is absent from the
// variant.
constexpr uint32_t kTypes[] = {'STR#', 'WIND', 'DLOG', 'DITL', 'MENU', 'CNTL', 'cTab', 'ics#', 'ics8'};

}  // namespace

void WindowTest::SetUp() {
  TBResetDesktop();
  TBUseVirtualClock(true);
  TBSetInputSource(&input);
  gSent.clear();
  gOpen.clear();
  KymoTestHost::SetUp();
}

void WindowTest::TearDown() {
  // Loops over a copy, since Close erases from gOpen and would invalidate the iterators of the
  // list itself.
  for (LocalDataType** local : std::vector<LocalDataType**>(gOpen)) Close(local);
  // The input source is a member of this fixture, so the toolbox must let go of it before the
  // fixture is destroyed.
  TBSetInputSource(nullptr);
  KymoTestHost::TearDown();
  TBResetDesktop();
  TBResetAllocationFaults();
}

// FAIL returns from this function and not from the test, so callers go on and notice through their
// own checks, such as an ASSERT on the opened window.
void WindowTest::Attach(const std::string& resourceFile) {
  try {
    host().AttachExtension(&SpyMain1, resourceFile.empty() ? kymotest::BundleResourceFile() : resourceFile);
  } catch (const kymo::HostError& e) {
    FAIL() << "cannot attach the extension: " << e.what();
  }
}

LocalDataType** WindowTest::Open() {
  // The handle comes back as a signed 32-bit result. Going through uint32_t stops sign extension:
  // 0x80001000 stays that address instead of becoming 0xFFFFFFFF80001000 where pointers are wider.
  auto* local = reinterpret_cast<LocalDataType**>(
      static_cast<uintptr_t>(static_cast<uint32_t>(Send(sdk::kMsgOpenWindow, nullptr))));
  if (local) gOpen.push_back(local);
  return local;
}

void WindowTest::Close(LocalDataType** local) {
  sdk::BlockHandle block{reinterpret_cast<Handle>(local)};
  Send(sdk::kMsgCloseWindow, &block);
  gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), local), gOpen.end());
}

uint32_t WindowTest::Selector(uint16_t command) {
  return static_cast<uint32_t>(host().CommandSelector(host().ExtensionId(), command));
}

std::vector<IssuedCommand> WindowTest::Issued() {
  std::vector<IssuedCommand> out;
  for (const kymo::LoggedCommand& c : host().Component<kymo::CommandLog>().Entries()) {
    // Starts with zeros, so a form that carries no second value, or none at all, leaves those
    // fields 0. For a block, the length is kept and not the content.
    IssuedCommand i{0, c.selector, c.subCode, 0, 0};
    switch (c.form) {
      case kymo::CommandForm::kPlain: i.service = 6; break;
      case kymo::CommandForm::kValue: i.service = 7; i.a = c.Value(); break;
      case kymo::CommandForm::kPair: i.service = 10; i.a = c.PairA(); i.b = c.PairB(); break;
      case kymo::CommandForm::kFlag: i.service = 16; i.a = c.Flag(); break;
      case kymo::CommandForm::kBlock: i.service = 21; i.a = c.BlockLength(); break;
    }
    out.push_back(i);
  }
  return out;
}
void WindowTest::ClearIssued() { host().Component<kymo::CommandLog>().Clear(); }
std::vector<SentMessage> WindowTest::Sent() const { return gSent; }
void WindowTest::ClearSent() { gSent.clear(); }

void WriteResourceVariant(const std::string& path, const std::vector<ResourceId>& without,
                          const std::vector<ResourceCut>& cut) {
  TBResourceFileSaver saver;
  ASSERT_EQ(TBCreateResFile(path.c_str()), noErr) << TBResErrorMessage();
  int16_t source = TBOpenResFile(kymotest::BundleResourceFile().c_str(), kTBResPermRead);
  ASSERT_NE(source, -1) << TBResErrorMessage();
  int16_t target = TBOpenResFile(path.c_str(), kTBResPermReadWrite);
  ASSERT_NE(target, -1) << TBResErrorMessage();
  for (uint32_t type : kTypes) {
    UseResFile(source);
    const int16_t count = Count1Resources(type);
    for (int16_t i = 1; i <= count; ++i) {
      // Set again in each round, because the body ends with the target as the current file and
      // Get1IndResource looks in the current file alone.
      UseResFile(source);
      Handle h = Get1IndResource(type, i);
      ASSERT_TRUE(h);
      ResID id;
      ResType t;
      Str255 name;
      GetResInfo(h, &id, &t, name);
      const int16_t attrs = GetResAttrs(h);
      // AddResource does not accept a handle that is already a resource, so the data goes into a
      // fresh handle, which then belongs to the target file.
      Handle copy = NewHandle(GetHandleSize(h));
      ASSERT_TRUE(copy);
      std::memcpy(*copy, *h, static_cast<size_t>(GetHandleSize(h)));
      ReleaseResource(h);
      UseResFile(target);
      AddResource(copy, type, id, name);
      ASSERT_EQ(ResError(), noErr) << TBResErrorMessage();
      // The source's attributes alone would clear the changed mark that AddResource sets, and the
      // resource would not be written out.
      SetResAttrs(copy, static_cast<int16_t>(attrs | resChanged));
    }
  }
  UseResFile(target);
  for (const ResourceId& r : without) {
    Handle h = Get1Resource(r.type, r.id);
    ASSERT_TRUE(h) << "the built resource file has no such resource";
    RemoveResource(h);
    ASSERT_EQ(ResError(), noErr) << TBResErrorMessage();
    // RemoveResource takes the resource out of the map but leaves its memory to the caller.
    DisposeHandle(h);
  }
  for (const ResourceCut& c : cut) {
    Handle h = Get1Resource(c.type, c.id);
    ASSERT_TRUE(h) << "the built resource file has no such resource";
    // A cut has to shorten the resource; a size equal to the present one fails too.
    ASSERT_LT(c.size, GetHandleSize(h));
    SetHandleSize(h, c.size);
    // SetHandleSize alters just the block in memory. The mark makes UpdateResFile write the
    // shorter version.
    ChangedResource(h);
    ASSERT_EQ(ResError(), noErr) << TBResErrorMessage();
  }
  UpdateResFile(target);
  ASSERT_EQ(ResError(), noErr) << TBResErrorMessage();
  CloseResFile(target);
  CloseResFile(source);
}

std::string Str(ConstStr255Param s) { return kymo::PascalToUTF8(s); }

::testing::AssertionResult SameRect(const Rect& a, const Rect& e) {
  if (a.top == e.top && a.left == e.left && a.bottom == e.bottom && a.right == e.right)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(l " << a.left << ", t " << a.top << ", r " << a.right << ", b "
                                       << a.bottom << ") instead of (l " << e.left << ", t " << e.top << ", r "
                                       << e.right << ", b " << e.bottom << ")";
}

}  // namespace wintest
