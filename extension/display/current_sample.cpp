// The current sample: its marker on the loop (and the instantaneous vector), the
// cursor in every trace panel with the value below it, and the header readouts.
// The marks are drawn in XOR mode, so drawing them again at the old position removes
// them without a full render.
#include <algorithm>
#include <toolbox/Controls.h>

#include "analysis/leads.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

using display::W16;

void SetCurrentSample(const Rect& frame, int16_t newIndex, int16_t scale, Boolean eraseOld, Boolean onScreen,
                      LocalDataType** local) {
  if (!local) return;
  if (eraseOld) DrawCurrentMarks(frame, W16((*local)->currentIndex), scale, false, onScreen, local);

  int32_t index = newIndex;
  if (index < 0) index = 0;
  if (index >= (*local)->sampleCount) index = (*local)->sampleCount - 1;  // -1 with no samples
  (*local)->currentIndex = index;
  UpdateCurrentAxis(local, index);

  if (onScreen) {
    if (ControlRef bar = (*local)->scrollBar) SetControlValue(bar, W16(index));
    const Rect box = BeginTextArea(&(*local)->readoutArea);
    DrawReadouts(box, scale, local);
    EndTextArea(&(*local)->readoutArea);
  } else {
    const Rect box = (*local)->headerRect;
    DrawReadouts(box, scale, local);
  }
  if ((*local)->dataStatus == kDataValid)
    DrawCurrentMarks(frame, W16((*local)->currentIndex), scale, true, onScreen, local);
}

void DrawCurrentMarks(const Rect& frame, int16_t index, int16_t scale, Boolean withValues, Boolean onScreen,
                      LocalDataType** local) {
  (void)onScreen;  // marks look the same on screen and in pictures
  if (!local) return;
  const float* leadI = display::LeadData(local, kLeadI);
  const float* leadII = display::LeadData(local, kLeadII);
  if (!leadI || !leadII) return;
  const int16_t s = scale;
  const Rect dial = (*local)->dialRect;
  ClipRect(&dial);
  TextFont(kDisplayFont);
  TextSize(W16(kDisplayTextSize * s));

  const int32_t current = (*local)->currentIndex;
  if (current >= 0 && current < (*local)->sampleCount) {
    const Point c = (*local)->dialCenter;
    const Point m = display::LoopPoint(c, leadI[current], leadII[current], (*local)->loopScaleX, (*local)->loopScaleY);
    (*local)->loopMarker = m;
    // h = 0 stands for "no marker": neither the dot nor the vector line is drawn; nor
    // for a missing sample, which has no point on the loop (its axis reads "?").
    if (m.h != 0 && !display::MissingLoopSample(leadI, leadII, current)) {
      const int16_t r = std::max(W16(s / 2), int16_t(1));
      PenMode(srcXor);
      if ((*local)->showVectorLine) {
        MoveTo(c.h, c.v);
        LineTo(m.h, m.v);
      }
      const Rect dot{W16(m.v - 2 * r), W16(m.h - 2 * r), W16(m.v + 3 * r), W16(m.h + 3 * r)};
      PaintOval(&dot);
      PenNormal();
    }
  }

  const bool values = (*local)->showTraceValues;
  const int16_t bottomInset = W16(values ? 11 * s + 1 : s + 1);
  if ((*local)->showTraces) {
    for (int16_t k = 1; k <= kLeadCount; ++k) {
      const TracePanel p = (*local)->tracePanel[k - 1];
      ClipRect(&p.rect);
      const int16_t x = display::ClampRound(index * p.xStep + p.xOrigin);
      PenMode(srcXor);
      MoveTo(x, W16(p.rect.top + s));
      LineTo(x, W16(p.rect.bottom - bottomInset));
      PenNormal();
      if (withValues && values) {
        const Rect box{W16(p.rect.bottom - 11 * s), W16(p.rect.left + s), W16(p.rect.bottom - s),
                       W16(p.rect.right - 2 * s)};
        // The text is clipped to the box it erases: a value wider than a narrow panel's box
        // would otherwise leave ink on the frame that the next move never erases.
        Rect textClip;
        SectRect(&box, &p.rect, &textClip);
        ClipRect(&textClip);
        DrawPanelValue(k, index, box, s, local);  // a host call: the panel is re-read next turn
      }
    }
  }
  ClipRect(&frame);
}
