// The settings record's byte order, and storing and reading it as a named
// 'ExtS' resource of the current resource file.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <vector>

#include "frame/dispatch.h"
#include "frame/verimo_extension.h"
#include "kymo_test_host.h"
#include "text/strings.h"

namespace {

constexpr ResType kExtS = FOUR_CC('E', 'x', 't', 'S');

// A record with a distinct value in every field, in native order.
SettingsRecord SampleRecord() {
  // Starts from all zeros, so bytes that no line below sets are still defined and two samples
  // compare equal byte for byte.
  SettingsRecord r{};
  r.version = settings::kVersion;
  for (int i = 0; i < kLeadCount; ++i) r.leadChannel[i] = static_cast<int16_t>(i == 0 ? 3 : i == 1 ? -2 : 0);
  r.primaryLead = 1;
  // Two different bytes, so a swap shows: 0x0102 becomes 0x0201. A value with equal bytes would
  // look the same either way.
  r.secondaryLead = 0x0102;
  r.removeOffset = 1;
  r.loopPlayback = 0;
  r.showLoopArrows = 0x7F;
  r.spareOption = 0x80;
  r.showVectorLine = 1;
  r.showMeanVector = 0xFF;
  r.showTraces = 2;
  r.showTraceValues = 3;
  r.showTraceScale = 4;
  r.reserved1 = 0xAB;
  r.loopStyle = 2;
  r.spareMode = -1;
  r.zoom = 32;
  r.playbackSpeed = -1000;
  r.pictureScale = 4;
  r.windowVisible = 1;
  r.reserved2 = 0xCD;
  r.windowRect = {40, 10, 400, 610};
  r.dialogTop = 0x1234;
  r.dialogLeft = -300;
  return r;
}

// Takes a copy, so the bytes from before a call can still be compared after the call has changed
// the record in place.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

TEST(SettingsFlipper, SwapsEveryWordAndNoByte) {
  SettingsRecord record = SampleRecord();
  const std::vector<uint8_t> before = Bytes(&record, sizeof record);
  EXPECT_EQ(gExtension.SettingsFlipper(&record, 52, true), 0);
  const std::vector<uint8_t> after = Bytes(&record, sizeof record);
  // The 16-bit fields as the structure lays them out, not the routine's own table.
  std::vector<size_t> words = {offsetof(SettingsRecord, version),       offsetof(SettingsRecord, primaryLead),
                               offsetof(SettingsRecord, secondaryLead), offsetof(SettingsRecord, loopStyle),
                               offsetof(SettingsRecord, spareMode),     offsetof(SettingsRecord, zoom),
                               offsetof(SettingsRecord, playbackSpeed), offsetof(SettingsRecord, pictureScale),
                               offsetof(SettingsRecord, dialogTop),     offsetof(SettingsRecord, dialogLeft)};
  for (size_t i = 0; i < kLeadCount; ++i) words.push_back(offsetof(SettingsRecord, leadChannel) + 2 * i);
  // The rectangle is four 16-bit coordinates in a row, and each is swapped on its own.
  for (size_t i = 0; i < 4; ++i) words.push_back(offsetof(SettingsRecord, windowRect) + 2 * i);
  std::vector<bool> isWord(52, false);
  // Marks both bytes of a word. Offsets left unmarked are the single-byte fields, which must come
  // through unchanged.
  for (size_t offset : words) isWord[offset] = isWord[offset + 1] = true;
  for (size_t i = 0; i < 52; ++i) {
    SCOPED_TRACE(i);
    if (!isWord[i]) {
      EXPECT_EQ(after[i], before[i]) << "byte field";
    } else {
      // Words start at even offsets, so byte 0 trades places with byte 1, byte 1 with byte 0, and
      // so on through the record.
      size_t partner = (i % 2 == 0) ? i + 1 : i - 1;
      EXPECT_EQ(after[i], before[partner]);
    }
  }
  EXPECT_EQ(after[0], 0x10);  // 4097, big-endian
  EXPECT_EQ(after[1], 0x01);
  // The direction flag is now false, yet the same swap is expected, because exchanging two bytes
  // undoes itself.
  EXPECT_EQ(gExtension.SettingsFlipper(&record, 52, false), 0);
  EXPECT_EQ(Bytes(&record, sizeof record), before) << "twice is the identity";
}

TEST(SettingsFlipper, RefusesOtherSizesAndChangesNothing) {
  struct Case {
    // Everything below 52 gives -4940 and everything above gives -4941. The size 0xFFFFFFFF shows
    // that the comparison is unsigned: read as -1 it would count as too short.
    uint32_t size;
    int32_t result;
  } cases[] = {{0, -4940}, {1, -4940}, {51, -4940}, {53, -4941}, {104, -4941}, {0xFFFFFFFF, -4941}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    uint8_t buffer[128];
    // Neighbouring bytes all differ, so even one swapped pair would change the buffer.
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = Bytes(buffer, sizeof buffer);
    EXPECT_EQ(gExtension.SettingsFlipper(buffer, c.size, true), c.result);
    // A different selector and direction must not matter; the size alone decides the error.
    EXPECT_EQ(SettingsFlipperCallback(buffer, 0x5555, c.size, 0), c.result);
    EXPECT_EQ(Bytes(buffer, sizeof buffer), before);
  }
}

TEST(SettingsFlipper, TheCallbackForwardsToTheExtension) {
  SettingsRecord record = SampleRecord();
  SettingsRecord expected = record;
  // The expected bytes come from the extension itself, so this test checks the forwarding. Whether
  // the swap is right is checked in the first test.
  gExtension.SettingsFlipper(&expected, 52, true);
  EXPECT_EQ(SettingsFlipperCallback(&record, 0x12345678, 52, 1), 0);
  EXPECT_EQ(Bytes(&record, 52), Bytes(&expected, 52));
}

// Named settings in a scratch resource file made current, with the real host.
class NamedSettingsTest : public kymotest::KymoTestHost {
 protected:
  void SetUp() override {
    // The base class goes first because host() is used on the next line. Dispatching 22 then gives
    // the live table to this process's own gExtension, which the tests call directly.
    KymoTestHost::SetUp();
    DispatchMessage(gExtension, 22, nullptr, host().Table());
    path_ = dir_.File("record.rsrc");
    ASSERT_EQ(TBCreateResFile(path_.c_str()), noErr);
    Open();
  }
  void TearDown() override {
    // The file number is still -1 if opening failed, and there is nothing to close then. The file
    // is closed before the base class takes the host down.
    if (file_ != -1) CloseResFile(file_);
    // Done here as well as in the test that arms a fault, so a test stopped early by an ASSERT
    // does not leave later allocations failing.
    TBResetAllocationFaults();
    KymoTestHost::TearDown();
  }
  void Open(int8_t permission = kTBResPermReadWrite) {
    file_ = TBOpenResFile(path_.c_str(), permission);
    ASSERT_NE(file_, -1) << TBResErrorMessage();
    UseResFile(file_);
  }
  // Closing writes the changes out and drops the resources in memory, so what is read after this
  // comes from the file.
  void Reopen(int8_t permission = kTBResPermReadWrite) {
    CloseResFile(file_);
    Open(permission);
  }
  // An ordinary memory handle, not a resource. The tests dispose of it themselves after handing it
  // to PutNamedSettings.
  Handle NewRecordHandle(const SettingsRecord& r) {
    Handle h = NewHandle(sizeof r);
    std::memcpy(*h, &r, sizeof r);
    return h;
  }
  int16_t CountNamed() {
    int16_t count = 0;
    // Resource indexes start at 1, and the "1" calls look in the current file alone, so records in
    // other open files are not counted.
    for (int16_t i = 1; i <= Count1Resources(kExtS); ++i) {
      Handle h = Get1IndResource(kExtS, i);
      ResID id;
      ResType type;
      Str255 name;
      GetResInfo(h, &id, &type, name);
      // A Pascal string has its length in byte 0 and its text from byte 1, without a terminator.
      if (std::string(reinterpret_cast<char*>(name + 1), name[0]) == "Axis Settings") ++count;
    }
    return count;
  }

