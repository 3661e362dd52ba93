// The analysis window on the desktop, as a user sees it: opened by the window
// loop on a synthetic recording, with its settings dialog beside it, written
// as a PNG of the desktop. KYMO_SCREENSHOT=FILE.png keeps the picture.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <toolbox/Dialogs.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "kymo/doc/selection.h"
#include "kymo/doc/synthetic.h"
#include "services/data_document.h"
#include "shell/window_loop.h"
#include "window_fixture.h"

namespace wintest {
namespace {

class ScreenshotTest : public WindowTest {};

TEST_F(ScreenshotTest, TheOpenWindowOnTheDesktop) {
  TBSetDesktopSize(1000, 520);
  kymo::doc::SyntheticEcgOptions options;
  options.duration = 4.0;
  kymo::doc::SyntheticEcg ecg = kymo::doc::GenerateSyntheticEcg(options);
  ASSERT_FALSE(ecg.beats.empty());
  const kymo::doc::Beat beat = ecg.beats[1];
  kymo::AttachRecording(host(), std::shared_ptr<kymo::doc::Recording>(std::move(ecg.recording)));
  kymo::SetSelection(host(), kymo::doc::SelectionKind::kPrimary, beat.qrsStart, beat.qrsEnd);
  Attach();

  kymo::WindowLoop loop(host());
  Handle handle = loop.OpenWindow();
  ASSERT_TRUE(handle);
  auto** local = reinterpret_cast<LocalDataType**>(handle);
  WindowRef window = (*local)->window;
  WindowRef dialogWindow = GetDialogWindow((*local)->settingsDialog);
  SendBehind(dialogWindow, window);  // beside the window, which stays in front
  ShowWindow(dialogWindow);
  loop.Run();
  ASSERT_EQ(FrontWindow(), window);
  EXPECT_TRUE((*local)->windowActive);

  kymotest::ScratchDir dir;
  const char* keep = std::getenv("KYMO_SCREENSHOT");
  const std::string path = keep && *keep ? keep : dir.File("desktop.png");
  ASSERT_EQ(TBWriteDesktopPNG(path.c_str()), noErr) << TBLastToolboxError();

  // What the file shows is what the window's port holds: the four buttons
  // and the controls' strip, at their places on the desktop.
  GrafPtr picture = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &picture), noErr) << TBLastPNGError();
  Rect bounds;
  GetPortBounds(picture, &bounds);
  EXPECT_EQ(bounds.right, 1000);
  EXPECT_EQ(bounds.bottom, 520);
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  GrafPtr port = GetWindowPort(window);
  const LocalDataType d = **local;
  int compared = 0, differing = 0;
  for (const Rect& r : {d.playButtonRect, d.zoomInButtonRect, d.zoomOutButtonRect, d.loopStyleButtonRect}) {
    for (int v = r.top + 1; v < r.bottom - 1; ++v) {
      for (int h = r.left + 1; h < r.right - 1; ++h) {
        ++compared;
        if (TBGetPixel(picture, static_cast<int16_t>(content.left + h), static_cast<int16_t>(content.top + v)) !=
            TBGetPixel(port, static_cast<int16_t>(h), static_cast<int16_t>(v)))
          ++differing;
      }
    }
  }
  EXPECT_GT(compared, 700);
  EXPECT_EQ(differing, 0);
  // The title bar is above the content: not the desktop's colour, not the content's.
  const uint32_t desktop = TBGetPixel(picture, 2, 2);
  const uint32_t title = TBGetPixel(picture, static_cast<int16_t>(content.left + 10), static_cast<int16_t>(content.top - 3));
  EXPECT_NE(title, desktop);
  TBDisposeOffscreenPort(picture);

  // With the dialog in front the window is inactive: its buttons are dimmed,
  // so the play button's darkest pixel gets lighter on the desktop.
  const Rect play = d.playButtonRect;
  auto darkest = [&](GrafPtr p) {
    uint32_t min = 0xFFFFFF;
    for (int v = play.top + 1; v < play.bottom - 1; ++v)
      for (int h = play.left + 1; h < play.right - 1; ++h)
        min = std::min(min, TBGetPixel(p, static_cast<int16_t>(content.left + h), static_cast<int16_t>(content.top + v)) & 0xFF);
    return min;
  };
  ASSERT_EQ(TBReadPNG(path.c_str(), &picture), noErr);
  const uint32_t active = darkest(picture);
  TBDisposeOffscreenPort(picture);
  SelectWindow(dialogWindow);
  loop.Run();
  EXPECT_FALSE((*local)->windowActive);
  const std::string inactivePath = keep && *keep ? std::string(keep) + ".inactive.png" : dir.File("inactive.png");
  ASSERT_EQ(TBWriteDesktopPNG(inactivePath.c_str()), noErr) << TBLastToolboxError();
  ASSERT_EQ(TBReadPNG(inactivePath.c_str(), &picture), noErr);
  EXPECT_LT(active, darkest(picture));
  TBDisposeOffscreenPort(picture);
  loop.CloseAll();
}

}  // namespace
}  // namespace wintest
