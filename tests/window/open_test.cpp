// Opening and closing the analysis window: the record after message 6, what
// is registered with the host, missing resources and lack of memory.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <toolbox/Controls.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Dialogs.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/Menus.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/Windows.h>

#include "kymo/doc/recording.h"
#include "services/data_document.h"
#include "services/dialogs.h"
#include "services/menus.h"
#include "services/windows.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// Opens and closes the analysis window with intact, stripped, damaged and undersized resources and
// with a failing allocation, and checks the record, the host's registries, the alerts and what is
// left behind. Attach comes before Open, and the tests with altered resources first write a
// changed copy of the file to a scratch directory and attach that. Leaks are found by comparing
// counts of live handles, windows and procedures around an open and close.
class OpenTest : public WindowTest {};

// Attaches no recording, so the values here are those of a window without a document: no channels,
// no samples and data marked stale.
TEST_F(OpenTest, DefaultsAfterOpen) {
  Attach();
  LocalDataType** local = Open();
  ASSERT_TRUE(local);
  const LocalDataType& d = **local;
  EXPECT_TRUE(TBIsValidHandle(reinterpret_cast<Handle>(local)));
  EXPECT_EQ(HGetState(reinterpret_cast<Handle>(local)) & kHandleLockedMask, 0) << "unlocked between messages";

  // Everything the resources give.
  EXPECT_TRUE(d.uiStrings && d.messageStrings && d.labelStrings);
  ASSERT_TRUE(d.window);
  ASSERT_TRUE(d.settingsDialog);
  EXPECT_TRUE(d.hostWindowEntry);
  EXPECT_TRUE(d.channelMenu);
  EXPECT_TRUE(d.loopStyleMenu);
  ASSERT_TRUE(d.settingsButton);
  ASSERT_TRUE(d.scrollBar);

  // The defaults.
  EXPECT_FALSE(d.playing);
  EXPECT_EQ(d.playPosition, 0.0);
  EXPECT_EQ(d.currentAxis, 0.0);
  EXPECT_EQ(d.currentIndex, 0);
  EXPECT_EQ(d.dataStatus, kDataStale);
  EXPECT_EQ(d.sampleCount, 0);
  for (Handle lead : d.leadSamples) EXPECT_EQ(lead, nullptr);
  EXPECT_EQ(d.meanAxis, 0.0);
  EXPECT_EQ(d.loopMarker.h, 0);
  EXPECT_EQ(d.loopMarker.v, 0);
  EXPECT_FALSE(d.settingsDirty);
  // Only the first two leads start with a channel; the other four hold 0.
  const int16_t channels[kLeadCount] = {1, 2, 0, 0, 0, 0};
  for (int i = 0; i < kLeadCount; ++i) EXPECT_EQ(d.leadChannel[i], channels[i]) << "lead " << i + 1;
  EXPECT_EQ(d.primaryLead, 1);
  EXPECT_EQ(d.secondaryLead, 2);
  EXPECT_TRUE(d.removeOffset);
  EXPECT_FALSE(d.loopPlayback);
  EXPECT_TRUE(d.showLoopArrows);
  EXPECT_FALSE(d.spareOption);
  EXPECT_TRUE(d.showVectorLine);
  EXPECT_TRUE(d.showMeanVector);
  EXPECT_FALSE(d.showTraces);
  EXPECT_TRUE(d.showTraceValues);
  EXPECT_TRUE(d.showTraceScale);
  EXPECT_EQ(d.loopStyle, 2);
  EXPECT_EQ(d.spareMode, 0);
  EXPECT_EQ(d.zoom, 2);
  EXPECT_EQ(d.playbackSpeed, 1);
  EXPECT_EQ(d.pictureScale, 1);
  TextArea zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares raw bytes, padding included, so the record's memory has to be cleared and not merely
  // have its fields set.
  EXPECT_EQ(std::memcmp(&d.readoutArea, &zero, sizeof zero), 0);
  EXPECT_FALSE(d.windowActive);
  EXPECT_TRUE(d.applyMoves);
  EXPECT_EQ(d.channelCount, 0) << "no document";

  // The lead table is the resource's 864 bytes.
  Handle table = Get1Resource('cTab', 128);
  ASSERT_TRUE(table);
  ASSERT_EQ(GetHandleSize(table), 864);
  // The record holds a plain byte copy of the resource, so a change to the table's layout in the
  // record would break this.
  EXPECT_EQ(std::memcmp(d.leadCoefficients, *table, 864), 0);

  // The layout of the 600 x 420 window.
  Rect port;
  GetWindowPortBounds(d.window, &port);
  EXPECT_TRUE(SameRect(port, R(0, 0, 600, 420)));
  // 600 - 15 = 585 and 420 - 15 = 405. The other rectangles hang on these two edges: the bottom
  // strip starts at 405 and the right-hand column at 585.
  EXPECT_TRUE(SameRect(d.plotRect, R(0, 0, 585, 405)));
  Rect button;
  GetControlBounds(d.settingsButton, &button);
  EXPECT_TRUE(SameRect(button, R(-1, 405, 69, 421)));
  EXPECT_TRUE(SameRect(d.playButtonRect, R(70, 405, 86, 421)));
  Rect bar;
  GetControlBounds(d.scrollBar, &bar);
  EXPECT_TRUE(SameRect(bar, R(85, 405, 586, 421)));
  EXPECT_TRUE(SameRect(d.zoomInButtonRect, R(585, -1, 601, 15)));
  EXPECT_TRUE(SameRect(d.zoomOutButtonRect, R(585, 14, 601, 30)));
  EXPECT_TRUE(SameRect(d.loopStyleButtonRect, R(585, 32, 601, 48)));

  // The controls: active, the scroll bar's reference is the record, no samples yet.
  EXPECT_TRUE(IsControlActive(d.settingsButton));
  EXPECT_TRUE(IsControlActive(d.scrollBar));
  // A control reference holds 32 bits, so where pointers are wider the expected value is cut down
  // in the same way before comparing.
  EXPECT_EQ(GetControlReference(d.scrollBar), static_cast<int32_t>(reinterpret_cast<uintptr_t>(local)));
  EXPECT_EQ(GetControlMaximum(d.scrollBar), 0);
  EXPECT_EQ(GetControlValue(d.scrollBar), 0);

  // The settings dialog: hidden, item 1 hidden, the speed pop-up at real time.
  EXPECT_FALSE(IsWindowVisible(GetDialogWindow(d.settingsDialog)));
  DialogItemType type;
  Handle item;
  Rect box;
  GetDialogItem(d.settingsDialog, 1, &type, &item, &box);
  // The Dialog Manager hides an item by shifting its box 16384 to the right, so a left edge this
  // large means hidden.
  EXPECT_GE(box.left, 16384) << "item 1 hidden";
  ControlRef speed = nullptr;
  ASSERT_EQ(GetDialogItemAsControl(d.settingsDialog, 16, &speed), noErr);
  EXPECT_EQ(GetControlValue(speed), 6);
  Close(local);
}