  kymotest::ScratchDir dir_;
  std::string path_;
  int16_t file_ = -1;
  Str255Value name_ = PascalString("Axis Settings");
};

TEST_F(NamedSettingsTest, AStoredRecordReadsBackEqualAndIsBigEndianOnDisk) {
  const SettingsRecord record = SampleRecord();
  Handle mine = NewRecordHandle(record);
  EXPECT_EQ(gExtension.PutNamedSettings(name_, mine), noErr);
  // The stored form is big-endian, so the conversion must be done on a copy; swapping in place
  // would leave the caller with a reversed record.
  EXPECT_EQ(Bytes(*mine, 52), Bytes(&record, 52)) << "the caller's handle stays native";
  DisposeHandle(mine);

  Reopen();
  // With loading off, the lookup returns a handle without reading the data; LoadResource then
  // reads it. This path avoids GetNamedSettings, so the bytes checked are those in the file.
  // Loading is switched on again at once because the setting affects later lookups too.
  SetResLoad(false);
  Handle raw = Get1NamedResource(kExtS, name_);
  SetResLoad(true);
  ASSERT_NE(raw, nullptr);
  LoadResource(raw);
  ASSERT_EQ(GetHandleSize(raw), 52);
  EXPECT_EQ(static_cast<uint8_t>((*raw)[0]), 0x10);
  EXPECT_EQ(static_cast<uint8_t>((*raw)[1]), 0x01);
  EXPECT_EQ(static_cast<uint8_t>((*raw)[18]), 1) << "flags are single bytes";
  // Drops the unconverted copy from memory, so GetNamedSettings below reads the record again from
  // the file.
  ReleaseResource(raw);

  Handle read = gExtension.GetNamedSettings(name_);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Bytes(*read, 52), Bytes(&record, 52));
  EXPECT_EQ(HomeResFile(read), file_) << "still the file's resource";
}

