// Marking the lead data stale: status, arrays and playback, and the channel
// menu's items enabled exactly for the channels with data in every block of
// the selection.
#include <gtest/gtest.h>

#include <toolbox/MacMemory.h>
#include <toolbox/Menus.h>
#include <toolbox/MemoryDebug.h>

#include "data/extract.h"
#include "data_fixture.h"
#include "services/data_document.h"
#include "text/strings.h"

namespace datatest {
namespace {

// Each test gets a fresh four-channel recording with gaps and a menu holding just the item None,
// so both the filling and the enabling of items can be observed.
class InvalidateTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // Blocks of 100: channel 3 has nothing in block 1, channel 2 nothing in block 3.
    const auto f = [](int c, int64_t p) { return float(c) + float(p) * 0.01f; };
    // The four segments become blocks 0 to 3, covering positions 0..99, 100..199, 200..299 and
    // 300..399. The flags follow channel order, and an empty list means every channel has data.
    Attach(RecordingBuilder()
               .Channel("I", "mV")
               .Channel("II", "mV")
               .Channel("V1", "mV")
               .Channel("ABP", "mmHg")
               .Segment(100, f, {}, true, 100)
               .Segment(100, f, {true, true, false, true}, true, 100)
               .Segment(100, f, {}, true, 100)
               .Segment(100, f, {true, false, true, true}, true, 100)
               .Build());
    menu_ = NewMenu(2900, PascalString("Channel"));
    AppendMenu(menu_, PascalString("None"));
  }
  // The menu goes before the base class cleans up. The null check covers a SetUp that stopped
  // before the menu was made.
  void TearDown() override {
    if (menu_) DisposeMenu(menu_);
    DataTest::TearDown();
  }

  // The fixture keeps ownership of the menu and disposes of it in TearDown; the local data only
  // refers to it.
  LocalDataHandle LocalWithMenu() {
    LocalDataHandle local = MakeLocal();
    (*local)->channelMenu = menu_;
    return local;
  }

  // Menu items count from 1 but the vector from 0, so entry 0 is None and entry n is channel n.
  std::vector<bool> Enabled() {
    std::vector<bool> e;
    for (MenuItemIndex i = 1; i <= CountMenuItems(menu_); ++i) e.push_back(IsMenuItemEnabled(menu_, i));
    return e;
  }

  MenuRef menu_ = nullptr;
};

// Five items are None plus the four channels. The second call must find the menu filled and append
// nothing.
TEST_F(InvalidateTest, FillsTheChannelMenuOnce) {
  LocalDataHandle local = LocalWithMenu();
  InvalidateLeadData(true, false, local);
  ASSERT_EQ(CountMenuItems(menu_), 5);
  const char* names[] = {"None", "I", "II", "V1", "ABP"};
  for (MenuItemIndex i = 1; i <= 5; ++i) {
    Str255 text;
    GetMenuItemText(menu_, i, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), names[i - 1]);
  }
  InvalidateLeadData(true, false, local);
  EXPECT_EQ(CountMenuItems(menu_), 5);
}

// The cases share one menu, so items must be enabled again as well as disabled. Selecting 250 to
// 300 reads samples 250..299, yet position 300 lies in block 3, where II has no data, so II is
// disabled. The next case, without a selection, needs II back on.
TEST_F(InvalidateTest, ChannelAvailabilityOverTheSelection) {
  struct Case {
    const char* what;
    int64_t start, end;  // end < 0: no selection
    std::vector<bool> enabled;
  };
  const Case cases[] = {
      {"one block", 10, 90, {false, true, true, true, true}},
      {"blocks 0 to 2: V1 is missing in block 1", 50, 250, {false, true, true, false, true}},
      // The block of the end position is checked too, although none of its samples is read.
      {"end on block 3's first sample", 250, 300, {false, true, false, true, true}},
      {"no selection: every channel offered", 0, -1, {false, true, true, true, true}},
  };
  LocalDataHandle local = LocalWithMenu();
  InvalidateLeadData(true, false, local);
  // Disabled by hand once, before the loop; the leading false in each row then shows that later
  // calls leave it alone.
  DisableMenuItem(menu_, 1);  // item 1 is never touched
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.end < 0)
      kymo::ClearSelection(host(), kymo::doc::SelectionKind::kPrimary);
    else
      Select(c.start, c.end);
    InvalidateLeadData(true, false, local);
    EXPECT_EQ(Enabled(), c.enabled);
  }
}

// The two flags act separately: the first drops the data, the second resets playback. Playing and
// the index are set by hand so that a reset is visible.
TEST_F(InvalidateTest, InvalidationDropsTheDataAndResetsPlayback) {
  Select(0, 150);
  LocalDataHandle local = MakeLocal();
  ExtractLeadData(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  (*local)->playing = true;
  (*local)->currentIndex = 42;

  // Neither flag: nothing changes but the redraw.
  InvalidateLeadData(false, false, local);
  EXPECT_EQ((*local)->dataStatus, kDataValid);
  EXPECT_EQ((*local)->sampleCount, 150);
  EXPECT_TRUE((*local)->playing);
  EXPECT_EQ((*local)->currentIndex, 42);
  for (Handle h : (*local)->leadSamples) EXPECT_NE(h, nullptr);

  // Only the second flag is set, so playback stops and rewinds while the extracted data stays
  // valid.
  InvalidateLeadData(false, true, local);
  EXPECT_FALSE((*local)->playing);
  EXPECT_EQ((*local)->currentIndex, 0);
  EXPECT_EQ((*local)->dataStatus, kDataValid);

  // Counted just before the data is dropped. Null entries alone would not prove the memory was
  // released; six fewer live handles show that the arrays were really disposed of.
  const int32_t handles = TBLiveHandleCount();
  InvalidateLeadData(true, false, local);
  EXPECT_EQ((*local)->dataStatus, kDataStale);
  EXPECT_EQ((*local)->sampleCount, 0);
  for (Handle h : (*local)->leadSamples) EXPECT_EQ(h, nullptr);
  EXPECT_EQ(TBLiveHandleCount(), handles - 6);
}

}  // namespace
}  // namespace datatest