TEST_F(OpenTest, RegistersWithTheHost) {
  Attach();
  LocalDataType** local = Open();
  ASSERT_TRUE(local);
  WindowRef window = (*local)->window;
  WindowRef dialogWindow = GetDialogWindow((*local)->settingsDialog);

  // The fields that together identify one registration with the host.
  struct Expected {
    WindowRef window;
    uint32_t type;
    int32_t id;
    int32_t kind;
  };
  // The dialog is registered twice, as kind 8 and as kind 4, so looking for the window alone could
  // find the wrong entry.
  const Expected expected[] = {
      {window, 'WIND', 2900, 1}, {dialogWindow, 'DLOG', 2910, 8}, {dialogWindow, 'WIND', 2910, 4}};
  auto entries = host().Component<kymo::WindowRegistry>().Entries();
  for (const Expected& e : expected) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const kymo::HostWindowEntry& x) {
      return x.window == e.window && x.type == e.type && x.resourceId == e.id && x.kind == e.kind;
    });
    ASSERT_NE(it, entries.end()) << "kind " << e.kind;
    EXPECT_EQ(it->extensionName, "Verimo");
    EXPECT_EQ(it->value, 0);
    // Each entry carries the record's handle, which ties the window back to its data.
    EXPECT_EQ(it->local, reinterpret_cast<Handle>(local));
  }
  EXPECT_TRUE(host().Component<kymo::WindowRegistry>().IsAdopted(window));

  // The host was told where the window is: the 'WIND' content rectangle's corner.
  Point reported;
  ASSERT_TRUE(host().Component<kymo::WindowRegistry>().ReportedPosition(window, &reported));
  EXPECT_EQ(reported.h, 40);
  EXPECT_EQ(reported.v, 60);

  // The window's entry in the host's menus issues command 16385.
  const auto& menuEntries = host().Component<kymo::MenuCommands>().Entries();
  ASSERT_EQ(menuEntries.size(), 1u);
  // The record keeps the address of the host's own entry, so identity is compared here, not
  // contents.
  EXPECT_EQ(static_cast<const void*>(&menuEntries[0]), (*local)->hostWindowEntry);
  EXPECT_EQ(menuEntries[0].title, "Frontal Plane Axis");
  EXPECT_EQ(menuEntries[0].charCode, 32);
  EXPECT_EQ(menuEntries[0].selector, Selector(16385));

  // Dialog items 13, 14 and 17 are drawn by the extension through message 21.
  for (int16_t item : {13, 14, 17}) {
    const auto* p = host().Component<kymo::DialogServices>().FindItem((*local)->settingsDialog, item);
    ASSERT_TRUE(p) << "item " << item;
    EXPECT_EQ(p->proc, nullptr);
  }

  // The content can never be made smaller than 300 x 200.
  Rect structure, content;
  GetWindowBounds(window, kWindowStructureRgn, &structure);
  GetWindowBounds(window, kWindowContentRgn, &content);
  HISize minimum, maximum;
  ASSERT_EQ(GetWindowResizeLimits(window, &minimum, &maximum), noErr);
  // The limits apply to the whole window with its frame, so the frame's thickness is added to the
  // content minimum. A frame 2 pixels wider than the content would give 302.
  EXPECT_EQ(minimum.width, float((structure.right - structure.left) - (content.right - content.left) + 300));
  EXPECT_EQ(minimum.height, float((structure.bottom - structure.top) - (content.bottom - content.top) + 200));
  Close(local);
  // Checked after Close, since a leftover entry would still name a window and a record that are
  // gone.
  EXPECT_TRUE(host().Component<kymo::WindowRegistry>().Entries().empty()) << "closed windows are forgotten";
}