TEST_F(NamedSettingsTest, SavingTwiceLeavesOneResource) {
  SettingsRecord record = SampleRecord();
  Handle first = NewRecordHandle(record);
  EXPECT_EQ(gExtension.PutNamedSettings(name_, first), noErr);
  // The sample has zoom 32, so reading 8 at the end proves that the second record replaced the
  // first.
  record.zoom = 8;
  Handle second = NewRecordHandle(record);
  EXPECT_EQ(gExtension.PutNamedSettings(name_, second), noErr);
  EXPECT_EQ(CountNamed(), 1);
  Reopen();
  // Counted again after reopening, so the replacement holds in the file and not just in memory.
  EXPECT_EQ(CountNamed(), 1);
  Handle read = gExtension.GetNamedSettings(name_);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(reinterpret_cast<SettingsRecord*>(*read)->zoom, 8);
  DisposeHandle(first);
  DisposeHandle(second);
}

TEST_F(NamedSettingsTest, ANullHandleOnlyDeletes) {
  // Deleting a record that does not exist counts as success, and it must not create an empty one.
  EXPECT_EQ(gExtension.PutNamedSettings(name_, nullptr), noErr) << "nothing to delete";
  EXPECT_EQ(Count1Resources(kExtS), 0);
  Handle mine = NewRecordHandle(SampleRecord());
  ASSERT_EQ(gExtension.PutNamedSettings(name_, mine), noErr);
  ASSERT_EQ(CountNamed(), 1);
  EXPECT_EQ(gExtension.PutNamedSettings(name_, nullptr), noErr);
  EXPECT_EQ(CountNamed(), 0);
  EXPECT_EQ(gExtension.GetNamedSettings(name_), nullptr);
  UpdateResFile(file_);
  Reopen();
  EXPECT_EQ(gExtension.GetNamedSettings(name_), nullptr);
  DisposeHandle(mine);
}

TEST_F(NamedSettingsTest, ARecordOfAnotherSizeIsReturnedUnconverted) {
  // One byte short of the record and one byte over it, the nearest sizes that must not be
  // converted.
  for (Size size : {51, 53}) {
    SCOPED_TRACE(size);
    // Clears the record left by the previous round; otherwise the lookup by name could find the
    // 51-byte one again.
    ASSERT_EQ(gExtension.PutNamedSettings(name_, nullptr), noErr);
    Handle odd = NewHandle(size);
    for (Size i = 0; i < size; ++i) (*odd)[i] = static_cast<char>(i + 1);
    const std::vector<uint8_t> stored = Bytes(*odd, static_cast<size_t>(size));
    // From here the handle belongs to the resource file, so unlike the other tests this one does
    // not dispose of it.
    AddResource(odd, kExtS, 200, name_);
    ASSERT_EQ(ResError(), noErr);
    Handle read = gExtension.GetNamedSettings(name_);
    // The very same handle comes back, so the contents are compared in place and no copy is
    // involved.
    ASSERT_EQ(read, odd);
    EXPECT_EQ(Bytes(*read, static_cast<size_t>(size)), stored);
  }
}

TEST_F(NamedSettingsTest, AFailedCopyWritesNothingAndKeepsTheStoredRecordAndTheCallersData) {
  const SettingsRecord record = SampleRecord();
  Handle mine = NewRecordHandle(record);
  ASSERT_EQ(gExtension.PutNamedSettings(name_, mine), noErr);
  // Makes the duplicate of the caller's record fail. The copy therefore has to be made before the
  // old resource is removed, or the user would end up with neither record.
  TBFailAllocationsTagged("HostDuplicateHandle");
  EXPECT_EQ(gExtension.PutNamedSettings(name_, mine), memFullErr);
  // Lifted before the checks, so that they run with memory available again.
  TBResetAllocationFaults();
  EXPECT_EQ(Bytes(*mine, 52), Bytes(&record, 52));
  EXPECT_EQ(CountNamed(), 1) << "the stored record is still there";
  DisposeHandle(mine);
}

TEST_F(NamedSettingsTest, AReadOnlyFileGivesTheResourceError) {
  Handle mine = NewRecordHandle(SampleRecord());
  ASSERT_EQ(gExtension.PutNamedSettings(name_, mine), noErr);
  UpdateResFile(file_);
  Reopen(kTBResPermRead);
  // Any error will do; the test does not depend on which code a read-only file produces.
  OSErr error = gExtension.PutNamedSettings(name_, mine);
  EXPECT_NE(error, noErr);
  EXPECT_EQ(CountNamed(), 1) << "the stored record is still there";
  DisposeHandle(mine);
}

}  // namespace
