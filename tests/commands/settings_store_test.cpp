// The settings record in the document's resource file: written on a save only
// once a command changed the settings, big-endian, one resource however often
// it is saved; read on an opened document and issued as command 3.
#include <cstring>
#include <string>
#include <vector>

#include <toolbox/Dialogs.h>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/Windows.h>

#include "command_fixture.h"
#include "commands/commands.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"
#include "toolbox/resources/resfile.h"
#include "window/sync_controls.h"

namespace cmdtest {
namespace {

constexpr ResType kSettingsType = FOUR_CC('E', 'x', 't', 'S');

// Each test gets its own resource file in a scratch directory. Which file is current is global
// Resource Manager state, so every helper here that touches the record selects the document's file
// first and leaves it current.
class SettingsStoreTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Taken before the document's file is opened and made current, so that OpenWindow and TearDown
    // can go back to it.
    saved_ = CurResFile();
    ASSERT_EQ(TBCreateResFile(scratch_.File("doc.rsrc").c_str()), noErr);
    document_ = TBOpenResFile(scratch_.File("doc.rsrc").c_str(), kTBResPermReadWrite);
    ASSERT_NE(document_, -1);
    UseResFile(document_);  // as the host has it when it announces a save or an open
  }
  void TearDown() override {
    // First, because a test that stops at a failed ASSERT may leave the fault set, and the cleanup
    // below should not run under it.
    TBResetAllocationFaults();
    if (document_ != -1) CloseResFile(document_);
    UseResFile(saved_);
    CommandTest::TearDown();
  }

  // The window opens with the extension's file current (the host's choice at
  // message 6); saving and loading happen with the document's.
  LocalDataHandle OpenWindow() {
    UseResFile(saved_);
    LocalDataHandle w = Open();
    // The StoreSettings or LoadSettings a test calls next relies on this file being current.
    UseResFile(document_);
    return w;
  }
  // Count1Resources looks in the current file only, so records in other open files don't count.
  int16_t StoredCount() {
    UseResFile(document_);
    return Count1Resources(kSettingsType);
  }
  // The stored bytes, as they are in the file.
  std::vector<uint8_t> StoredBytes() {
    UseResFile(document_);
    // With resource loading off, the lookup would give an empty handle and the copy below would
    // read through null.
    SetResLoad(true);
    Handle h = Get1NamedResource(kSettingsType, PascalString("Axis Settings"));
    // No record gives an empty vector, so tests assert the size before they index into it.
    if (!h) return {};
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    ReleaseResource(h);  // the next read comes from the file again
    return bytes;
  }
  // Stores any bytes under the record's type and name, so a test can offer lengths and versions a
  // save would not produce. After AddResource the handle belongs to the resource file, hence
  // ReleaseResource and not DisposeHandle, and only after the data is written.
  void PutRaw(const std::vector<uint8_t>& bytes) {
    UseResFile(document_);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    AddResource(h, kSettingsType, Unique1ID(kSettingsType), PascalString("Axis Settings"));
    ASSERT_EQ(ResError(), noErr);
    WriteResource(h);
    ReleaseResource(h);
  }

  kymotest::ScratchDir scratch_;
  // -1 means no file is open, and TearDown then has nothing to close.
  int16_t document_ = -1;
  int16_t saved_ = -1;
};

TEST_F(SettingsStoreTest, NothingIsWrittenUntilACommandChangedTheSettings) {
  LocalDataHandle w = OpenWindow();
  StoreSettings(w, gExtension);
  EXPECT_EQ(StoredCount(), 0);
  IssueValue(kCommandSetZoom, 0, 8);
  StoreSettings(w, gExtension);
  EXPECT_EQ(StoredCount(), 1);
}

