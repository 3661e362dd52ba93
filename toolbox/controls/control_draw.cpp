// Scroll bar geometry and the plain classic look of the standard controls.
#include "controls/control_internal.h"

#include "quickdraw/qd_internal.h"
#include "windows/window_internal.h"

#include <toolbox/Appearance.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tbctl {

BarGeometry Geometry(ControlRef c) {
  const Rect& b = c->bounds;
  bool h = Horizontal(c);
  BarGeometry g;
  g.start = h ? b.left : b.top;
  g.end = h ? b.right : b.bottom;
  int32_t thick = h ? b.bottom - b.top : b.right - b.left;
  int32_t arrow = std::max<int32_t>(0, std::min<int32_t>(thick, (g.end - g.start) / 2));
  // The track runs over the arrows' inner edges, where the thumb rests at either end.
  g.trackStart = g.start + arrow - (arrow > 0 ? 1 : 0);
  g.trackEnd = g.end - arrow + (arrow > 0 ? 1 : 0);
  int32_t trackLength = g.trackEnd - g.trackStart;
  int32_t range = int32_t(c->maximum) - c->minimum;
  g.thumbLength = 0;
  g.thumbStart = g.trackStart;
  if (range > 0 && Active(c)) {
    int32_t len = thick;
    if (c->viewSize > 0)
      len = std::max<int32_t>(thick, static_cast<int32_t>(int64_t(trackLength) * c->viewSize / (int64_t(range) + c->viewSize)));
    if (len <= trackLength && thick > 0) {
      g.thumbLength = len;
      int32_t span = trackLength - len;
      g.thumbStart = g.trackStart + static_cast<int32_t>((int64_t(c->value - c->minimum) * span + range / 2) / range);
      if (c->dragThumb >= 0) g.thumbStart = std::clamp(c->dragThumb, g.trackStart, g.trackEnd - len);
    }
  }
  return g;
}

int16_t ValueForThumb(ControlRef c, const BarGeometry& g, int32_t pos) {
  int32_t span = (g.trackEnd - g.trackStart) - g.thumbLength;
  int32_t range = int32_t(c->maximum) - c->minimum;
  if (span <= 0 || range <= 0) return c->minimum;
  int32_t offset = std::clamp(pos - g.trackStart, 0, span);
  return static_cast<int16_t>(c->minimum + (int64_t(offset) * range + span / 2) / span);
}

Rect PartRect(ControlRef c, ControlPartCode part) {
  Rect none{0, 0, 0, 0};
  if (c->kind != OpaqueControlRef::kScrollBar) return none;
  const Rect& b = c->bounds;
  bool h = Horizontal(c);
  BarGeometry g = Geometry(c);
  int32_t arrowEnd = g.trackStart + 1, arrowStart = g.trackEnd - 1;  // the arrows' inner edges
  auto span = [&](int32_t from, int32_t to) {
    if (to <= from) return none;
    return h ? Rect{b.top, static_cast<int16_t>(from), b.bottom, static_cast<int16_t>(to)}
             : Rect{static_cast<int16_t>(from), b.left, static_cast<int16_t>(to), b.right};
  };
  switch (part) {
    case kControlUpButtonPart: return span(g.start, arrowEnd);
    case kControlDownButtonPart: return span(arrowStart, g.end);
    case kControlIndicatorPart:
      return g.thumbLength ? span(g.thumbStart, g.thumbStart + g.thumbLength) : none;
    case kControlPageUpPart: return g.thumbLength ? span(arrowEnd, g.thumbStart) : none;
    case kControlPageDownPart: return g.thumbLength ? span(g.thumbStart + g.thumbLength, arrowStart) : none;
    default: return none;
  }
}

Rect PopupBox(ControlRef c) {
  Rect b = c->bounds;
  b.left = static_cast<int16_t>(std::min<int32_t>(b.right, b.left + c->titleWidth));
  b.right = static_cast<int16_t>(b.right - 1);
  b.bottom = static_cast<int16_t>(b.bottom - 1);
  return b;
}

}  // namespace tbctl