// The channel menu: "None", then the document's names as they stand, but for a name that
// a menu would draw as a separator line.
TEST_F(OpenTest, ChannelMenuHoldsTheDocumentsChannels) {
  // The recording is attached to the host before the window is opened, because the channel count
  // and the menu are checked straight after Open.
  auto recording = std::make_shared<kymo::doc::Recording>();
  // The third name contains ; and (, which the Menu Manager treats as commands when items are
  // appended as one string. The last would be drawn as a separator, so it is expected with a space
  // in front.
  for (const char* name : {"I", "II", "V1;(x", "-"}) recording->AddChannel(kymo::doc::MakeChannel(name, "mV"));
  kymo::doc::Segment segment;
  segment.interval = 0.002;
  segment.length = 10;
  // One array of 10 samples for each of the four channels, matching the segment's length.
  segment.channels.assign(4, std::vector<float>(10, 0.0f));
  recording->AppendSegment(std::move(segment));
  kymo::AttachRecording(host(), recording);
  Attach();
  LocalDataType** local = Open();
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)->channelCount, 4);
  MenuRef menu = (*local)->channelMenu;
  ASSERT_TRUE(menu);
  // Four channels plus "None" make five.
  ASSERT_EQ(CountMenuItems(menu), 5);
  const char* expected[] = {"None", "I", "II", "V1;(x", " -"};
  for (int i = 1; i <= 5; ++i) {
    Str255 text;
    // Menu items are numbered from 1, hence expected[i - 1] below.
    GetMenuItemText(menu, static_cast<MenuItemIndex>(i), text);
    EXPECT_EQ(Str(text), expected[i - 1]) << "item " << i;
  }
  EXPECT_FALSE(IsMenuItemEnabled(menu, 1)) << "'None' stays disabled";
  // The lookup searches the menu list, so finding the menu shows that it was inserted and not
  // merely loaded.
  EXPECT_EQ(GetMenuHandle(GetMenuID(menu)), menu) << "inserted as a pop-up menu";
  Close(local);
  EXPECT_EQ(GetMenuHandle(2900), nullptr) << "removed from the menu list";
}

