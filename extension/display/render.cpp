// The whole picture of the analysis window: the update (message 11), RenderDisplay,
// which draws the frame on screen or into a picture at a scale, the snapshot item's
// two routines and the drawing-state bracket of every rendering into a picture.
#include <toolbox/Appearance.h>
#include <toolbox/Controls.h>
#include <toolbox/Windows.h>

#include "data/extract.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "display/buttons.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "window/sync_controls.h"
#include "window/window.h"

using display::W16;

// Pairs with RestoreDrawingState on the same current port. If the theme state cannot be fetched or
// normalised, the back colour is kept by hand and white is set instead; status records which way
// was taken.
void SaveDrawingState(DrawingState* state) {
  state->saved = nullptr;
  state->status = GetThemeDrawingState(&state->saved);
  if (state->status == noErr) state->status = NormalizeThemeDrawingState();
  if (state->status != noErr) {
    GetBackColor(&state->savedBackColor);
    BackColor(whiteColor);
  }
}

void RestoreDrawingState(DrawingState* state) {
  // The two tests are independent: when fetching worked but normalising failed, both run. Passing
  // true makes the toolbox dispose of the state, so the field is cleared against a second release.
  if (state->saved) {
    SetThemeDrawingState(state->saved, true);
    state->saved = nullptr;
  }
  if (state->status != noErr) RGBBackColor(&state->savedBackColor);
}

void RenderDisplay(const Rect& frame, Boolean onScreen, int16_t scale, LocalDataType** local) {
  if (!local) return;
  const int16_t s = scale;
  LayoutDisplay(frame, s, local);
  if (onScreen) {
    ConfigureTextArea(&(*local)->readoutArea, (*local)->headerRect, kDisplayFont, kDisplayTextSize);
    ClipRect(&frame);
  }

  RGBColor savedFore;
  GetForeColor(&savedFore);
  // Copied out, so ClipRect gets no pointer into the handle's block.
  const Rect dial = (*local)->dialRect;
  ClipRect(&dial);
  TextFont(kDisplayFont);
  TextSize(W16(kDisplayTextSize * s));
  HostSetPenWeight(kStandardPen, s);

  DrawDial(s, onScreen, local);
  DrawLoop(s, local);
  PenNormal();
  if ((*local)->dataStatus == kDataValid && (*local)->showMeanVector) DrawMeanVector(s, local);

  // Widens the clip from the dial to the whole frame; DrawTracePanel narrows it to its own box and
  // puts the frame back.
  ClipRect(&frame);
  RGBForeColor(&savedFore);
  PenNormal();
  if ((*local)->showTraces)
    for (int16_t k = 1; k <= kLeadCount; ++k) DrawTracePanel(frame, s, k, true, local);

  SetCurrentSample(frame, W16((*local)->currentIndex), s, false, onScreen, local);
  // The controls drawn after an update may lie outside the frame, so the clip is opened again;
  // MakeSnapshotPicture resets its clip itself.
  if (onScreen) ClipToPortBounds((*local)->window);
}

void UpdateWindowContent(WindowRef window, LocalDataType** local) {
  if (!local) return;
  if (!IsPortVisible(window)) return;
  ClipToPortBounds(window);
  ErasePortBounds(window);
  // Comes before the drawing because the renderers branch on dataStatus.
  if ((*local)->dataStatus == kDataStale) ExtractLeadData(local);
  DrawWindowButtons(window, (*local)->windowActive, local, gExtension);
  const Rect plot = (*local)->plotRect;
  RenderDisplay(plot, true, 1, local);
  SyncControls(local);
  DrawControls(window);
}

void VerimoExtension::UpdateWindow(WindowRef window, LocalDataType** local) { UpdateWindowContent(window, local); }

uint32_t MakeSnapshotPicture(void* destination, int32_t scale, Handle handle) {
  auto local = reinterpret_cast<LocalDataType**>(handle);
  if (!local) return false;
  const int16_t s = W16(scale);
  GrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  WindowRef window = (*local)->window;
  SetPortWindowPort(window);

  Rect r = (*local)->plotRect;
  // This one scaled rectangle serves as clip, picture frame and drawing frame.
  HostScaleRectForOutput(&r, s);
  DrawingState state;
  SaveDrawingState(&state);
  ClipRect(&r);
  PicHandle picture = OpenPicture(&r);
  if (picture) {
    RenderDisplay(r, false, s, local);
    ClosePicture();
  }
  // Clip and colours are put back while the window's port is still current; after SetPort they
  // would change the caller's port.
  ClipToPortBounds(window);
  RestoreDrawingState(&state);
  SetPort(savedPort);

  uint32_t result = false;
  if (picture) {
    // At s = 2 the two numbers passed are 600 and 400. Without a picture the result stays 0.
    result = HostPutSnapshotPicture(destination, &r, picture, 300 * s, 200 * s, true);
    KillPicture(picture);
  }
  (*local)->pictureRect = r;
  return result;
}

// Draws afresh from the window's present state into the current port, framed by pictureRect, which
// MakeSnapshotPicture stores even when no picture could be opened.
int32_t DrawSnapshot(const Rect* clip, int32_t reserved, int32_t scale, Handle handle) {
  (void)reserved;
  auto local = reinterpret_cast<LocalDataType**>(handle);
  if (!local) return 0;
  if (clip) ClipRect(clip);
  const Rect frame = (*local)->pictureRect;
  RenderDisplay(frame, false, W16(scale), local);
  return 0;
}
