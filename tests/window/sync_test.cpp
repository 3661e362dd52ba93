// Control synchronisation: the scroll bar and the settings dialog follow the
// record; the speed pop-up's table; the playing-time text.
#include <string>
#include <vector>

#include <sdk/host_table.h>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>

#include "services/data_format.h"
#include "services/drawing.h"
#include "frame/host_services.h"
#include "window/sync_controls.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// The font and size of the current port whenever the extension draws a text
// box, recorded before the host's own service draws it.
struct TextBoxFont {
  // The port that is current when the text box is drawn. It tells whether the text went to the
  // dialog or to the window behind the call.
  GrafPtr port;
  int16_t font, size;
};
// One entry per spied call. PlayingTime clears it before each draw, so its size is the number of
// text boxes drawn in that case.
std::vector<TextBoxFont> gTextBoxFonts;
// The service SpyDrawTextBox passes its call on to. It must be set before the spy goes into a
// table, since each spied call ends there.
HostService gRealDrawTextBox = nullptr;

// Font and size are read before the call goes on, so the entry holds what the caller had set and
// not what the service leaves behind. The table keeps its entries under one general function type,
// hence the cast back to this signature.
void SpyDrawTextBox(ConstStr255Param text, const Rect* box, int32_t justification) {
  GrafPtr port;
  GetPort(&port);
  gTextBoxFonts.push_back({port, GetPortTextFont(port), GetPortTextSize(port)});
  reinterpret_cast<void (*)(ConstStr255Param, const Rect*, int32_t)>(gRealDrawTextBox)(text, box, justification);
}

class SyncTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Open sends its message to the extension, so the extension has to be attached first. The
    // window needs no TearDown here: Open registers it and WindowTest::TearDown closes it.
    Attach();
    local = Open();
    ASSERT_TRUE(local);
  }
  // A failed lookup is recorded with its item number and gives null; the test goes on, because
  // EXPECT does not return.
  ControlRef Item(int16_t item) {
    ControlRef c = nullptr;
    EXPECT_EQ(GetDialogItemAsControl((*local)->settingsDialog, item, &c), noErr) << "item " << item;
    return c;
  }
  LocalDataType** local = nullptr;
};

TEST_F(SyncTest, ScrollBarFollowsTheSamples) {
  struct Case {
    int32_t samples, current;
    int16_t maximum, value;
  };
  // The maximum is the last sample index, never below zero: 500 samples give 499, while 1 sample
  // and none both give 0. The last row puts the value at its upper end.
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 1, 1}, {500, 120, 499, 120}, {16000, 15999, 15999, 15999}};
  for (const Case& c : cases) {
    (*local)->sampleCount = c.samples;
    (*local)->currentIndex = c.current;
    SyncControls(local);
    EXPECT_EQ(GetControlMaximum((*local)->scrollBar), c.maximum) << c.samples << " samples";
    EXPECT_EQ(GetControlValue((*local)->scrollBar), c.value) << c.samples << " samples";
  }
}

TEST_F(SyncTest, DialogShowsTheOptions) {
  struct Option {
    // A pointer to the member, so that one loop can set and read all nine fields of the record.
    Boolean LocalDataType::*field;
    int16_t item;
  };
  const Option options[] = {
      {&LocalDataType::spareOption, 1},    {&LocalDataType::showTraces, 2},      {&LocalDataType::showVectorLine, 3},
      {&LocalDataType::removeOffset, 4},   {&LocalDataType::showMeanVector, 5},  {&LocalDataType::loopPlayback, 6},
      {&LocalDataType::showTraceValues, 7}, {&LocalDataType::showLoopArrows, 8}, {&LocalDataType::showTraceScale, 9},
  };
  // Each option alone on, then each alone off: no item shows another's option.
  for (Boolean base : {Boolean(0), Boolean(1)}) {
    for (const Option& flipped : options) {
      // All nine fields go back to the base value first, or the flip of the round before would
      // linger. With base 0 and item 3 flipped, the items must read 0, 0, 1 and then six zeros.
      for (const Option& o : options) (*local)->*o.field = base;
      (*local)->*flipped.field = !base;
      SyncControls(local);
      for (const Option& o : options)
        EXPECT_EQ(GetControlValue(Item(o.item)), (*local)->*o.field ? 1 : 0)
            << "item " << o.item << " with item " << flipped.item << " flipped";
      // Items 7 and 9 are usable only with the traces shown, but keep their values.
      EXPECT_EQ(IsControlActive(Item(7)), (*local)->showTraces != 0);
      // With base 1 and showTraces flipped, items 7 and 9 are inactive here although the loop
      // above has just found their value to be 1.
      EXPECT_EQ(IsControlActive(Item(9)), (*local)->showTraces != 0);
      EXPECT_TRUE(IsControlActive(Item(8)));
    }
  }
}

TEST_F(SyncTest, SpeedTable) {
  // Indexed by the menu item less one: item 1 is -1000, item 6 is 1 and item 11 is 1000. The two
  // functions must be each other's inverse over these eleven pairs.
  const int16_t speeds[] = {-1000, -100, -10, -5, -2, 1, 2, 5, 10, 100, 1000};
  for (int16_t item = 1; item <= 11; ++item) {
    EXPECT_EQ(SpeedFromMenuItem(item), speeds[item - 1]);
    EXPECT_EQ(MenuItemFromSpeed(speeds[item - 1]), item);
  }
  // 0 and 12 are the direct neighbours of the valid range 1 to 11. The fallback is speed 1.
  for (int16_t item : {0, 12, -1, 32767}) EXPECT_EQ(SpeedFromMenuItem(item), 1) << item;
  // The values are gaps between entries and the limits of int16_t; -32768 has no positive
  // counterpart in that type. Item 6 stands for speed 1, so both fallbacks agree.
  for (int16_t speed : {0, 3, -1, 20, -32768, 32767}) EXPECT_EQ(MenuItemFromSpeed(speed), 6) << speed;

  // A stored code outside the table shows real time in the pop-up and is kept.
  (*local)->playbackSpeed = 7;
  // 7 lies between the entries 5 and 10, so a search for the nearest speed would give item 8
  // instead of 6.
  SyncControls(local);
  EXPECT_EQ(GetControlValue(Item(16)), 6);
  EXPECT_EQ((*local)->playbackSpeed, 7);
  (*local)->playbackSpeed = -100;
  SyncControls(local);
  EXPECT_EQ(GetControlValue(Item(16)), 2);
}

