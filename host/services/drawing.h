// What the drawing services keep: the texts drawn through HostDrawTextBox and
// HostDrawTextBoxOver (kymo render --readouts and the tests read them), the
// icons drawn, and the host's colour table.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include <toolbox/MacTypes.h>

#include "core/host.h"

namespace kymo {

struct DrawnText {
  std::string text;  // UTF-8
  Rect box;          // local coordinates of the port drawn in
  int32_t justification;  // 0 left, 1 centre, -1 right
  bool over;              // HostDrawTextBoxOver: drawn without erasing the box
  GrafPtr port;
  uint64_t serial;  // increases with every text drawn
};

struct DrawnIcon {
  int32_t iconId;
  Rect bounds;
  int32_t transform;
  bool colour;
  bool selected;
  GrafPtr port;
  uint64_t serial;  // shares the sequence of DrawnText::serial
};

class DrawingRecord : public HostComponent {
 public:
  // The most recent entries are kept (playback draws texts on every step).
  static constexpr size_t kKept = 4096;

  void Add(DrawnText t);
  void Add(DrawnIcon i);
  const std::deque<DrawnText>& Texts() const { return texts_; }
  const std::deque<DrawnIcon>& Icons() const { return icons_; }
  void Clear();

 private:
  std::deque<DrawnText> texts_;
  std::deque<DrawnIcon> icons_;
  uint64_t serial_ = 0;
};

// Host colours by index, for HostSetColorIndex and HostSetFrameColorIndex:
// 100 zero lines and scale pulses (light blue-grey), 133 the vector loop
// (blue), 202 panel frames (light grey). false for an index the host does not
// know.
bool HostColor(int32_t index, RGBColor* color);
// The colour HostSetDimColor sets: dimming is done by drawing it in addMax
// mode, which lightens whatever is darker than it.
RGBColor HostDimColor();

// Pen sizes of HostSetPenWeight: the standard pen is 1 x scale pixels, the
// heavy one 3 x scale.
constexpr uint32_t kPenWeightStandard = 0x4000;
constexpr uint32_t kPenWeightHeavy = 0x8000;

// Draws text into the current port inside box, wrapped at spaces (or inside a
// word that does not fit), each line justified; clipped to the box and the
// port's clip. Erases the box first unless over is set. The port's pen, font
// and colours are left as they were.
void DrawTextInBox(ConstStr255Param text, const Rect& box, int32_t justification, bool over);

}  // namespace kymo