namespace {

using tbctl::BarGeometry;

void Fore(const RGBColor& c) { RGBForeColor(&c); }

Rect R(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, const RGBColor& c) {
  if (right <= left || bottom <= top) return;
  Rect r = R(left, top, right, bottom);
  Fore(c);
  PaintRect(&r);
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The part of the control a drawing renews: all of it, or only the pixels inside a few
// rectangles (the clip is limited to them). A shape that lies outside them changes no
// pixel there, so it is left out.
struct Damage {
  const Rect* rects = nullptr;  // NULL: the whole control
  int count = 0;
  bool Touches(const Rect& r) const {
    if (!rects) return true;
    for (int i = 0; i < count; ++i)
      if (Overlap(r, rects[i])) return true;
    return false;
  }
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, const RGBColor& c) const {
    if (right > left && bottom > top && Touches(R(left, top, right, bottom))) ::Fill(left, top, right, bottom, c);
  }
};

}  // namespace

namespace tbctl {

void RoundRectRgn(RgnHandle rgn, const Rect& r, int radius) {
  SetEmptyRgn(rgn);
  int32_t h = r.bottom - r.top, w = r.right - r.left;
  radius = std::min<int>({radius, h / 2, w / 2});
  RgnHandle strip = NewRgn();
  for (int i = 0; i < radius; ++i) {
    double d = radius - i - 0.5;
    int inset = radius - static_cast<int>(std::lround(std::sqrt(radius * radius - d * d)));
    Rect top = R(r.left + inset, r.top + i, r.right - inset, r.top + i + 1);
    Rect bottom = R(r.left + inset, r.bottom - i - 1, r.right - inset, r.bottom - i);
    RectRgn(strip, &top);
    UnionRgn(rgn, strip, rgn);
    RectRgn(strip, &bottom);
    UnionRgn(rgn, strip, rgn);
  }
  Rect middle = R(r.left, r.top + radius, r.right, r.bottom - radius);
  RectRgn(strip, &middle);
  UnionRgn(rgn, strip, rgn);
  DisposeRgn(strip);
}

}  // namespace tbctl