TEST_F(SyncTest, PlayingTime) {
  DialogRef dialog = (*local)->settingsDialog;
  (*local)->blockInfo.sampleInterval = 0.001;
  // The expected text is built with this style and FormatSamples, so the style has to match the
  // one DrawPlayingTime uses.
  kymo::services::TimeStyle style;
  style.longForm = true;
  style.infinite = "forever";
  struct Case {
    int32_t samples;
    int16_t speed;
    // Samples divided by a positive speed, or multiplied by the size of a negative one: 1200 at
    // -10 gives 12000 and 1500 at 1000 gives 1.5. 9 at 2 gives 4.5, which an integer division
    // would cut to 4.
    double intervals;  // the playing time the text must show
  };
  const Case cases[] = {{1200, -10, 12000.0}, {1500, 1000, 1.5}, {1500, 1, 1500.0}, {800, -2, 1600.0}, {9, 2, 4.5}};
  Rect box;
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, 17, &type, &h, &box);
  GrafPtr windowPort = GetWindowPort((*local)->window);
  GrafPtr dialogPort = GetDialogPort(dialog);
  // The extension's calls of HostDrawTextBox (31) go through a spy.
  HostTable spy = *gHostTable;
  HostTable* const realTable = gHostTable;
  gRealDrawTextBox = realTable->entry[31];
  spy.entry[31] = reinterpret_cast<HostService>(&SpyDrawTextBox);
  for (const Case& c : cases) {
    (*local)->sampleCount = c.samples;
    (*local)->playbackSpeed = c.speed;
    // Another font in the dialog's port, to see it set back to the system font.
    SetPort(dialogPort);
    TextFont(4);
    TextSize(12);
    SetPort(windowPort);  // as during a speed command
    const int16_t windowFont = GetPortTextFont(windowPort), windowSize = GetPortTextSize(windowPort);
    const size_t before = host().Component<kymo::DrawingRecord>().Texts().size();
    gTextBoxFonts.clear();
    // The spy is in place for this one call. The real table returns before the first ASSERT,
    // because a failing ASSERT leaves the test and gHostTable would then point at a dead local
    // variable.
    gHostTable = &spy;
    DrawPlayingTime(dialog, 17, local);
    gHostTable = realTable;
    ASSERT_EQ(gTextBoxFonts.size(), 1u);
    EXPECT_EQ(gTextBoxFonts[0].port, dialogPort);
    EXPECT_EQ(gTextBoxFonts[0].font, 1) << "the application font";
    EXPECT_EQ(gTextBoxFonts[0].size, 9);
    const auto& texts = host().Component<kymo::DrawingRecord>().Texts();
    // An ASSERT, since the next line takes the last text and must be sure it belongs to this case.
    ASSERT_EQ(texts.size(), before + 1);
    const kymo::DrawnText& t = texts.back();
    EXPECT_EQ(t.text, "Playing time: " + kymo::services::FormatSamples(c.intervals, &(*local)->blockInfo, style))
        << c.samples << " samples at " << c.speed;
    EXPECT_EQ(t.justification, 0);
    EXPECT_FALSE(t.over);
    EXPECT_EQ(t.port, GetDialogPort(dialog)) << "drawn in the dialog";
    EXPECT_TRUE(SameRect(t.box, box));
    GrafPtr now;
    GetPort(&now);
    EXPECT_EQ(now, windowPort) << "the port is restored";
    // The port had font 4 at size 12 before the call and 1 at 9 during it. Ending at 0 and 0 means
    // that the settings are reset, not put back to what they were.
    EXPECT_EQ(GetPortTextFont(dialogPort), 0) << "the system font afterwards";
    EXPECT_EQ(GetPortTextSize(dialogPort), 0) << "the default size afterwards";
    EXPECT_EQ(GetPortTextFont(windowPort), windowFont) << "the window's port is not touched";
    EXPECT_EQ(GetPortTextSize(windowPort), windowSize);
  }
}

TEST_F(SyncTest, NoSamplesErasesThePlayingTime) {
  DialogRef dialog = (*local)->settingsDialog;
  ShowWindow(GetDialogWindow(dialog));  // a hidden window's pixels cannot be drawn
  GrafPtr port = GetDialogPort(dialog);
  Rect box;
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, 17, &type, &h, &box);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(port);
  // The item is painted black first, so that a white pixel afterwards proves an erase and not
  // merely that nothing was ever drawn.
  ForeColor(blackColor);
  PaintRect(&box);
  SetPort(saved);
  (*local)->sampleCount = 0;
  const size_t before = host().Component<kymo::DrawingRecord>().Texts().size();
  DrawPlayingTime(dialog, 17, local);
  EXPECT_EQ(host().Component<kymo::DrawingRecord>().Texts().size(), before) << "no text";
  EXPECT_EQ(TBGetPixel(port, static_cast<int16_t>(box.left + 3), static_cast<int16_t>(box.top + 3)), 0xFFFFFFu)
      << "the item is erased";
}

}  // namespace
}  // namespace wintest
