// Host notifications other than the snapshot item: data changed (and its guard while a
// move is being issued), redraw requests, channel names, the window moved and closed by
// the user, and saving and opening the document.
#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Menus.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "core/command_log.h"
#include "display_fixture.h"
#include "shell/window_loop.h"

namespace displaytest {
namespace {

// Drives the display through notification messages and checks what each one leaves behind: fields
// of the record behind local(), the window's update region and menu texts, and the host's command
// log. A test sets record fields directly, sends a code through Note and then reads the result
// back. The flag applyMoves links the tests: while it is false a data change is ignored, and after
// a move or close has been issued as a command it must be true again.
class NotifyTest : public DisplayTest {
 protected:
  void Note(int16_t code, int32_t value = 0) {
    sdk::Block9 block{reinterpret_cast<Handle>(local()), code, value, 0};
    Send(sdk::kMsgNotify, &block);
  }
  // A notification's value has 32 bits, so a window travels as the low half of its address. On a
  // 64-bit build the rest is lost, and the value cannot be turned back into a pointer.
  static int32_t AsValue(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }
  // Bounds of the window's update region, empty when nothing waits to be drawn.
  Rect Invalid() {
    // The region belongs to this method; its bounds are copied out before it is disposed of.
    RgnHandle r = NewRgn();
    TBGetUpdateRegion(window(), r);
    Rect b;
    GetRegionBounds(r, &b);
    DisposeRgn(r);
    return b;
  }
  std::string ItemText(int item) {
    Str255 s;
    GetMenuItemText((*local())->channelMenu, MenuItemIndex(item), s);
    // Pascal string: s[0] is the length and the text starts at s + 1, with no terminator to rely
    // on.
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
  }
  kymo::CommandLog& Log() { return host().Component<kymo::CommandLog>(); }
};

TEST_F(NotifyTest, DataChangedRereadsUnlessAMoveIsBeingIssued) {
  (*local())->currentIndex = 5;
  (*local())->applyMoves = false;
  // With applyMoves false the notification must change nothing, so the index of 5 survives.
  Note(sdk::kNoteDataChanged);
  EXPECT_EQ((*local())->dataStatus, kDataValid);
  EXPECT_EQ((*local())->currentIndex, 5);
  (*local())->applyMoves = true;
  // The same code now drops the samples and resets the index, but reads nothing yet: the status
  // stays stale until an update.
  Note(sdk::kNoteDataChanged);
  EXPECT_EQ((*local())->dataStatus, kDataStale);
  EXPECT_EQ((*local())->currentIndex, 0);
  EXPECT_EQ((*local())->leadSamples[0], nullptr);
  loop_->UpdateAll();
  EXPECT_EQ((*local())->dataStatus, kDataValid) << "the next update reads again";
}

TEST_F(NotifyTest, RedrawRequestsInvalidateThePlotArea) {
  const Rect plot = (*local())->plotRect;
  // A traces redraw needs valid data and either showTraces or a nonzero spareMode; a plain redraw
  // needs only valid data. The rows with kDataNoSelection keep showTraces on to show that the
  // status alone blocks both.
  const struct {
    int16_t code;
    int16_t status;
    bool traces;
    int16_t spareMode;
    bool invalidates;
  } cases[] = {
      {sdk::kNoteRedrawTraces, kDataValid, false, 0, false}, {sdk::kNoteRedrawTraces, kDataValid, true, 0, true},
      {sdk::kNoteRedrawTraces, kDataValid, false, 1, true},  {sdk::kNoteRedrawTraces, kDataNoSelection, true, 1, false},
      {sdk::kNoteRedraw, kDataValid, false, 0, true},        {sdk::kNoteRedraw, kDataNoSelection, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " status " << c.status << " traces " << c.traces
                                    << " spare mode " << c.spareMode);
    (*local())->dataStatus = c.status;
    (*local())->showTraces = c.traces;
    (*local())->spareMode = c.spareMode;
    // Start each row with an empty region, or the area invalidated by an earlier row would fail
    // the rows that expect none.
    TBClearUpdateRegion(window());
    Note(c.code);
    const Rect r = Invalid();
    if (c.invalidates)
      EXPECT_TRUE(EqualRect(&r, &plot));
    else
      EXPECT_TRUE(EmptyRect(&r));
  }
  (*local())->dataStatus = kDataValid;
}

TEST_F(NotifyTest, ChannelNamesGoToTheirMenuItems) {
  ASSERT_NE((*local())->channelMenu, nullptr);
  const int channels = (*local())->channelCount;
  ASSERT_EQ(channels, 6);
  const std::string first = ItemText(1);
  const unsigned char x[] = {1, 'x'};
  // Channel n sits at item n + 1, so the six channels fill items 2 to 7. A marker text in each
  // shows which ones a notification rewrites.
  for (int i = 2; i <= channels + 1; ++i) SetMenuItemText((*local())->channelMenu, MenuItemIndex(i), x);
  // Value 3 names one channel: only item 4 becomes "III".
  Note(sdk::kNoteChannelName, 3);
  for (int i = 2; i <= channels + 1; ++i) EXPECT_EQ(ItemText(i), i == 4 ? "III" : "x") << "item " << i;
  // Value 0 refreshes every channel, so item 2 gets names[0] and item 7 gets names[5].
  Note(sdk::kNoteChannelName, 0);
  const char* names[] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  for (int i = 2; i <= channels + 1; ++i) EXPECT_EQ(ItemText(i), names[i - 2]) << "item " << i;
  EXPECT_EQ(ItemText(1), first) << "item 1 stands for no channel and keeps its text";
}

TEST_F(NotifyTest, MovedAndClosedByTheUserBecomeCommands) {
  Rect before;
  GetWindowBounds(window(), kWindowContentRgn, &before);
  // Another window (the settings dialog's) is not ours to report.
  const size_t logged = Log().Entries().size();
  Note(sdk::kNoteWindowMoved, AsValue(GetDialogWindow((*local())->settingsDialog)));
  Note(sdk::kNoteWindowClosed, AsValue(GetDialogWindow((*local())->settingsDialog)));
  EXPECT_EQ(Log().Entries().size(), logged);

  MoveWindow(window(), 120, 140, false);  // where the user dragged it
  Note(sdk::kNoteWindowMoved, AsValue(window()));
  // The move is logged once under code 10, with the content area's left and top as its pair.
  const auto moves = Log().EntriesOf(10);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]->PairA(), 120);
  EXPECT_EQ(moves[0]->PairB(), 140);
  EXPECT_TRUE((*local())->applyMoves);
  Rect after;
  GetWindowBounds(window(), kWindowContentRgn, &after);
  EXPECT_EQ(after.left, 120);
  EXPECT_EQ(after.top, 140);

