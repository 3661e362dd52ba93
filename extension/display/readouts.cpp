// Numeric readouts: the header texts (time and axis of the current sample, duration
// and mean axis of the selection, or the data status message), angle texts and the
// panel value texts; and TextArea, the clipped text bracket of the on-screen header.
#include <cfloat>
#include <cmath>

#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

namespace {

constexpr unsigned char kDegreeSign = 0xA1;  // Mac OS Roman

RgnHandle (*gRegionAllocator)() = nullptr;

// "label + time + label + angle", cut at 255 characters.
Str255Value ReadoutText(LocalDataType** local, int16_t firstLabel, double samples, double angle) {
  const Str255Value label1 = ListString((*local)->labelStrings, firstLabel);
  Str255Value time;
  time.text[0] = 0;
  const BlockInfoRecord block = (*local)->blockInfo;
  HostFormatSamplePosition(samples, &block, true, true, time.text);
  const Str255Value label2 = ListString((*local)->labelStrings, int16_t(firstLabel + 1));
  const Str255Value angleText = FormatAngle(angle);
  Str255Value text;
  ConcatStrings(sizeof text.text, text.text, label1, time, label2, angleText);
  return text;
}

}  // namespace

void DrawReadouts(const Rect& box, int16_t scale, LocalDataType** local) {
  if (!local) return;
  TextFont(kDisplayFont);
  TextSize(display::W16(kDisplayTextSize * scale));
  const int16_t status = (*local)->dataStatus;
  Str255Value left;
  if (status != kDataValid)
    left = ListString((*local)->messageStrings, status);
  else
    left = ReadoutText(local, 1, double((*local)->currentIndex), (*local)->currentAxis);
  HostDrawTextBox(left, &box, 0);

  if ((*local)->dataStatus == kDataValid && (*local)->showMeanVector) {
    const Str255Value right = ReadoutText(local, 3, double((*local)->sampleCount), (*local)->meanAxis);
    HostDrawTextBoxOver(right, &box, -1);
  }
}

Str255Value FormatAngle(double value) {
  const double magnitude = std::fabs(value);
  if (value == 0.0 || (std::isfinite(value) && magnitude >= DBL_MIN && magnitude <= DBL_MAX)) {
    Str255Value text = FormatNumberText(value, 1, true);
    if (text.text[0] < 255) text.text[++text.text[0]] = kDegreeSign;
    return text;
  }
  return PascalString("?");
}

void DrawPanelValue(int16_t lead, int32_t index, const Rect& box, int16_t scale, LocalDataType** local) {
  if (!local) return;
  EraseRect(&box);
  const float* samples = display::LeadData(local, lead);
  if (!samples || index < 0 || index >= (*local)->sampleCount) return;
  const double value = samples[index];
  const UnitsRecord units = (*local)->leadUnits;
  Str255Value text;
  text.text[0] = 0;
  HostFormatDataValue(value, &units, true, true, true, text.text);
  // In a narrow panel the value keeps its digits and loses its unit: cut at the box,
  // "mV" would read as "n".
  if (StringWidth(text.text) > box.right - box.left - 2 * scale) {
    text.text[0] = 0;
    HostFormatDataValue(value, &units, false, true, true, text.text);
  }
  MoveTo(display::W16(box.left + 2 * scale), display::W16(box.bottom - 2 * scale));
  DrawString(text);
}

void SetTextAreaRegionAllocator(RgnHandle (*allocator)()) { gRegionAllocator = allocator; }

void ConfigureTextArea(TextArea* area, const Rect& destination, int16_t font, int16_t size) {
  if (!area) return;
  area->destination = destination;
  area->font = font;
  area->size = size;
}

Rect BeginTextArea(TextArea* area) {
  GrafPtr port = nullptr;
  GetPort(&port);
  area->savedPort = port;
  area->savedFont = GetPortTextFont(port);
  area->savedSize = GetPortTextSize(port);
  TextFont(area->font);
  TextSize(area->size);
  if (area->savedClip) DisposeRgn(area->savedClip);  // a Begin without its End
  area->savedClip = gRegionAllocator ? gRegionAllocator() : NewRgn();
  if (area->savedClip) GetClip(area->savedClip);
  ClipRect(&area->destination);
  return area->destination;
}

void EndTextArea(TextArea* area) {
  TextFont(area->savedFont);
  TextSize(area->savedSize);
  if (area->savedClip) {
    SetClip(area->savedClip);
    DisposeRgn(area->savedClip);
  } else {
    Rect bounds{0, 0, 0, 0};
    GetPortBounds(area->savedPort, &bounds);
    ClipRect(&bounds);
  }
  area->savedClip = nullptr;
}

void ReleaseTextArea(TextArea* area) {
  if (!area) return;
  if (area->savedClip) DisposeRgn(area->savedClip);
  area->savedClip = nullptr;
}