namespace {

// Fits a title into `room` pixels: a smaller size of the font first (down to 10 points,
// as the small system font of later systems), then an ellipsis. The text is measured
// once a size. Returns the result's StringWidth.
int16_t FitTitle(const std::string& s, int32_t room, Str255 out) {
  int16_t size = GetPortTextSize(GetQDGlobalsThePort());
  if (size == 0) size = 12;
  int32_t widths[255];
  int16_t width = tbwin::MeasureTitle(s, out, widths);
  while (width > room && size > 10) {
    TextSize(--size);
    width = tbwin::MeasureTitle(s, out, widths);
  }
  return tbwin::CutWithEllipsis(out, widths, width, room);
}

// The baseline that centres one line of text vertically in [top, bottom).
int16_t Baseline(int32_t top, int32_t bottom) {
  FontInfo fi;
  GetFontInfo(&fi);
  return static_cast<int16_t>(top + (bottom - top + fi.ascent - fi.descent) / 2);
}

void PushButton(ControlRef c, bool active) {
  Rect b = c->bounds;
  RgnHandle shape = NewRgn();
  tbctl::RoundRectRgn(shape, b, 5);
  bool pressed = active && c->hilite == kControlButtonPart;
  Fore(pressed ? tbwin::kBlack : tbwin::kWhite);
  PaintRgn(shape);
  Fore(active ? tbwin::kBlack : tbwin::kDimText);
  FrameRgn(shape);
  DisposeRgn(shape);
  Str255 title;
  int16_t tw = FitTitle(c->title, b.right - b.left - 4, title);
  Fore(pressed ? tbwin::kWhite : active ? tbwin::kBlack : tbwin::kDimText);
  MoveTo(static_cast<int16_t>(b.left + (b.right - b.left - tw) / 2), Baseline(b.top, b.bottom));
  DrawString(title);
}

void CheckOrRadio(ControlRef c, bool active) {
  const Rect& b = c->bounds;
  int32_t mid = (b.top + b.bottom) / 2;
  Rect box = R(b.left + 1, mid - 6, b.left + 13, mid + 6);
  bool pressed = active && c->hilite == kControlCheckBoxPart;
  const RGBColor& ink = active ? tbwin::kBlack : tbwin::kDimText;
  bool radio = c->kind == OpaqueControlRef::kRadioButton;
  Fore(tbwin::kWhite);
  if (radio) PaintOval(&box); else PaintRect(&box);
  Fore(ink);
  if (radio) FrameOval(&box); else FrameRect(&box);
  if (pressed) {
    Rect inner = box;
    InsetRect(&inner, 1, 1);
    if (radio) FrameOval(&inner); else FrameRect(&inner);
  }
  if (radio) {
    if (c->value) {
      Rect dot = box;
      InsetRect(&dot, 3, 3);
      PaintOval(&dot);
    }
  } else if (c->value == kControlCheckBoxMixedValue) {
    Fill(box.left + 3, box.top + 5, box.right - 3, box.top + 7, ink);
  } else if (c->value) {
    MoveTo(static_cast<int16_t>(box.left + 2), static_cast<int16_t>(box.top + 2));
    LineTo(static_cast<int16_t>(box.right - 3), static_cast<int16_t>(box.bottom - 3));
    MoveTo(static_cast<int16_t>(box.right - 3), static_cast<int16_t>(box.top + 2));
    LineTo(static_cast<int16_t>(box.left + 2), static_cast<int16_t>(box.bottom - 3));
  }
  Str255 title;
  FitTitle(c->title, b.right - (b.left + 18), title);
  Fore(ink);
  MoveTo(static_cast<int16_t>(b.left + 18), Baseline(b.top, b.bottom));
  DrawString(title);
}

// The classic scroll arrow, pointing up; other directions are drawn by mapping it.
constexpr const char* kArrow[9] = {
    "....#....", "...#.#...", "..#...#..", ".#.....#.", "###...###",
    "..#...#..", "..#...#..", "..#...#..", "..#####..",
};

void Arrow(const Rect& box, bool horizontal, bool towardsStart, bool filled, const RGBColor& ink, const Damage& d) {
  int32_t ox = box.left + (box.right - box.left - 9) / 2;
  int32_t oy = box.top + (box.bottom - box.top - 9) / 2;
  for (int gy = 0; gy < 9; ++gy) {
    const char* row = kArrow[gy];
    int first = -1, last = -1;
    for (int gx = 0; gx < 9; ++gx)
      if (row[gx] == '#') {
        if (first < 0) first = gx;
        last = gx;
      }
    for (int gx = first; gx <= last && first >= 0; ++gx) {
      if (!filled && row[gx] != '#') continue;
      int x, y;
      if (!horizontal) {
        x = gx;
        y = towardsStart ? gy : 8 - gy;
      } else {
        x = towardsStart ? gy : 8 - gy;
        y = gx;
      }
      d.Fill(ox + x, oy + y, ox + x + 1, oy + y + 1, ink);
    }
  }
}

void ScrollBar(ControlRef c, bool active, const Damage& d) {
  const Rect& b = c->bounds;
  bool h = tbctl::Horizontal(c);
  Fore(tbwin::kWhite);
  PaintRect(&b);
  Fore(tbwin::kBlack);
  FrameRect(&b);
  if (!active) return;  // an inactive scroll bar is an empty frame
  BarGeometry g = tbctl::Geometry(c);
  bool scrollable = c->maximum > c->minimum;
  Rect up = tbctl::PartRect(c, kControlUpButtonPart), down = tbctl::PartRect(c, kControlDownButtonPart);
  // Track between the arrows.
  if (scrollable) {
    if (h)
      d.Fill(g.trackStart + 1, b.top + 1, g.trackEnd - 1, b.bottom - 1, tbwin::kMidGrey);
    else
      d.Fill(b.left + 1, g.trackStart + 1, b.right - 1, g.trackEnd - 1, tbwin::kMidGrey);
  }
  const RGBColor& ink = scrollable ? tbwin::kBlack : tbwin::kDimText;
  for (int i = 0; i < 2; ++i) {
    Rect box = i == 0 ? up : down;
    if (EmptyRect(&box) || !d.Touches(box)) continue;
    Fore(tbwin::kBlack);
    FrameRect(&box);
    bool pressed = c->hilite == (i == 0 ? kControlUpButtonPart : kControlDownButtonPart);
    Arrow(box, h, i == 0, pressed, ink, d);
  }
  if (g.thumbLength) {
    Rect thumb = tbctl::PartRect(c, kControlIndicatorPart);
    if (d.Touches(thumb)) {
      Fore(tbwin::kWhite);
      PaintRect(&thumb);
      Fore(tbwin::kBlack);
      FrameRect(&thumb);
    }
  }
}

void Popup(ControlRef c, bool active) {
  const Rect& b = c->bounds;
  const RGBColor& ink = active ? tbwin::kBlack : tbwin::kDimText;
  if (c->titleWidth > 0 && !c->title.empty()) {
    TextFace(static_cast<StyleParameter>((c->titleStyle >> 8) & 0x7F));
    Str255 title;
    int16_t tw = tbwin::FitWithEllipsis(c->title, c->titleWidth - 4, title);
    uint8_t just = c->titleStyle & 0xFF;
    int32_t x = just == (popupTitleRightJust & 0xFF) ? b.left + c->titleWidth - 4 - tw
                : just == popupTitleCenterJust    ? b.left + (c->titleWidth - tw) / 2
                                                  : b.left + 2;
    Fore(ink);
    MoveTo(static_cast<int16_t>(x), Baseline(b.top, b.bottom - 1));
    DrawString(title);
    TextFace(0);
  }
  Rect box = tbctl::PopupBox(c);
  if (EmptyRect(&box)) return;
  Fore(tbwin::kWhite);
  PaintRect(&box);
  Fore(ink);
  FrameRect(&box);
  Fill(box.right, box.top + 2, box.right + 1, box.bottom + 1, ink);
  Fill(box.left + 2, box.bottom, box.right + 1, box.bottom + 1, ink);
  // The current item's text and the triangle that says a menu is behind the box.
  Str255 item{0};
  if (c->menu && c->value > 0) GetMenuItemText(c->menu, static_cast<MenuItemIndex>(c->value), item);
  std::string text(reinterpret_cast<const char*>(item + 1), item[0]);
  Str255 shown;
  tbwin::FitWithEllipsis(text, box.right - box.left - 32, shown);
  Fore(ink);
  MoveTo(static_cast<int16_t>(box.left + 8), Baseline(box.top, box.bottom));
  DrawString(shown);
  int32_t tx = box.right - 19, ty = (box.top + box.bottom) / 2 - 2;
  for (int k = 0; k < 6; ++k) Fill(tx + k, ty + k, tx + 11 - k, ty + k + 1, ink);
}

}  // namespace