TEST_F(SettingsStoreTest, TheRecordIsStoredBigEndianAndOnceHoweverOftenItIsSaved) {
  LocalDataHandle w = OpenWindow();
  IssueValue(kCommandSetZoom, 0, 8);
  // -100 is 0xFF9C as a 16-bit two's complement value, so its bytes also show that the sign
  // survives.
  IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, -100);
  IssueFlag(kCommandSetDisplayOption, kItemShowTraces, true);
  IssuePair(kCommandMoveWindow, 0, 210, 140);
  // 333 is 0x014D and 77 is 0x004D: the low bytes are equal, so only the high byte tells left from
  // top.
  MoveWindow(GetDialogWindow((*w)->settingsDialog), 333, 77, false);  // top and left unequal
  StoreSettings(w, gExtension);
  // Counted after the first save, so handles that opening the window or the first save keep are
  // not held against the second.
  const int32_t handles = TBLiveHandleCount();
  StoreSettings(w, gExtension);
  EXPECT_EQ(TBLiveHandleCount(), handles) << "the record's own handle is given back after the write";
  EXPECT_EQ(StoredCount(), 1);
  const std::vector<uint8_t> b = StoredBytes();
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[1], 0x01);  // version 4097
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x01);  // lead I: channel 1
  EXPECT_EQ(b[14], 0x00);
  EXPECT_EQ(b[15], 0x01);  // lead A
  EXPECT_EQ(b[24], 1);     // showTraces
  EXPECT_EQ(b[32], 0x00);
  EXPECT_EQ(b[33], 0x08);  // zoom
  EXPECT_EQ(b[34], 0xFF);
  EXPECT_EQ(b[35], 0x9C);  // speed -100
  // The high byte comes first: 140 is stored as 00 8C, and the opposite order would read as 35840.
  EXPECT_EQ((b[40] << 8) | b[41], 140);  // window top
  EXPECT_EQ((b[42] << 8) | b[43], 210);  // window left
  EXPECT_EQ((b[48] << 8) | b[49], 77);   // dialog top
  EXPECT_EQ((b[50] << 8) | b[51], 333);  // dialog left
}

// A save whose write fails leaves the record to the file's next write (closing it, or
// another extension's save): what that write stores is still the big-endian record.
TEST_F(SettingsStoreTest, AFailedWriteLeavesTheRecordInTheFilesOrder) {
  LocalDataHandle w = OpenWindow();
  IssueValue(kCommandSetZoom, 0, 8);
  // Puts zoom 8 in the file, so a 4 found at the end can only come from the save that failed.
  StoreSettings(w, gExtension);
  IssueValue(kCommandSetZoom, 0, 4);
  UseResFile(document_);
  tbres::InjectWriteFault(tbres::WriteFault::kRename);
  StoreSettings(w, gExtension);
  // Lifted before the close, which has to be able to write the record.
  tbres::InjectWriteFault(tbres::WriteFault::kNone);
  CloseResFile(document_);
  ASSERT_EQ(ResError(), noErr);
  document_ = TBOpenResFile(scratch_.File("doc.rsrc").c_str(), kTBResPermReadWrite);
  ASSERT_NE(document_, -1);
  const std::vector<uint8_t> b = StoredBytes();
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(b[33], 0x04) << "the zoom of the save that failed, written at the close";
}

// Names match whatever their case: every record under the name is replaced.
TEST_F(SettingsStoreTest, ASaveReplacesEveryRecordOfTheName) {
  // Both records get an ID of their own, so the file really holds two whose names differ only in
  // case. Their zoom bytes are 0, which tells them from the record saved below.
  for (const char* name : {"Axis Settings", "axis SETTINGS"}) {
    Handle h = NewHandle(52);
    std::memset(*h, 0, 52);
    AddResource(h, kSettingsType, Unique1ID(kSettingsType), PascalString(name));
    ASSERT_EQ(ResError(), noErr);
    WriteResource(h);
    ReleaseResource(h);
  }
  ASSERT_EQ(StoredCount(), 2);
  LocalDataHandle w = OpenWindow();
  IssueValue(kCommandSetZoom, 0, 8);
  StoreSettings(w, gExtension);
  EXPECT_EQ(StoredCount(), 1);
  const std::vector<uint8_t> b = StoredBytes();
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[33], 0x08);
}

TEST_F(SettingsStoreTest, ARecordStoredFromOneWindowIsAppliedToTheNextThroughCommandThree) {
  AttachRecording(0.001, 500, 8);
  Select(0, 200);
  LocalDataHandle first = OpenWindow();
  IssueValue(kCommandAssignLeadChannel, 3, 7);
  IssueValue(kCommandSetZoom, 0, 16);
  IssueValue(kCommandSetLoopStyle, 0, 1);
  IssueFlag(kCommandSetDisplayOption, kItemRemoveOffset, false);
  IssuePair(kCommandResizeWindow, 0, 640, 480);
  StoreSettings(first, gExtension);
  // With the first window gone, the second can take these values only from the stored record.
  Close(first);

  LocalDataHandle second = OpenWindow();
  // A clean start, so that the dirty flag checked below must come from the load.
  ASSERT_FALSE((*second)->settingsDirty);
  Log().Clear();
  LoadSettings(second, gExtension);
  ASSERT_EQ(Log().Entries().size(), 1u);
  EXPECT_EQ(Log().Entries()[0].commandNumber, kCommandApplySettingsRecord);
  EXPECT_EQ(Log().Entries()[0].BlockLength(), 52);
  const LocalDataType& d = **second;
  EXPECT_EQ(d.primaryLead, 3);
  EXPECT_EQ(d.secondaryLead, 1);
  // Leads count from 1 and the array from 0, so lead 3 is entry 2.
  EXPECT_EQ(d.leadChannel[2], 7);
  EXPECT_EQ(d.leadChannel[0], 1);
  EXPECT_EQ(d.leadChannel[1], 0);
  EXPECT_EQ(d.zoom, 16);
  EXPECT_EQ(d.loopStyle, 1);
  EXPECT_FALSE(d.removeOffset);
  EXPECT_TRUE(d.settingsDirty) << "so the record read is written back at the next save";
  const Rect b = PortBounds(second);
  EXPECT_EQ(b.right - b.left, 640);
  EXPECT_EQ(b.bottom - b.top, 480);
}

