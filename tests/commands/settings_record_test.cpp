// Command 3: a stored settings record applied to the window (its sub-code
// rules, clamps, the data read it does or does not start, the window and
// dialog placement), and the records it refuses.
#include <cstring>
#include <string>
#include <vector>

#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>
#include <toolbox/Windows.h>

#include "command_fixture.h"
#include "commands/commands.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace cmdtest {
namespace {

// Applies stored settings records to an open window through command 3 and compares the window, its
// dialog and its local data with what the record asked for. A test usually edits a default record,
// sends it with Apply and checks the fields. Where the channels matter, ReadData follows, because
// applying a record only marks the data stale. The fixture attaches eight channels and selects 300
// samples before a window is opened. Calls to two host services are counted to show when no
// samples were read. Leads are numbered from 1 in the records, but leadChannel is indexed from 0.
constexpr int kLockChannelBlockData = 471;  // the service every sample read goes through
constexpr int kGetBlockInfo = 475;

class SettingsRecordTest : public CommandTest {
 protected:
  // Every case reads eight channels over the same selection.
  void SetUp() override {
    CommandTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    // The channel count of 8 is also the limit that stored channel numbers are clamped to in
    // OutOfRangeFieldsAreClamped.
    AttachRecording(0.001, 1000, 8);
    Select(0, 300);
  }
  void Apply(const SettingsRecord& record, int32_t subCode = 0) {
    // The length travels apart from the record, which is why the refusal test can bypass this
    // helper and claim other lengths.
    IssueBlock(kCommandApplySettingsRecord, subCode, static_cast<int16_t>(sizeof record), &record);
  }
  // Item 12 of the extension's message strings, as the user reads it.
  std::string WrongVersionMessage() {
    // GetIndString searches from the current resource file, so the extension's file is made
    // current for the lookup and the previous one is restored afterwards.
    const int16_t saved = CurResFile();
    UseResFile(host().ExtensionResourceFile());
    Str255 text;
    GetIndString(text, 2901, 12);
    UseResFile(saved);
    // GetIndString gives an empty string for a missing item. Without this check an empty message
    // could match an empty alert.
    EXPECT_GT(text[0], 0) << "'STR#' 2901 has no item 12";
    return kymo::PascalToUTF8(text);
  }
  static ControlRef Item(LocalDataHandle local, int16_t item) {
    ControlRef c = nullptr;
    // On failure this records the error and returns null, since a value-returning function cannot
    // use a fatal assertion.
    EXPECT_EQ(GetDialogItemAsControl((*local)->settingsDialog, item, &c), noErr) << "item " << item;
    return c;
  }
  static Rect DialogContent(LocalDataHandle local) {
    Rect r;
    GetWindowBounds(GetDialogWindow((*local)->settingsDialog), kWindowContentRgn, &r);
    return r;
  }
  // Copies the raw bytes of the local data so that a change in any field shows, not just in those
  // a test thinks of. The dirty flag is blanked because a refused record still sets it. The copy
  // is shallow: what the handles and references point to is not compared.
  static std::vector<uint8_t> Snapshot(LocalDataHandle local) {
    std::vector<uint8_t> bytes(sizeof(LocalDataType));
    std::memcpy(bytes.data(), *local, bytes.size());
    bytes[offsetof(LocalDataType, settingsDirty)] = 0;
    return bytes;
  }
};

TEST_F(SettingsRecordTest, SubCodeZeroAppliesEverythingAndRereadsValidData) {
  LocalDataHandle w = Open();
  ReadData(w);
  // Valid data are the precondition here: the later kDataStale then shows that the record itself
  // asked for a new read.
  ASSERT_EQ((*w)->dataStatus, kDataValid);
  (*w)->currentIndex = 120;

  SettingsRecord r = DefaultRecord();
  // The index is the lead number less one, so entry 2 is lead 3 and entry 4 is lead 5, the pair
  // chosen just below.
  r.leadChannel[2] = 7;  // lead III
  r.leadChannel[4] = 5;  // lead aVL
  r.primaryLead = 5;
  r.secondaryLead = 3;
  r.removeOffset = 0;
  r.loopPlayback = 1;
  r.showTraces = 1;
  r.showTraceValues = 0;
  r.showLoopArrows = 0;
  r.loopStyle = 3;
  r.spareMode = 2;
  r.zoom = 8;
  r.playbackSpeed = -100;
  r.pictureScale = 4;
  r.windowRect = R(150, 90, 650, 490);  // 500 x 400
  r.dialogTop = 300;
  r.dialogLeft = 700;
  Apply(r);

  const LocalDataType& d = **w;
  EXPECT_EQ(d.primaryLead, 5);
  EXPECT_EQ(d.secondaryLead, 3);
  // Only the two selected leads keep a channel; the entries of the other four come out as 0.
  const int16_t channels[kLeadCount] = {0, 0, 7, 0, 5, 0};
  for (int i = 0; i < kLeadCount; ++i) EXPECT_EQ(d.leadChannel[i], channels[i]) << "lead " << i + 1;
  EXPECT_FALSE(d.removeOffset);
  EXPECT_TRUE(d.loopPlayback);
  EXPECT_TRUE(d.showTraces);
  EXPECT_FALSE(d.showTraceValues);
  EXPECT_FALSE(d.showLoopArrows);
  EXPECT_TRUE(d.showMeanVector);
  EXPECT_EQ(d.loopStyle, 3);
  EXPECT_EQ(d.spareMode, 2);
  EXPECT_EQ(d.zoom, 8);
  EXPECT_EQ(d.playbackSpeed, -100);
  EXPECT_EQ(d.pictureScale, 4);
  EXPECT_TRUE(d.settingsDirty);
  // The data read before are marked for a new read; playback goes back to the start.
  EXPECT_EQ(d.dataStatus, kDataStale);
  EXPECT_EQ(d.currentIndex, 0);
  EXPECT_FALSE(d.playing);

  const Rect content = GetGlobalContentRect((*w)->window);
  // R takes left, top, right, bottom, so these are the stored numbers unchanged: 500 x 400 is
  // within the allowed sizes.
  EXPECT_EQ(content.left, 150);
  EXPECT_EQ(content.top, 90);
  EXPECT_EQ(content.right, 650);
  EXPECT_EQ(content.bottom, 490);
  EXPECT_TRUE(IsWindowVisible((*w)->window));
  EXPECT_EQ((*w)->plotRect.right, PortBounds(w).right - 15) << "laid out again";
  Rect dialogBounds;
  GetWindowBounds(GetDialogWindow((*w)->settingsDialog), kWindowContentRgn, &dialogBounds);
  EXPECT_EQ(dialogBounds.top, 300);
  EXPECT_EQ(dialogBounds.left, 700);

  // The next read uses the new leads: lead III and aVL from channels 7 and 5, no offset taken off.
  ReadData(w);
  ASSERT_EQ((*w)->dataStatus, kDataValid);
  // ChannelValue counts channels from 0, so channel 7 is index 6. With removeOffset off, the raw
  // value is expected, without the channel's first sample subtracted.
  EXPECT_FLOAT_EQ(Lead(w, 3)[10], ChannelValue(6, 10));
  EXPECT_FLOAT_EQ(Lead(w, 5)[10], ChannelValue(4, 10));

  // Sent again with only the visibility changed, as the first pass had to leave the window
  // showing.
  r.windowVisible = 0;
  Apply(r);
  EXPECT_FALSE(IsWindowVisible((*w)->window));
}

TEST_F(SettingsRecordTest, ANonZeroSubCodeAppliesOnlyTheOptionsLoopZoomAndSpeed) {
  LocalDataHandle w = Open();
  const Rect before = GetGlobalContentRect((*w)->window);
  Rect dialogBefore;
  GetWindowBounds(GetDialogWindow((*w)->settingsDialog), kWindowContentRgn, &dialogBefore);

  // Nearly every field is set away from the window's present state, so both the fields that must
  // be taken and those that must be ignored can be told apart.
  SettingsRecord r = DefaultRecord();
  r.leadChannel[3] = 4;
  r.primaryLead = 4;
  r.secondaryLead = 6;
  r.showTraces = 1;
  r.zoom = 16;
  r.loopStyle = 1;
  r.spareMode = 1;
  r.playbackSpeed = 1000;
  r.pictureScale = 8;
  r.windowRect = R(10, 40, 1010, 840);
  r.windowVisible = 0;
  r.dialogTop = 500;
  r.dialogLeft = 900;
  Apply(r, 1);

  const LocalDataType& d = **w;
  // Leads, channels, picture scale and both placements belong to sub-code 0 only, so they keep the
  // values the window opened with.
  EXPECT_EQ(d.primaryLead, 1);
  EXPECT_EQ(d.secondaryLead, 2);
  EXPECT_EQ(d.leadChannel[0], 1);
  EXPECT_EQ(d.leadChannel[1], 2);
  EXPECT_EQ(d.leadChannel[3], 0);
  EXPECT_EQ(d.pictureScale, 1);
  EXPECT_TRUE(d.showTraces);
  EXPECT_EQ(d.zoom, 16);
  EXPECT_EQ(d.loopStyle, 1);
  EXPECT_EQ(d.spareMode, 1);
  EXPECT_EQ(d.playbackSpeed, 1000);
  const Rect after = GetGlobalContentRect((*w)->window);
  // A Rect is four 16-bit integers without padding, so comparing bytes compares the coordinates.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_TRUE(IsWindowVisible((*w)->window));
  Rect dialogAfter;
  GetWindowBounds(GetDialogWindow((*w)->settingsDialog), kWindowContentRgn, &dialogAfter);
  EXPECT_EQ(std::memcmp(&dialogBefore, &dialogAfter, sizeof dialogBefore), 0);
  EXPECT_EQ(GetControlValue(Item(w, kItemShowTraces)), 1) << "the dialog shows the flags the record set";
  // The pop-up's items count from 1, and 1000 is the eleventh of the speeds from -1000 to 1000.
  EXPECT_EQ(GetControlValue(Item(w, kItemSpeed)), 11) << "the speed pop-up shows x1000";
}

TEST_F(SettingsRecordTest, RightAfterOpenNoReadIsStartedAndTheNextReadUsesTheRecord) {
  LocalDataHandle w = Open();
  ASSERT_EQ((*w)->dataStatus, kDataStale);
  // Both counts are taken after opening, so whatever opening itself called does not matter.
  const uint32_t locks = host().CallCount(kLockChannelBlockData);
  const uint32_t blockInfo = host().CallCount(kGetBlockInfo);

  SettingsRecord r = DefaultRecord();
  r.leadChannel[0] = 6;
  r.leadChannel[1] = 8;
  Apply(r);
  EXPECT_EQ((*w)->dataStatus, kDataStale);
  EXPECT_EQ((*w)->sampleCount, 0);
  EXPECT_EQ(host().CallCount(kLockChannelBlockData), locks);
  EXPECT_EQ(host().CallCount(kGetBlockInfo), blockInfo);

  ReadData(w);
  ASSERT_EQ((*w)->dataStatus, kDataValid);
  // Offset removal is on in this record, so each sample is expected less the first sample of its
  // channel. Channel 6 is index 5.
  EXPECT_FLOAT_EQ(Lead(w, 1)[7], ChannelValue(5, 7) - ChannelValue(5, 0));
  EXPECT_FLOAT_EQ(Lead(w, 2)[7], ChannelValue(7, 7) - ChannelValue(7, 0));
}

TEST_F(SettingsRecordTest, ARecordAppliedOverAReadErrorIsReadWithItsChannels) {
  LocalDataHandle w = Open();
  SettingsRecord r = DefaultRecord();
  // Channel 0 means none. Applying this is accepted; the error appears only when the read finds a
  // selected lead without a channel.
  r.leadChannel[0] = 0;  // lead I without a channel
  Apply(r);
  ReadData(w);
  ASSERT_EQ((*w)->dataStatus, kDataNoChannelData);

  r.leadChannel[0] = 3;
  r.leadChannel[1] = 4;
  Apply(r);
  EXPECT_EQ((*w)->dataStatus, kDataStale) << "the error was for the channels the record replaced";
  ReadData(w);
  ASSERT_EQ((*w)->dataStatus, kDataValid);
  EXPECT_FLOAT_EQ(Lead(w, 1)[7], ChannelValue(2, 7) - ChannelValue(2, 0));
}

TEST_F(SettingsRecordTest, ARecordNamingOneLeadTwiceKeepsTheWindowsLeads) {
  LocalDataHandle w = Open();
  SettingsRecord r = DefaultRecord();
  r.primaryLead = 2;
  // Clamping comes before the check for a repeated lead: 9 becomes 6, which differs from 2, so the
  // pair and its channels are taken.
  r.secondaryLead = 9;  // clamped to 6, a pair: applied
  r.leadChannel[1] = 5;
  r.leadChannel[5] = 6;
  Apply(r);
  ASSERT_EQ((*w)->primaryLead, 2);
  ASSERT_EQ((*w)->secondaryLead, 6);

  r.secondaryLead = 2;  // one lead twice
  // Lead 2's channel differs from the 5 applied before, so a record whose leads were only partly
  // rejected would show.
  r.leadChannel[1] = 7;
  r.zoom = 8;
  Apply(r);
  const LocalDataType& d = **w;
  EXPECT_EQ(d.primaryLead, 2);
  EXPECT_EQ(d.secondaryLead, 6);
  EXPECT_EQ(d.leadChannel[1], 5) << "the leads and their channels stay as they were";
  EXPECT_EQ(d.leadChannel[5], 6);
  EXPECT_EQ(d.zoom, 8) << "the rest of the record is applied";
  ReadData(w);
  EXPECT_EQ((*w)->dataStatus, kDataValid);
}

// One stored rectangle and the content rectangle it must lead to, both given as left, top, right,
// bottom.
struct PlacementCase {
  const char* name;
  Rect stored;
  Rect expected;  // the window's content, global
};

TEST_F(SettingsRecordTest, AStoredRectangleIsKeptWithinTheSizesAResizeAllows) {
  // Sizes are held to 300..2000 by 200..2000, measured from the stored top left. The origin is
  // also held to 32767 - 2000 = 30767, so that the largest window still fits in 16-bit
  // coordinates. In the last row 31000 moves back to 30767 while the 400 x 300 size stays. In the
  // fifth, the width of 60000 does not fit in 16 bits and must be worked out in a wider type to
  // come out as too large.
  const PlacementCase cases[] = {
      {"a usable rectangle as stored", R(50, 60, 850, 660), R(50, 60, 850, 660)},
      {"10 x 10 -> the smallest window", R(100, 100, 110, 110), R(100, 100, 400, 300)},
      {"inverted -> the smallest window", R(400, 400, 100, 100), R(400, 400, 700, 600)},
      {"30000 x 30000 -> the largest", R(0, 0, 30000, 30000), R(0, 0, 2000, 2000)},
      {"a width past 16 bits -> the largest", R(-30000, 0, 30000, 400), R(-30000, 0, -28000, 400)},
      {"too small at the far corner: moved back to where the largest size fits", R(32600, 32700, 32767, 32767),
       R(32767 - 2000, 32767 - 2000, 32767 - 1700, 32767 - 1800)},
      {"near the far corner: moved back the same way", R(31000, 31000, 31400, 31300),
       R(32767 - 2000, 32767 - 2000, 32767 - 1600, 32767 - 1700)},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    LocalDataHandle w = Open();
    SettingsRecord r = DefaultRecord();
    r.windowRect = c.stored;
    r.windowVisible = 1;
    Apply(r);
    const Rect got = GetGlobalContentRect((*w)->window);
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
        << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    EXPECT_GT((*w)->plotRect.right, 0);
    EXPECT_GT((*w)->plotRect.bottom, 0);
    // Wherever it was placed, the window takes the largest size.
    IssuePair(kCommandResizeWindow, 0, 2000, 2000);
    // This is why the origin is limited by the largest size and not by the present one: growing
    // must not push an edge past 32767.
    const Rect grown = GetGlobalContentRect((*w)->window);
    EXPECT_EQ(grown.right - grown.left, 2000);
    EXPECT_EQ(grown.bottom - grown.top, 2000);
    EXPECT_TRUE(host().TakeProblems().empty());
    Close(w);
  }

  LocalDataHandle w = Open();
  const Rect dialog = DialogContent(w);
  SettingsRecord r = DefaultRecord();
  r.dialogLeft = 32767;
  r.dialogTop = 32767;
  // The dialog has a fixed size, so only its corner is stored. Asked for 32767, it is moved back
  // until its right and bottom edges are at 32767.
  Apply(r);
  const Rect moved = DialogContent(w);
  EXPECT_EQ(moved.right - moved.left, dialog.right - dialog.left) << "the dialog keeps its size";
  EXPECT_EQ(moved.bottom - moved.top, dialog.bottom - dialog.top);
  EXPECT_EQ(moved.right, 32767);
  EXPECT_EQ(moved.bottom, 32767);
  r.dialogLeft = 600;
  r.dialogTop = 120;
  Apply(r);
  const Rect back = DialogContent(w), expected = R(600, 120, 600 + dialog.right - dialog.left, 120 + dialog.bottom - dialog.top);
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

// Plain function pointers are enough, since the lambdas in the table capture nothing.
struct ClampCase {
  const char* name;
  void (*edit)(SettingsRecord&);
  void (*check)(const LocalDataType&);
};

TEST_F(SettingsRecordTest, OutOfRangeFieldsAreClamped) {
  // Each row spoils one rule's field and checks the stored result. The row for lead B also sets
  // lead A to 2: -3 is clamped to 1, and with lead A at 1 the record would name one lead twice and
  // its leads would be ignored.
  const ClampCase cases[] = {
      {"zoom 100 -> 32", [](SettingsRecord& r) { r.zoom = 100; }, [](const LocalDataType& d) { EXPECT_EQ(d.zoom, 32); }},
      {"zoom 0 -> 1", [](SettingsRecord& r) { r.zoom = 0; }, [](const LocalDataType& d) { EXPECT_EQ(d.zoom, 1); }},
      {"loop style 0 -> 1", [](SettingsRecord& r) { r.loopStyle = 0; },
       [](const LocalDataType& d) { EXPECT_EQ(d.loopStyle, 1); }},
      {"loop style 9 -> 3", [](SettingsRecord& r) { r.loopStyle = 9; },
       [](const LocalDataType& d) { EXPECT_EQ(d.loopStyle, 3); }},
      {"spare mode -1 -> 0", [](SettingsRecord& r) { r.spareMode = -1; },
       [](const LocalDataType& d) { EXPECT_EQ(d.spareMode, 0); }},
      {"lead A 9 -> 6", [](SettingsRecord& r) { r.primaryLead = 9; },
       [](const LocalDataType& d) { EXPECT_EQ(d.primaryLead, 6); }},
      {"lead B -3 -> 1", [](SettingsRecord& r) { r.secondaryLead = -3; r.primaryLead = 2; },
       [](const LocalDataType& d) { EXPECT_EQ(d.secondaryLead, 1); }},
      {"a channel above the channel count -> the count", [](SettingsRecord& r) { r.leadChannel[1] = 50; },
       [](const LocalDataType& d) { EXPECT_EQ(d.leadChannel[1], 8); }},
      {"a negative channel -> 0", [](SettingsRecord& r) { r.leadChannel[0] = -4; },
       [](const LocalDataType& d) { EXPECT_EQ(d.leadChannel[0], 0); }},
      {"a channel on an unselected lead -> 0", [](SettingsRecord& r) { r.leadChannel[5] = 3; },
       [](const LocalDataType& d) { EXPECT_EQ(d.leadChannel[5], 0); }},
      {"any non-zero flag byte is set", [](SettingsRecord& r) { r.showTraces = 0x80; r.removeOffset = 0xFF; },
       [](const LocalDataType& d) {
         // 0x80 and 0xFF stand for flags written as something other than 1; testing for equality
         // with 1 would read them as off.
         EXPECT_TRUE(d.showTraces);
         EXPECT_TRUE(d.removeOffset);
       }},
      {"speed and picture scale unchecked", [](SettingsRecord& r) { r.playbackSpeed = 7; r.pictureScale = 0; },
       [](const LocalDataType& d) {
         // 7 is not one of the speeds the render command offers, yet it is kept as stored, so code
         // that uses these two fields cannot count on a listed value.
         EXPECT_EQ(d.playbackSpeed, 7);
         EXPECT_EQ(d.pictureScale, 0);
       }},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each row, so a value clamped in one cannot carry over and satisfy the
    // next.
    LocalDataHandle w = Open();
    SettingsRecord r = DefaultRecord();
    c.edit(r);
    Apply(r);
    c.check(**w);
    Close(w);
  }
}

// The length is what the command claims, whatever the record behind it holds. The version is
// unsigned here so that byte patterns can be written in hex.
struct RefusedCase {
  const char* name;
  int16_t length;
  uint16_t version;
  bool alert;
};

TEST_F(SettingsRecordTest, RecordsThatCannotBeAppliedChangeNothingButTheDirtyFlag) {
  // A full record is 52 bytes and its version 4097, which is 0x1001; with its bytes swapped it
  // reads 0x0110. A length of zero or less counts as no settings and passes silently, while a
  // short record or a wrong version raises the alert.
  const RefusedCase cases[] = {
      {"empty: the document held no settings", 0, 4097, false},
      {"negative length", -52, 4097, false},
      {"another version", 52, 4096, true},
      {"the version byte-swapped (never converted)", 52, 0x0110, true},
      {"shorter than a record", 20, 4097, true},
      {"one byte", 1, 4097, true},
  };
  LocalDataHandle w = Open();
  // One window with valid data serves all rows, so a refused record that marked the data stale
  // would show in the snapshot.
  ReadData(w);
  const std::string message = WrongVersionMessage();
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRecord r = DefaultRecord();
    r.version = static_cast<int16_t>(c.version);
    // Fields a usable record would have changed, so that an unchanged snapshot means the record
    // was really refused.
    r.zoom = 16;
    r.leadChannel[0] = 5;
    (*w)->settingsDirty = false;
    const std::vector<uint8_t> before = Snapshot(w);
    // Drops alerts left from earlier, so that the count below belongs to this command alone.
    host().TakeAlerts();
    IssueBlock(kCommandApplySettingsRecord, 0, c.length, &r);
    EXPECT_TRUE((*w)->settingsDirty);
    EXPECT_EQ(Snapshot(w), before);
    const std::vector<std::string> alerts = host().TakeAlerts();
    if (c.alert) {
      // Fatal, since the next line reads the first element and an empty list would be read out of
      // bounds.
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0], message);
    } else {
      EXPECT_TRUE(alerts.empty());
    }
  }
}

}  // namespace
}  // namespace cmdtest