  ASSERT_TRUE(IsWindowVisible(window()));
  Note(sdk::kNoteWindowClosed, AsValue(window()));
  const auto closes = Log().EntriesOf(0);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]->Flag(), 0);
  EXPECT_TRUE((*local())->applyMoves);
  EXPECT_FALSE(IsWindowVisible(window())) << "hidden when the command was executed, not disposed of";
}

TEST_F(NotifyTest, SavingStoresAndOpeningLoadsTheSettings) {
  kymotest::ScratchDir scratch;
  const int16_t saved = CurResFile();
  ASSERT_EQ(TBCreateResFile(scratch.File("doc.rsrc").c_str()), noErr);
  const int16_t document = TBOpenResFile(scratch.File("doc.rsrc").c_str(), kTBResPermReadWrite);
  ASSERT_NE(document, -1);
  UseResFile(document);  // the document is current when the host announces a save or an open
  const ResType type = FOUR_CC('E', 'x', 't', 'S');
  (*local())->settingsDirty = true;
  Note(sdk::kNoteSaving);
  // Count1Resources looks only in the current resource file, so the document is made current again
  // in case the save changed that.
  UseResFile(document);
  EXPECT_EQ(Count1Resources(type), 1);
  // Counted as a difference, since loads may have been logged before; opening and reverting must
  // add one each.
  const size_t loads = Log().EntriesOf(3).size();
  Note(sdk::kNoteOpened);
  Note(sdk::kNoteReverted);
  EXPECT_EQ(Log().EntriesOf(3).size(), loads + 2);
  CloseResFile(document);
  UseResFile(saved);
}

}  // namespace
}  // namespace displaytest