// The message must return 0 and leave the number of live handles as it was.
TEST_F(OpenTest, CloseWithNullHandleDoesNothing) {
  Attach();
  const int32_t handles = TBLiveHandleCount();
  sdk::BlockHandle block{nullptr};
  EXPECT_EQ(Send(sdk::kMsgCloseWindow, &block), 0);
  EXPECT_EQ(TBLiveHandleCount(), handles);
}

// The first round lets one-time loading happen; the counts are taken after it, so the second round
// must come out even.
TEST_F(OpenTest, CloseReleasesEverything) {
  Attach();
  LocalDataType** first = Open();
  ASSERT_TRUE(first);
  Close(first);
  // A second open and close leaves exactly what the first one left (the
  // Resource Manager keeps the resources it loaded).
  const int32_t handles = TBLiveHandleCount();
  const int32_t windows = TBCountWindows();
  const int32_t procedures = TBLiveUPPCount();
  LocalDataType** second = Open();
  ASSERT_TRUE(second);
  // Opening leaves the lead arrays null, so one is planted here to show that Close disposes of
  // what the record holds.
  Handle lead = NewHandle(64);  // a lead array the record owns
  (*second)->leadSamples[3] = lead;
  // Copied out beforehand, because the record that holds these handles is gone after Close.
  std::vector<Handle> lists = {(*second)->uiStrings, (*second)->messageStrings, (*second)->labelStrings};
  Close(second);
  EXPECT_FALSE(TBIsValidHandle(lead));
  for (Handle h : lists) EXPECT_FALSE(TBIsValidHandle(h));
  EXPECT_FALSE(TBIsValidHandle(reinterpret_cast<Handle>(second)));
  EXPECT_EQ(TBLiveHandleCount(), handles);
  EXPECT_EQ(TBCountWindows(), windows);
  EXPECT_EQ(TBLiveUPPCount(), procedures);
  EXPECT_EQ(GetMenuHandle(2900), nullptr);
}

// ---- missing resources ----

struct MissingCase {
  // Shown on failure and also turned into the test's name, so labels must stay distinct after
  // punctuation is replaced.
  const char* label;
  std::vector<ResourceId> removed;
  // Whether the window should still open without these resources.
  bool opens;
  // The exact text of the single alert expected.
  const char* alert;  // nullptr: none
};

// Three groups: a missing string list stops the open with an alert, a missing window or dialog
// stops it silently, and menus, controls and the lead table can be absent with the window still
// opening.
const MissingCase kMissing[] = {
    {"nothing removed", {}, true, nullptr},
    {"STR# 2900", {{'STR#', 2900}}, false, "Could not find STR# resource with ID=2900"},
    {"STR# 2901", {{'STR#', 2901}}, false, "Could not find STR# resource with ID=2901"},
    {"STR# 2902", {{'STR#', 2902}}, false, "Could not find STR# resource with ID=2902"},
    {"WIND 2900", {{'WIND', 2900}}, false, nullptr},
    {"DLOG 2910", {{'DLOG', 2910}}, false, nullptr},
    {"MENU 2900", {{'MENU', 2900}}, true, nullptr},
    {"MENU 2901", {{'MENU', 2901}}, true, nullptr},
    {"CNTL 2900", {{'CNTL', 2900}}, true, nullptr},
    {"CNTL 2901", {{'CNTL', 2901}}, true, nullptr},
    {"cTab 128", {{'cTab', 128}}, true, nullptr},
};

