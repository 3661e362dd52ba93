// The window update and the renderings into pictures: an invisible window, the read
// before the first draw, a picture at scale 4, and the snapshot item of notification
// 100 (its title, picture and drawing, the window's record left alone, a failed copy).
#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Controls.h>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/Windows.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "display_fixture.h"
#include "services/snapshot.h"

namespace displaytest {
namespace {

// Sends update and snapshot messages and checks what gets drawn, using a Recorder on the window's
// port, the host's snapshot record and the window's own record. An update reads stale data before
// it draws, and does neither while the window is hidden. A snapshot works on a copy of the record
// and renders at the scale set beforehand with SetScale. The tests that inject allocation faults
// switch them on just before the call and reset them before checking, so that the checks can
// allocate.
class RenderTest : public DisplayTest {
 protected:
  void SendUpdate() {
    SetPortWindowPort(window());
    sdk::BlockWindow block{reinterpret_cast<Handle>(local()), window()};
    Send(sdk::kMsgUpdateWindow, &block);
  }
  void Snapshot() {
    sdk::Block9 note{reinterpret_cast<Handle>(local()), sdk::kNoteSnapshot, 0, 0};
    Send(sdk::kMsgNotify, &note);
  }
  // Puts the record back to its state before any read: leads 1 to 6 dropped, no samples, status
  // stale. A later valid status then proves that a read took place.
  void Invalidate() {
    for (int lead = 1; lead <= 6; ++lead) DropLead(lead);
    (*local())->sampleCount = 0;
    (*local())->dataStatus = kDataStale;
  }
  kymo::SnapshotRecord& Snapshots() { return host().Component<kymo::SnapshotRecord>(); }
};

TEST_F(RenderTest, InvisibleWindowDrawsNothingAndReadsNothing) {
  Invalidate();
  HideWindow(window());
  {
    // The inner scope ends this recorder before the window is shown and a second one is attached
    // to the same port.
    Recorder rec(port());
    SendUpdate();
    EXPECT_TRUE(rec.All().empty());
  }
  EXPECT_EQ((*local())->dataStatus, kDataStale);
  ShowWindow(window());
  Recorder rec(port());
  SendUpdate();
  EXPECT_EQ((*local())->dataStatus, kDataValid) << "the update reads the data before drawing";
  EXPECT_GT((*local())->sampleCount, 1);
  EXPECT_FALSE(rec.LinesIn(0xFF0000).empty()) << "and draws what it read (the mean vector)";
}

// Pen weights asked for during a rendering, by scale.
std::vector<int32_t> gPenScales;
HostService gPenWeightService = nullptr;
// Notes the scale and passes the call on to the real service, so the rendering itself is
// unchanged. gPenWeightService must be set before the first call arrives.
void RecordPenWeight(uint32_t weight, int32_t scale) {
  gPenScales.push_back(scale);
  reinterpret_cast<void (*)(uint32_t, int32_t)>(gPenWeightService)(weight, scale);
}

TEST_F(RenderTest, PictureAtScaleFour) {
  for (bool traces : {false, true}) {
    SCOPED_TRACE(traces ? "traces shown" : "traces hidden");
    (*local())->showTraces = traces;
    Redraw();
    ControlRef bar = (*local())->scrollBar;
    ASSERT_NE(bar, nullptr);
    // The bar shows 0 while the record says 12, so a rendering that brought the bar up to date
    // would be noticed.
    SetControlValue(bar, 0);
    (*local())->currentIndex = 12;  // not what the scroll bar shows
    ASSERT_TRUE(Snapshots().SetScale(4));
    gPenScales.clear();
    std::vector<Primitive> drawn;
    {
      // Service 170 is replaced only inside this block; the recorded primitives are copied out to
      // drawn before it ends.
      ServiceSwap swap(host().Table(), 170, reinterpret_cast<HostService>(&RecordPenWeight));
      gPenWeightService = swap.Original();
      Recorder rec(port());  // the picture is recorded in the window's port
      Snapshot();
      drawn = rec.All();
    }
    // Without this check an empty list would let the loop below pass having tested nothing.
    ASSERT_FALSE(gPenScales.empty());
    for (int32_t s : gPenScales) EXPECT_EQ(s, 4);
    int texts = 0, frames = 0;
    for (const Primitive& p : drawn) {
      EXPECT_TRUE(p.penHidden) << "nothing reaches the window's pixels";
      if (p.kind == Primitive::kText) {
        ++texts;
        // Text is scaled with the picture: size 9 times 4 is 36.
        EXPECT_EQ(p.textSize, 36);
      }
      // The comparison counts as 0 or 1, so frames is the number of framed rectangles: one for
      // each of the six leads when traces are shown.
      frames += p.kind == Primitive::kRect && p.verb == QDVerb::frame;
    }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(frames, traces ? 6 : 0) << "panel frames only: no label frames in a picture";
    EXPECT_EQ(GetControlValue(bar), 0) << "the scroll bar is left alone";
    const kymo::SnapshotResult* result = Snapshots().Last();
    ASSERT_NE(result, nullptr);
    const Rect plot = (*local())->plotRect;
    // The frame's far corner is the plot's times the scale; a right edge of 250 would give 1000.
    EXPECT_EQ(result->pictureFrame.bottom, plot.bottom * 4);
    EXPECT_EQ(result->pictureFrame.right, plot.right * 4);
    EXPECT_EQ(result->widthHint, 1200);
    EXPECT_EQ(result->heightHint, 800);
  }
}

TEST_F(RenderTest, SnapshotItemLeavesTheWindowsRecordAlone) {
  (*local())->showTraces = true;
  // Draw first, so that whatever a redraw changes in the record or allocates is settled before the
  // bytes and the handle count are taken.
  Redraw();
  const Rect plot = (*local())->plotRect;
  std::vector<uint8_t> before(sizeof(LocalDataType));
  std::memcpy(before.data(), *local(), before.size());
  const int32_t handles = TBLiveHandleCount();
  ASSERT_TRUE(Snapshots().SetScale(2));
  Snapshot();
  std::vector<uint8_t> after(sizeof(LocalDataType));
  // The handle is dereferenced afresh, because its block may have moved during the snapshot. The
  // comparison covers the record's every byte, padding included.
  std::memcpy(after.data(), *local(), after.size());
  EXPECT_EQ(after, before) << "the routines worked on a copy of the record";
  EXPECT_EQ(TBLiveHandleCount(), handles) << "the copy is disposed of";

  const kymo::SnapshotResult* result = Snapshots().Last();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->title, "Frontal plane axis: synthetic.ecg");
  EXPECT_EQ(result->a, 1);
  EXPECT_EQ(result->b, 1);
  EXPECT_EQ(result->pictureCalls, 1);
  EXPECT_EQ(result->drawCalls, 1);
  EXPECT_TRUE(result->pictureAnswer);
  EXPECT_TRUE(result->putFlag);
  EXPECT_EQ(result->pictureFrame.right, plot.right * 2);