namespace tbctl {

namespace {

// Draws the control, or with damage only the pixels inside damage's rectangles.
void DrawControl(ControlRef c, const Damage& damage) {
  if (!tbwin::Valid(c->owner) || c->kind == OpaqueControlRef::kRoot) return;
  if (GrafPort* p = QDValidPort(GetWindowPort(c->owner)); p && !QDIsObserved(p)) {
    // Drawing changes only pixels inside the visible region, the clip and the bounds (the
    // pen, colours, text settings and clip are put back after it). Where those leave none
    // (a window not shown, such as a dialog built before it is needed, or a control
    // outside the clip) and no recorder or observer sees the port, there is nothing to do:
    // not even the titles' measuring, nor the port's memory filled.
    const geom::IRect box = QDEffectiveClip(p).bbox;
    const Rect& b = c->bounds;
    if (box.empty() || b.left >= box.right || b.right <= box.left || b.top >= box.bottom || b.bottom <= box.top) {
      c->thumbShown = false;  // what the port holds of a bar is unknown: the next change draws it whole
      return;
    }
  }
  GrafPtr saved = nullptr;
  GetPort(&saved);
  GrafPtr port = GetWindowPort(c->owner);
  SetPort(port);
  int16_t windowFont = GetPortTextFont(port), windowSize = GetPortTextSize(port);
  ThemeDrawingState state = nullptr;
  GetThemeDrawingState(&state);
  NormalizeThemeDrawingState();
  RgnHandle clip = NewRgn();
  GetClip(clip);
  RgnHandle limited = NewRgn();
  RectRgn(limited, &c->bounds);
  SectRgn(limited, clip, limited);
  SetClip(limited);
  if (c->windowFont) {
    TextFont(windowFont);
    TextSize(windowSize);
  } else {
    TextFont(0);
    TextSize(12);
  }
  bool active = Active(c);
  switch (c->kind) {
    case OpaqueControlRef::kPushButton: PushButton(c, active); break;
    case OpaqueControlRef::kCheckBox:
    case OpaqueControlRef::kRadioButton: CheckOrRadio(c, active); break;
    case OpaqueControlRef::kScrollBar:
      if (!damage.rects) {
        ScrollBar(c, active, damage);
        break;
      }
      // One rectangle at a time, each clipped to itself: rectangular clips draw fastest.
      for (int i = 0; i < damage.count; ++i) {
        Rect part;
        if (!SectRect(&damage.rects[i], &c->bounds, &part)) continue;
        RectRgn(limited, &part);
        SectRgn(limited, clip, limited);
        SetClip(limited);
        ScrollBar(c, active, Damage{&part, 1});
      }
      break;
    case OpaqueControlRef::kPopup: Popup(c, active); break;
    case OpaqueControlRef::kRoot: break;
  }
  if (c->kind == OpaqueControlRef::kScrollBar) {
    // What is on screen now: known unless the pen drew nothing.
    const GrafPort* p = QDValidPort(port);
    c->thumbShown = p && p->pnVis >= 0;
    c->shownThumb = tbctl::PartRect(c, kControlIndicatorPart);
    c->shownPixels = p ? p->pixels.data() : nullptr;
    c->shownWidth = p ? p->width : 0;
    c->shownHeight = p ? p->height : 0;
  }
  SetClip(clip);
  DisposeRgn(clip);
  DisposeRgn(limited);
  if (state) SetThemeDrawingState(state, true);
  SetPort(saved);
}

}  // namespace

void Draw(ControlRef c) { DrawControl(c, Damage{}); }

void DrawValueChange(ControlRef c) {
  const GrafPort* p = tbwin::Valid(c->owner) ? QDValidPort(GetWindowPort(c->owner)) : nullptr;
  // Recorded or observed ports see the whole control, as they always have; a port that
  // was resized or drew nothing last time holds pixels the bar did not leave.
  const bool known = p && c->thumbShown && !QDIsObserved(p) && p->pnVis >= 0 &&
                     c->shownPixels == p->pixels.data() && c->shownWidth == p->width &&
                     c->shownHeight == p->height;
  if (!known) {
    Draw(c);
    return;
  }
  const Rect now = tbctl::PartRect(c, kControlIndicatorPart);
  const Rect before = c->shownThumb;
  if (EqualRect(&now, &before)) return;  // the same pixels
  Rect areas[2];
  int count = 0;
  if (!EmptyRect(&before)) areas[count++] = before;
  if (!EmptyRect(&now)) areas[count++] = now;
  if (count == 0) return;
  if (count == 2) {
    // Two thumbs close together are drawn as one rectangle across both: one pass of
    // shapes instead of two, for a few more pixels of the track.
    Rect both;
    UnionRect(&areas[0], &areas[1], &both);
    const auto area = [](const Rect& r) { return int32_t(r.right - r.left) * int32_t(r.bottom - r.top); };
    if (area(both) <= 2 * (area(areas[0]) + area(areas[1]))) {
      areas[0] = both;
      count = 1;
    }
  }
  DrawControl(c, Damage{areas, count});
}

}  // namespace tbctl