class MissingResourceTest : public WindowTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingResourceTest, OpenCopes) {
  const MissingCase& c = GetParam();
  kymotest::ScratchDir dir;
  const std::string variant = dir.File("verimo.rsrc");
  WriteResourceVariant(variant, c.removed);
  // A fatal assertion inside a helper ends only that helper, so the test has to ask and stop by
  // itself.
  if (HasFatalFailure()) return;
  Attach(variant);
  const int32_t windows = TBCountWindows();

  LocalDataType** local = Open();
  EXPECT_EQ(local != nullptr, c.opens);
  std::vector<std::string> alerts = host().TakeAlerts();
  if (c.alert) {
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], c.alert);
  } else {
    // The message is built only when the check fails, so alerts[0] is not evaluated for an empty
    // list.
    EXPECT_TRUE(alerts.empty()) << alerts[0];
  }

  if (!c.opens) {
    EXPECT_EQ(TBCountWindows(), windows) << "the window and the dialog made meanwhile are disposed of";
    // String lists loaded before the failing step must be disposed of as well.
    for (Handle h : host().KeptDetached()) EXPECT_FALSE(TBIsValidHandle(h)) << "a string list is left";
    // A second failed open leaves nothing more behind than the first.
    const int32_t handles = TBLiveHandleCount();
    const int32_t procedures = TBLiveUPPCount();
    EXPECT_EQ(Open(), nullptr);
    // Takes away the alert of the second attempt; its text was already checked for the first.
    host().TakeAlerts();
    EXPECT_EQ(TBLiveHandleCount(), handles);
    EXPECT_EQ(TBLiveUPPCount(), procedures);
    EXPECT_EQ(TBCountWindows(), windows);
    EXPECT_EQ(GetMenuHandle(2900), nullptr);
    EXPECT_TRUE(host().Component<kymo::WindowRegistry>().Entries().empty());
    return;
  }
  ASSERT_TRUE(local);
  const LocalDataType& d = **local;
  // Tells whether this case removed the given resource. The comparisons below use it in both
  // directions: a field must be null when its resource is gone and set when it is there.
  const auto removed = [&](uint32_t type, int16_t id) {
    for (const ResourceId& r : c.removed)
      if (r.type == type && r.id == id) return true;
    return false;
  };
  EXPECT_EQ(d.channelMenu == nullptr, removed('MENU', 2900));
  EXPECT_EQ(d.loopStyleMenu == nullptr, removed('MENU', 2901));
  EXPECT_EQ(d.settingsButton == nullptr, removed('CNTL', 2900));
  EXPECT_EQ(d.scrollBar == nullptr, removed('CNTL', 2901));
  int nonZero = 0;
  for (const auto& entry : d.leadCoefficients)
    for (int8_t v : entry) nonZero += v != 0;
  // An intact table must give at least one nonzero coefficient, and a missing one must leave the
  // table cleared.
  EXPECT_EQ(nonZero == 0, removed('cTab', 128));
  // Without a settings button the play button starts at the port's left edge.
  EXPECT_EQ(d.playButtonRect.left, removed('CNTL', 2900) ? 0 : 70);
  EXPECT_EQ(d.dataStatus, kDataStale);
  Close(local);
  EXPECT_EQ(TBCountWindows(), windows);
}

