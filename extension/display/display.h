// The analysis window's picture: layout, the dial, the loop, the trace panels,
// the readouts, the current-sample marks, and the renderings on screen and into
// pictures. Every routine that receives the local-data handle does nothing for
// a NULL handle, and dereferences it again after every host call (host calls
// may move memory).
#pragma once
#include <cstdint>
#include <sdk/host_table.h>
#include <toolbox/MacTypes.h>
#include <toolbox/Quickdraw.h>

#include "text/strings.h"
#include "window/local_data.h"

// Display full scale: at zoom z a trace panel spans +/-W/z data units and a lead I value
// of W/z reaches the spoke ends (twice 32000/32768).
constexpr double kDisplayFullScale = 1.953125;

// Pen weight codes of HostSetPenWeight.
constexpr uint32_t kStandardPen = 0x4000;
constexpr uint32_t kHeavyPen = 0x8000;

// Host colour indices.
constexpr int32_t kZeroLineColor = 100;
constexpr int32_t kLoopColor = 133;
constexpr int32_t kPanelFrameColor = 202;

// The font every text of the display uses, at 9 points times the scale.
constexpr int16_t kDisplayFont = 1;
constexpr int16_t kDisplayTextSize = 9;

// ---- layout ----
// Lays the frame out at the scale: header, trace panels (when showTraces), dial
// area, spoke ends, label boxes and every data-to-pixel mapping. Draws nothing, but
// selects the display font for measuring the labels.
void LayoutDisplay(const Rect& frame, int16_t scale, LocalDataType** local);

// ---- the dial and the mean vector ----
void DrawDial(int16_t scale, Boolean onScreen, LocalDataType** local);
void DrawMeanVector(int16_t scale, LocalDataType** local);
// Two barbs of length `size` from the tip back against direction theta (screen
// degrees, clockwise from +x), at theta +/- alpha. Leaves the pen at the tip.
void DrawArrowHead(int16_t tipH, int16_t tipV, int16_t size, double theta, double alpha);

// ---- trace panels ----
// Panel of lead k (1..6). On return the clip is the frame, colour and pen as on entry.
void DrawTracePanel(const Rect& frame, int16_t scale, int16_t lead, Boolean drawData, LocalDataType** local);
void EraseToThemeBackground(const Rect& rect);

// ---- the vector loop ----
void DrawLoop(int16_t scale, LocalDataType** local);

// ---- readouts ----
void DrawReadouts(const Rect& box, int16_t scale, LocalDataType** local);
Str255Value FormatAngle(double value);
void DrawPanelValue(int16_t lead, int32_t index, const Rect& box, int16_t scale, LocalDataType** local);

// Clipped text drawing with the port's text settings and clip saved around it.
// The area may live inside a relocatable record: none of these calls moves memory.
void ConfigureTextArea(TextArea* area, const Rect& destination, int16_t font, int16_t size);
Rect BeginTextArea(TextArea* area);
void EndTextArea(TextArea* area);
void ReleaseTextArea(TextArea* area);
// Where BeginTextArea gets its region from (NewRgn by default). Tests put a failing
// allocator here to see the area work without a free region; NULL restores NewRgn.
void SetTextAreaRegionAllocator(RgnHandle (*allocator)());

// ---- the current sample ----
void SetCurrentSample(const Rect& frame, int16_t newIndex, int16_t scale, Boolean eraseOld, Boolean onScreen,
                      LocalDataType** local);
void DrawCurrentMarks(const Rect& frame, int16_t index, int16_t scale, Boolean withValues, Boolean onScreen,
                      LocalDataType** local);

// ---- update and rendering ----
struct DrawingState {
  int32_t status;             // 0 when the theme drawing state was saved and normalised
  ThemeDrawingState saved;    // NULL if none
  RGBColor savedBackColor;
};
void SaveDrawingState(DrawingState* state);
void RestoreDrawingState(DrawingState* state);

void RenderDisplay(const Rect& frame, Boolean onScreen, int16_t scale, LocalDataType** local);
void UpdateWindowContent(WindowRef window, LocalDataType** local);

// The snapshot item's routines, with the host's callback shapes. `local` is the
// handle-like reference the snapshot notification registered.
uint32_t MakeSnapshotPicture(void* destination, int32_t scale, Handle local);
int32_t DrawSnapshot(const Rect* clip, int32_t reserved, int32_t scale, Handle local);