  // The drawing routine draws what the picture holds: play the picture back into a port
  // of the same frame and compare.
  PicHandle picture = kymo::NewPictureFromBytes(result->picture);
  ASSERT_NE(picture, nullptr);
  Rect frame = result->drawnFrame;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  GrafPtr replay = TBNewOffscreenPort(&frame);
  ASSERT_NE(replay, nullptr);
  SetPort(replay);
  DrawPicture(picture, &frame);
  int32_t w = 0, h = 0, row = 0;
  const uint32_t* px = TBGetPortPixels(replay, &w, &h, &row);
  // Both images must have the same size, or the index into drawnPixels in the loop below could run
  // past its end.
  ASSERT_EQ(size_t(w) * size_t(h), result->drawnPixels.size());
  size_t differing = 0, ink = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The port's rows are row pixels apart while drawnPixels is packed at w a row, hence the two
      // index forms. The mask leaves out the top byte and compares only the 24 colour bits.
      const uint32_t a = px[y * row + x] & 0xFFFFFF, b = result->drawnPixels[size_t(y) * w + x] & 0xFFFFFF;
      differing += a != b;
      ink += b != 0xFFFFFF;
    }
  // Make the old port current before the replay port is disposed of.
  SetPort(saved);
  TBDisposeOffscreenPort(replay);
  DisposeHandle(reinterpret_cast<Handle>(picture));
  // Two blank images would also match, so more than one pixel in a hundred must not be white: over
  // 600 for 300 by 200.
  EXPECT_GT(ink, size_t(w) * h / 100) << "the snapshot shows the display";
  EXPECT_EQ(differing, 0u);
}

// Without memory for the picture nothing is rendered, the port and its state come back, the
// answer is false and the frame is still kept for the drawing routine.
TEST_F(RenderTest, SnapshotPictureWithoutMemory) {
  SetPortWindowPort(window());
  const Rect clip{10, 20, 30, 40};
  ClipRect(&clip);
  GrafPtr other = TBNewOffscreenPort(&clip);
  ASSERT_NE(other, nullptr);
  // A port other than the window's is current at the call, so that its return can be told from the
  // window's port simply staying current.
  SetPort(other);
  (*local())->pictureRect = Rect{0, 0, 0, 0};
  const size_t results = Snapshots().Results().size();
  Recorder rec(port());
  TBFailAllocationAfter(0);  // the picture's handle
  // Called directly, since the notification would first copy the record and the fault would strike
  // that allocation instead of the picture's.
  const uint32_t answer = MakeSnapshotPicture(nullptr, 2, reinterpret_cast<Handle>(local()));
  TBResetAllocationFaults();
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(Snapshots().Results().size(), results);
  GrafPtr current = nullptr;
  GetPort(&current);
  EXPECT_EQ(current, other) << "the caller's port is current again";
  const Rect plot = (*local())->plotRect;
  // pictureRect was zeroed above, so these values come from this call, made before or despite the
  // failure.
  EXPECT_EQ((*local())->pictureRect.right, plot.right * 2);
  EXPECT_EQ((*local())->pictureRect.bottom, plot.bottom * 2);
  for (const Primitive& p : rec.All()) EXPECT_NE(p.kind, Primitive::kText) << "nothing was rendered";
  SetPortWindowPort(window());
  TBDisposeOffscreenPort(other);
}

TEST_F(RenderTest, FailedCopyMakesNoSnapshot) {
  const size_t results = Snapshots().Results().size();
  // Only the duplication of the record fails here; no result is added and the user sees no alert.
  TBFailAllocationsTagged("HostDuplicateHandle");
  Snapshot();
  TBResetAllocationFaults();
  EXPECT_EQ(Snapshots().Results().size(), results);
  EXPECT_TRUE(host().Alerts().empty());
  Snapshot();
  EXPECT_EQ(Snapshots().Results().size(), results + 1) << "and the next one works";
}

}  // namespace
}  // namespace displaytest