INSTANTIATE_TEST_SUITE_P(Resources, MissingResourceTest, ::testing::ValuesIn(kMissing),
                         [](const ::testing::TestParamInfo<MissingCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "STR#
                           // 2900" becomes "STR__2900".
                           std::string name = info.param.label;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Damaged resources (outside input): a window or control that cannot be read
// is treated as missing; a short lead table fills only its own length.
struct DamagedCase {
  // Also the source of the test's name, as in the cases above.
  const char* label;
  // Type, number and the length in bytes to which the resource is cut.
  ResourceCut cut;
  bool opens;
};

// Window and dialog are required, so cutting them short stops the open. The scroll bar, the menu
// and the table are not.
const DamagedCase kDamaged[] = {
    {"WIND 2900 cut short", {'WIND', 2900, 10}, false},
    {"DLOG 2910 cut short", {'DLOG', 2910, 6}, false},
    {"CNTL 2901 cut short", {'CNTL', 2901, 5}, true},
    {"MENU 2901 cut short", {'MENU', 2901, 3}, true},
    {"cTab 128 cut to 100 bytes", {'cTab', 128, 100}, true},
};

// Reinstalled as the reporter after the test has silenced it, so later toolbox errors show up on
// stderr.
void PrintToolboxError(const char* message) { std::fprintf(stderr, "toolbox: %s\n", message); }

class DamagedResourceTest : public WindowTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedResourceTest, OpenCopes) {
  const DamagedCase& c = GetParam();
  kymotest::ScratchDir dir;
  const std::string variant = dir.File("verimo.rsrc");
  // The empty list removes nothing; the third argument shortens a single resource.
  WriteResourceVariant(variant, {}, {c.cut});
  if (HasFatalFailure()) return;
  TBSetToolboxErrorReporter(nullptr);  // the toolbox's own report of the damage is not under test
  Attach(variant);
  const int32_t windows = TBCountWindows();
  LocalDataType** local = Open();
  // The reporter is shared by the whole program, so it is set again right after Open, before a
  // check or early return can leave the test.
  TBSetToolboxErrorReporter(&PrintToolboxError);
  EXPECT_EQ(local != nullptr, c.opens);
  // Holds for the failing cases too: a damaged window or dialog stops the open without an alert.
  EXPECT_TRUE(host().TakeAlerts().empty());
  if (!local) {
    EXPECT_EQ(TBCountWindows(), windows);
    return;
  }
  if (c.cut.type == 'CNTL') {
    EXPECT_EQ((*local)->scrollBar, nullptr);
  }
  if (c.cut.type == 'MENU') {
    EXPECT_EQ((*local)->loopStyleMenu, nullptr);
  }
  if (c.cut.type == 'cTab') {
    // Read as bytes because the cut is given in bytes, not in table entries.
    const auto* bytes = reinterpret_cast<const uint8_t*>((*local)->leadCoefficients);
    int nonZeroAfter = 0;
    // Covers the remaining 864 - 100 = 764 bytes.
    for (int i = 100; i < 864; ++i) nonZeroAfter += bytes[i] != 0;
    EXPECT_EQ(nonZeroAfter, 0) << "the rest of the table stays cleared";
    int nonZeroBefore = 0;
    for (int i = 0; i < 100; ++i) nonZeroBefore += bytes[i] != 0;
    EXPECT_GT(nonZeroBefore, 0) << "the table's first 100 bytes are copied";
  }
  Close(local);
}

INSTANTIATE_TEST_SUITE_P(Resources, DamagedResourceTest, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           std::string name = info.param.label;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A window resource too small for the layout (cut down, empty, inverted, at the far
// corner of the coordinate space) opens at the 300 x 200 the grow box keeps it to; one
// too small in one direction only is brought up in that direction and keeps the other.
class SmallWindowResourceTest : public WindowTest, public ::testing::WithParamInterface<Rect> {};
// Matched by index to the rectangles in the instantiation below, so both lists must keep the same
// order and length.
const char* const kSmallWindowNames[] = {"OnePixel", "Empty", "Inverted", "InvertedAtTheFarCorner", "TooNarrow",
                                         "TooLow"};

TEST_P(SmallWindowResourceTest, OpensAtTheMinimum) {
  const Rect content = GetParam();
  kymotest::ScratchDir dir;
  const std::string variant = dir.File("verimo.rsrc");
  // Writes an unaltered copy; the window's rectangle is then changed in that copy.
  WriteResourceVariant(variant, {});
  if (HasFatalFailure()) return;
  {
    // Restores the current resource file at the end of the block, so opening the copy here does
    // not affect what Attach sees.
    TBResourceFileSaver saver;
    const int16_t file = TBOpenResFile(variant.c_str(), kTBResPermReadWrite);
    ASSERT_NE(file, -1) << TBResErrorMessage();
    Handle h = Get1Resource('WIND', 2900);
    ASSERT_TRUE(h);
    auto* bytes = reinterpret_cast<uint8_t*>(*h);
    // The order in which a 'WIND' resource stores its rectangle, which differs from the order of
    // R's arguments.
    const int16_t sides[4] = {content.top, content.left, content.bottom, content.right};
    for (int k = 0; k < 4; ++k) {
      // Stored high byte first whatever the machine's own order: 640 becomes 02 80. Going through
      // an unsigned type makes -32768 come out as 80 00.
      bytes[2 * k] = uint8_t(uint16_t(sides[k]) >> 8);
      bytes[2 * k + 1] = uint8_t(sides[k]);
    }
    // Without this mark UpdateResFile would not write the edited bytes.
    ChangedResource(h);
    UpdateResFile(file);
    ASSERT_EQ(ResError(), noErr) << TBResErrorMessage();
    // Closed before Attach opens the same file.
    CloseResFile(file);
  }
  Attach(variant);
  LocalDataType** local = Open();
  ASSERT_TRUE(local);
  Rect bounds;
  GetWindowPortBounds((*local)->window, &bounds);
  // Worked in 32 bits, because the far-corner case gives -32768 - 32767 = -65535, which does not
  // fit in 16.
  const int32_t width = int32_t(content.right) - content.left, height = int32_t(content.bottom) - content.top;
  // Each direction is raised on its own: "TooNarrow" is 200 x 500 and opens at 300 x 500, "TooLow"
  // is 700 x 100 and opens at 700 x 200.
  EXPECT_EQ(bounds.right - bounds.left, std::max<int32_t>(width, 300));
  EXPECT_EQ(bounds.bottom - bounds.top, std::max<int32_t>(height, 200));
  // The layout has to follow the corrected size, not the one in the resource.
  EXPECT_TRUE(SameRect((*local)->plotRect, R(bounds.left, bounds.top, bounds.right - 15, bounds.bottom - 15)));
  Close(local);
}

INSTANTIATE_TEST_SUITE_P(Resources, SmallWindowResourceTest,
                         ::testing::Values(R(40, 60, 41, 61), R(100, 100, 100, 100), R(640, 480, 40, 60),
                                           R(32767, 32767, -32768, -32768), R(40, 60, 240, 560),
                                           R(40, 60, 740, 160)),
                         [](const ::testing::TestParamInfo<Rect>& info) {
                           return std::string(kSmallWindowNames[info.index]);
                         });

TEST_F(OpenTest, OutOfMemoryForTheRecord) {
  Attach();
  const int32_t windows = TBCountWindows();
  // Makes allocations with this tag fail, so the open breaks off at the record, before a window
  // exists.
  TBFailAllocationsTagged("HostNewHandle");
  LocalDataType** local = Open();
  // Lifted before the checks, so the fault does not reach later allocations.
  TBResetAllocationFaults();
  EXPECT_EQ(local, nullptr);
  std::vector<std::string> alerts = host().TakeAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Verimo: Out of memory");
  EXPECT_EQ(TBCountWindows(), windows) << "nothing was made";
  EXPECT_EQ(host().CallCount(302), 0u) << "nothing was registered";
}

}  // namespace
}  // namespace wintest
