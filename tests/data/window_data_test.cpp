// The data path with a window opened through Main1 (message 6): the record the
// open builds reads the document, and the host tells open windows when the
// document's data or selection changes.
#include <gtest/gtest.h>

#include <cstring>
#include <toolbox/Menus.h>
#include <toolbox/TBDesktop.h>

#include <sdk/blocks.h>

#include "data/extract.h"
#include "data_fixture.h"
#include "frame/dispatch.h"
#include "kymo/doc/synthetic.h"
#include "services/data_document.h"

namespace datatest {
namespace {

struct Notification {
  Handle local;
  int16_t code;
};
std::vector<Notification> gNotifications;

int32_t RecordingMain1(int16_t message, void* block, HostTable* table) {
  if (message == sdk::kMsgNotify) {
    sdk::Block9 b;
    std::memcpy(&b, block, sizeof b);
    gNotifications.push_back({b.local, b.code});
  }
  return Main1(message, block, table);
}

class WindowDataTest : public DataTest {
 protected:
  WindowDataTest() { entry_ = &RecordingMain1; }
  void SetUp() override {
    TBResetDesktop();
    TBUseVirtualClock(true);
    gNotifications.clear();
    DataTest::SetUp();
  }
  void TearDown() override {
    for (LocalDataHandle local : opened_) {
      sdk::BlockHandle block{reinterpret_cast<Handle>(local)};
      Send(sdk::kMsgCloseWindow, &block);
    }
    DataTest::TearDown();
    TBResetDesktop();
  }

  LocalDataHandle Open() {
    auto local = reinterpret_cast<LocalDataHandle>(
        static_cast<uintptr_t>(static_cast<uint32_t>(Send(sdk::kMsgOpenWindow))));
    if (local) opened_.push_back(local);
    return local;
  }

  // An ideal synthetic ECG: the heart vector keeps the direction `axis`.
  void AttachSynthetic(double axis) {
    kymo::doc::SyntheticEcgOptions o;
    o.ideal = true;
    o.qrsAxis = axis;
    o.duration = 4.0;
    kymo::doc::SyntheticEcg ecg = kymo::doc::GenerateSyntheticEcg(o);
    beats_ = ecg.beats;
    Attach(std::shared_ptr<kymo::doc::Recording>(std::move(ecg.recording)));
  }

  std::vector<LocalDataHandle> opened_;
  std::vector<kymo::doc::Beat> beats_;
};

TEST_F(WindowDataTest, TheOpenedRecordReadsTheDocument) {
  AttachSynthetic(-30.0);
  ASSERT_FALSE(beats_.empty());
  // From just before a P wave (the vector at its floor) to the end of the T wave.
  Select(beats_[0].pStart - 2, beats_[0].tEnd);
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ((*local)->dataStatus, kDataStale);
  EXPECT_EQ((*local)->channelCount, 6);
  EXPECT_EQ(std::memcmp((*local)->leadCoefficients, leadTable_.data(), sizeof (*local)->leadCoefficients), 0);
  ExtractLeadData(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  EXPECT_EQ((*local)->sampleCount, beats_[0].tEnd - beats_[0].pStart + 2);
  EXPECT_NEAR((*local)->meanAxis, -30.0, 1e-3);
  // The channel menu the open filled names the document's leads.
  MenuRef menu = (*local)->channelMenu;
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(CountMenuItems(menu), 7);
  Str255 name;
  GetMenuItemText(menu, 4, name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "III");
}

TEST_F(WindowDataTest, OpenWindowsAreToldOfChanges) {
  AttachSynthetic(60.0);
  LocalDataHandle a = Open();
  LocalDataHandle b = Open();
  ASSERT_TRUE(a && b);
  gNotifications.clear();
  Select(100, 600);
  ASSERT_EQ(gNotifications.size(), 2u);
  EXPECT_EQ(gNotifications[0].local, reinterpret_cast<Handle>(a));
  EXPECT_EQ(gNotifications[1].local, reinterpret_cast<Handle>(b));
  for (const Notification& n : gNotifications) EXPECT_EQ(n.code, sdk::kNoteDataChanged);
  gNotifications.clear();
  kymo::ClearSelection(host(), kymo::doc::SelectionKind::kPrimary);
  EXPECT_EQ(gNotifications.size(), 2u);
  // A closed window is not told.
  sdk::BlockHandle block{reinterpret_cast<Handle>(b)};
  Send(sdk::kMsgCloseWindow, &block);
  opened_.pop_back();
  gNotifications.clear();
  kymo::DetachRecording(host());
  ASSERT_EQ(gNotifications.size(), 1u);
  EXPECT_EQ(gNotifications[0].local, reinterpret_cast<Handle>(a));
}

}  // namespace
}  // namespace datatest
