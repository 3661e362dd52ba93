// The hexaxial dial (six spokes with their lead names, the input leads' labels framed
// on screen), the mean axis vector and the arrowhead shared with the loop.
#include <cmath>

#include "analysis/axis.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

void DrawDial(int16_t scale, Boolean onScreen, LocalDataType** local) {
  if (!local) return;
  (void)scale;  // the caller has set the font and the pen for the scale
  for (int i = 1; i <= kLeadCount; ++i) {
    const Point c = (*local)->dialCenter;
    const Point end = (*local)->labelAnchor[i - 1];
    MoveTo(c.h, c.v);
    LineTo(end.h, end.v);
    const Str255Value text = display::LeadName(local, i);
    const Rect box = (*local)->leadLabelRect[i - 1];
    HostDrawTextBox(text, &box, 1);
  }
  if (!onScreen) return;
  const int16_t leads[2] = {(*local)->primaryLead, (*local)->secondaryLead};
  for (int16_t lead : leads) {
    if (!display::ValidLead(lead)) continue;
    const Rect box = (*local)->leadLabelRect[lead - 1];
    FrameRect(&box);
  }
}

void DrawMeanVector(int16_t scale, LocalDataType** local) {
  if (!local) return;
  if ((*local)->dataStatus != kDataValid || !(*local)->showMeanVector) return;
  // A mean that is not a number (a sample the recording marks as missing) or infinite
  // has no vector to show: the header reads "?", and the clamp would draw a line to the
  // dial's corner.
  if (!std::isfinite((*local)->leadMean[kLeadI - 1]) || !std::isfinite((*local)->leadMean[kLeadII - 1])) return;
  const int16_t s = scale;
  ForeColor(redColor);
  HostSetPenWeight(kStandardPen, s);
  PenState pen;
  GetPenState(&pen);
  PenSize(display::W16(2 * pen.pnSize.h), display::W16(2 * pen.pnSize.v));

  const float meanI = (*local)->leadMean[kLeadI - 1];
  const float meanII = (*local)->leadMean[kLeadII - 1];
  const float bracket = 2.0f * meanII - meanI;  // single precision, as the loop's points
  const int16_t x = display::ClampRound(meanI * (*local)->loopScaleX);
  const int16_t y = display::ClampRound(bracket * (*local)->loopScaleY);
  const Point c = (*local)->dialCenter;
  // A tip past the 16-bit coordinates (a mean of thousands, in microvolts, or a picture at a
  // large scale, whose dial centre lies far from the origin) would wrap the pen's move to the
  // opposite side: the vector is shortened along its own direction to end within +-32000.
  const Point tip = display::TipWithin(c, x, y);
  MoveTo(c.h, c.v);
  Line(display::W16(tip.h - c.h), display::W16(tip.v - c.v));

  HostSetPenWeight(kStandardPen, s);  // back to the single standard pen for the head
  const float fx = x, fy = y, limit = float(5 * s);
  if (fx * fx + fy * fy > limit * limit) DrawArrowHead(tip.h, tip.v, display::W16(5 * s), (*local)->meanAxis, 35.0);
}

void DrawArrowHead(int16_t tipH, int16_t tipV, int16_t size, double theta, double alpha) {
  const double r = -double(size);
  MoveTo(tipH, tipV);
  const double a1 = (90.0 - theta - alpha) * M_PI / 180.0;
  Line(display::RoundOffset(std::sin(a1) * r), display::RoundOffset(std::cos(a1) * r));
  MoveTo(tipH, tipV);
  const double a2 = M_PI * (theta - alpha) / 180.0;
  Line(display::RoundOffset(r * std::cos(a2)), display::RoundOffset(std::sin(a2) * r));
  MoveTo(tipH, tipV);
}