TEST_F(SettingsStoreTest, AnOpenedDocumentThatIsRevertedReadsTheSameRecordAgain) {
  LocalDataHandle first = OpenWindow();
  IssueValue(kCommandSetZoom, 0, 16);
  StoreSettings(first, gExtension);
  Close(first);
  LocalDataHandle w = OpenWindow();
  // The second round meets the resource as the first left it. Had a load swapped the bytes in
  // place, the version would now read 0x0110, which is 272 and not 4097, and the load would raise
  // an alert.
  for (const char* when : {"opened", "reverted"}) {
    SCOPED_TRACE(when);
    (*w)->zoom = 2;
    LoadSettings(w, gExtension);
    EXPECT_EQ((*w)->zoom, 16);
    EXPECT_TRUE(host().TakeAlerts().empty());
    Handle stored = Get1NamedResource(kSettingsType, PascalString("Axis Settings"));  // the loaded one
    ASSERT_TRUE(stored);
    EXPECT_EQ(HGetState(stored) & kHandleLockedMask, 0) << "locked only while the block is issued";
  }
}

struct LoadCase {
  const char* name;
  std::vector<uint8_t> stored;  // empty: no record
  int16_t length;               // of the block issued
  bool alert;
};

// A record of the wrong length goes out as an empty block without an alert. One of the right
// length but another version is issued whole, all 52 bytes, and raises one alert. Either way the
// zoom stays and the settings become dirty.
TEST_F(SettingsStoreTest, WithoutAUsableRecordAnEmptyBlockIsIssued) {
  std::vector<uint8_t> record(52, 0);
  std::vector<uint8_t> otherVersion = record;
  otherVersion[0] = 0x10;  // 4096
  const LoadCase cases[] = {
      {"no record", {}, 0, false},
      {"51 bytes", std::vector<uint8_t>(51, 0), 0, false},
      {"53 bytes", std::vector<uint8_t>(53, 0), 0, false},
      {"another version", otherVersion, 52, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseResFile(document_);
    // Clears what the previous case stored. The index stays 1 because the remaining resources move
    // up after each removal, and a removed resource is a plain handle that must be disposed of.
    while (Handle old = Get1IndResource(kSettingsType, 1)) {
      RemoveResource(old);
      DisposeHandle(old);
    }
    if (!c.stored.empty()) PutRaw(c.stored);
    LocalDataHandle w = OpenWindow();
    const int16_t zoom = (*w)->zoom;
    // Opening the window may log commands or raise alerts of its own; only those of the load are
    // to be counted.
    Log().Clear();
    host().TakeAlerts();
    UseResFile(document_);
    LoadSettings(w, gExtension);
    ASSERT_EQ(Log().Entries().size(), 1u);
    EXPECT_EQ(Log().Entries()[0].BlockLength(), c.length);
    EXPECT_EQ((*w)->zoom, zoom);
    EXPECT_TRUE((*w)->settingsDirty);
    EXPECT_EQ(host().TakeAlerts().size(), c.alert ? 1u : 0u);
    Close(w);
  }
}

TEST_F(SettingsStoreTest, WithoutMemoryForTheRecordTheDocumentKeepsTheOneItHas) {
  LocalDataHandle w = OpenWindow();
  IssueValue(kCommandSetZoom, 0, 8);
  StoreSettings(w, gExtension);
  const std::vector<uint8_t> before = StoredBytes();
  ASSERT_EQ(before.size(), 52u);
  // Differs from the stored 8, so a save that got through would change byte 33.
  IssueValue(kCommandSetZoom, 0, 4);
  UseResFile(document_);
  // Fails the allocation of a block of the record's size. The old record must therefore still be
  // in place when the new one cannot be made.
  TBFailAllocationsOfSize(52);
  StoreSettings(w, gExtension);
  // Reset before StoredBytes, which needs a 52-byte block itself to load the record.
  TBResetAllocationFaults();
  EXPECT_EQ(StoredBytes(), before);
}

}  // namespace
}  // namespace cmdtest
