// Lead trace panels: a framed box with a zero line, an optional amplitude scale pulse,
// every sample of the lead as a red trace, and the lead's name.
#include <algorithm>
#include <cmath>
#include <toolbox/Appearance.h>

#include "data/block_access.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

using display::W16;

namespace {
constexpr int32_t kTraceBatch = 512;
}  // namespace

void EraseToThemeBackground(const Rect& rect) {
  ThemeDrawingState state = nullptr;
  const OSStatus got = GetThemeDrawingState(&state);
  OSStatus normalised = -1;
  if (got == noErr) {
    normalised = NormalizeThemeDrawingState();
    if (normalised == noErr) EraseRect(&rect);
  }
  if (state) SetThemeDrawingState(state, true);
  if (got != noErr || normalised != noErr) {
    RGBColor saved;
    GetBackColor(&saved);
    BackColor(whiteColor);
    EraseRect(&rect);
    RGBBackColor(&saved);
  }
}

void DrawTracePanel(const Rect& frame, int16_t scale, int16_t lead, Boolean drawData, LocalDataType** local) {
  if (!local || !display::ValidLead(lead)) return;
  const int16_t s = scale;
  const TracePanel p = (*local)->tracePanel[lead - 1];
  const Rect box = p.rect;

  EraseToThemeBackground(box);
  RGBColor savedFore;
  GetForeColor(&savedFore);
  HostSetFrameColorIndex(kPanelFrameColor);
  FrameRect(&box);
  ClipRect(&box);
  HostSetPenWeight(kStandardPen, s);
  HostSetColorIndex(kZeroLineColor);

  // Zero line: where the physical value 0 lies in the lead data scale.
  const bool valid = (*local)->dataStatus == kDataValid;
  const UnitsRecord units = (*local)->leadUnits;
  const double zero = valid ? double(float(PhysicalToData(0.0, units))) : 0.0;
  const int16_t y0 = display::ClampRound(zero * p.yScale + p.baselineY);
  if (box.top <= y0 && y0 < box.bottom) {
    MoveTo(W16(box.left + 1), y0);
    LineTo(W16(box.right - 2), y0);
  }
  PenNormal();

  // Scale pulse: one display unit high, 3s wide between two s-wide stubs, centred on
  // the zero line; the trace starts to its right (xOrigin).
  if (valid && (*local)->showTraceScale) {
    const double unit = double(float(PhysicalToData(1.0, units)));
    const int16_t h = std::max(display::ClampRound(unit * p.yScale), int16_t(-10000));
    const int16_t y = W16(y0 - h / 2);
    MoveTo(W16(box.left + 1), y);
    Line(s, 0);
    Line(0, h);
    Line(W16(3 * s), 0);
    Line(0, W16(-h));
    Line(s, 0);
  }

  if (drawData) {
    ForeColor(redColor);
    HostSetPenWeight(kStandardPen, s);
    // No host call from here to the end of the trace: the array stays where it is.
    if (const float* v = display::LeadData(local, lead)) {
      const int32_t n = (*local)->sampleCount;
      MoveTo(display::ClampRound(p.xOrigin), display::ClampRound(v[0] * p.yScale + p.baselineY));
      // A first sample with a gap after it shows as a dot, as a lone sample does later on.
      if (n > 1 && v[0] == v[0] && v[1] != v[1]) Line(0, 0);
      Point batch[kTraceBatch];
      if (std::fabs(p.xStep) < 0.5 && TBLinesPaintAsUnion()) {
        // Many samples a column, and only the pixels count: a few points a column.
        display::TraceColumns columns(v, n, p.xStep, p.xOrigin, p.yScale, p.baselineY);
        while (const int32_t count = columns.Next(batch, kTraceBatch)) {
          const int32_t k = columns.MovesFirst() ? 1 : 0;
          if (k) MoveTo(batch[0].h, batch[0].v);
          if (count > k) TBLineToPoints(batch + k, count - k);
        }
      } else {
        // LineTo for every sample, a batch of points a call; a missing sample (NaN) is a
        // gap, and the pen goes down again at the next number (a lone one shows as a dot).
        bool penDown = v[0] == v[0];
        for (int32_t i = 1; i < n; i += kTraceBatch) {
          const int32_t count = std::min(kTraceBatch, n - i);
          if (!display::TracePoints(v, i, count, p.xStep, p.xOrigin, p.yScale, p.baselineY, batch) && penDown)
            TBLineToPoints(batch, count);
          else
            display::LineToPointsWithGaps(batch, count, &penDown, [&](int32_t k) { return v[i + k] != v[i + k]; });
        }
      }
    }
  }
  RGBForeColor(&savedFore);
  PenNormal();

  TextFont(kDisplayFont);
  TextSize(W16(kDisplayTextSize * s));
  const Str255Value name = display::LeadName(local, lead);
  MoveTo(W16(box.left + 6 * s), W16(box.top + 10 * s));
  DrawString(name);
  ClipRect(&frame);
}
