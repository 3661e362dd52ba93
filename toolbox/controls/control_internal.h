// The control record, shared by creation, drawing and tracking.
#pragma once
#include <toolbox/Controls.h>
#include <toolbox/Menus.h>
#include <toolbox/Windows.h>

#include <string>

struct OpaqueControlRef {
  static constexpr uint32_t kMagic = 0x434E544C;  // 'CNTL'
  enum Kind : uint8_t { kRoot, kPushButton, kCheckBox, kRadioButton, kScrollBar, kPopup };

  uint32_t magic = kMagic;
  WindowRef owner = nullptr;
  Kind kind = kPushButton;
  int16_t procID = 0;
  Rect bounds{0, 0, 0, 0};
  int16_t value = 0, minimum = 0, maximum = 0;
  int32_t viewSize = 0;
  bool visible = true;
  ControlPartCode hilite = 0;
  std::string title;  // Mac OS Roman
  int32_t refCon = 0;
  ControlActionUPP action = nullptr;
  bool windowFont = false;

  // Pop-up buttons.
  MenuRef menu = nullptr;
  MenuID menuID = 0;
  bool ownsMenu = false;  // loaded by the control: removed and disposed of with it
  int16_t titleWidth = 0;
  uint16_t titleStyle = 0;

  // While the thumb is dragged: its leading edge in pixels along the bar, else -1.
  int32_t dragThumb = -1;

  // What the last drawing of a scroll bar left in its window's port: the thumb's rect
  // (empty without a thumb) and the pixel buffer it went into. A new value then redraws
  // only where the thumb was and where it goes, as the classic Control Manager redraws
  // only the indicator. thumbShown is false until a drawing whose pixels are known.
  bool thumbShown = false;
  Rect shownThumb{0, 0, 0, 0};
  const void* shownPixels = nullptr;
  int32_t shownWidth = 0, shownHeight = 0;
};

namespace tbctl {

bool Valid(ControlRef c);
bool Active(ControlRef c);
bool Horizontal(ControlRef c);

// Scroll bar geometry along its axis (pixels in local coordinates).
struct BarGeometry {
  int32_t start, end;            // the whole bar
  int32_t trackStart, trackEnd;  // between the arrows
  int32_t thumbLength;           // 0: no thumb
  int32_t thumbStart;            // leading edge
};
BarGeometry Geometry(ControlRef c);
// The value for a thumb whose leading edge is at pos.
int16_t ValueForThumb(ControlRef c, const BarGeometry& g, int32_t pos);
Rect PartRect(ControlRef c, ControlPartCode part);
// The pop-up's box (the part right of the title).
Rect PopupBox(ControlRef c);

void Draw(ControlRef c);
// After a change of a scroll bar's value: nothing when its thumb keeps its place on
// screen, else the bar drawn again only over the old and the new thumb (the same pixels
// as Draw gives there, and Draw's pixels are already everywhere else). Draw itself when
// the screen's content is not known, or when a picture is recorded or the port observed
// (they see the whole control drawn, as before).
void DrawValueChange(ControlRef c);
// A rectangle with rounded corners as a region.
void RoundRectRgn(RgnHandle rgn, const Rect& r, int radius);
// A point in global coordinates, in the owner's local ones.
Point GlobalToLocal(ControlRef c, Point global);
// Disposes of every control of a window that is going itself: nothing is erased.
void DisposeAllWithoutErasing(WindowRef w);

}  // namespace tbctl
