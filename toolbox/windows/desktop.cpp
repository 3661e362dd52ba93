// The desktop's look: window structures in the classic style, overlays shown during
// modal tracking, the compositor and PNG output.
#include "windows/window_internal.h"

#include "events/events_internal.h"
#include "quickdraw/qd_internal.h"
#include "text/text_internal.h"

#include <toolbox/Dialogs.h>
#include <toolbox/Menus.h>
#include <toolbox/QDOffscreen.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tbmenu {
void DisposeMenusInList();
}

namespace {

RGBColor gDesktopColor{0x6666, 0x6666, 0x9999};
// Keyed by an id that only grows, so iterating the map visits overlays in the order they were
// added, and a later one is painted over an earlier one.
std::map<int, tbwin::Overlay> gOverlays;
int gNextOverlay = 1;
// Replaced when the desktop bounds change. Callers of RenderDesktop borrow it: they must not
// dispose of it, and the next render overwrites its pixels.
GrafPtr gDesktopPort = nullptr;  // reused by the compositor

void Fore(const RGBColor& c) { RGBForeColor(&c); }

// Edges are half-open, as in Rect: right and bottom are not painted. Coordinates are narrowed to
// 16 bits, and the foreground colour stays set to c afterwards.
void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, const RGBColor& c) {
  Rect r{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
         static_cast<int16_t>(right)};
  Fore(c);
  PaintRect(&r);
}

void HLine(int32_t left, int32_t right, int32_t y, const RGBColor& c) {
  if (right > left) Fill(left, y, right, y + 1, c);
}

void DrawTitleBar(WindowRef w, bool active) {
  Rect t = tbwin::TitleBarRect(w);
  Rect inner{static_cast<int16_t>(t.top + 1), static_cast<int16_t>(t.left + 1), static_cast<int16_t>(t.bottom - 1),
             static_cast<int16_t>(t.right - 1)};
  Fore(tbwin::kLightGrey);
  PaintRect(&inner);

  // The font must be set before fitting, because both the fit and StringWidth measure with the
  // current port's text settings.
  TextFont(0);
  TextSize(12);
  TextFace(0);
  Str255 title;
  // Holding back 64 pixels leaves about 32 on each side of the longest title. With an inner width
  // of 200 the room is 136, so a title that fills it starts 32 pixels in.
  tbwin::FitWithEllipsis(w->title, static_cast<int16_t>(std::max(0, inner.right - inner.left - 64)), title);
  int16_t tw = StringWidth(title);
  int32_t tx = inner.left + (inner.right - inner.left - tw) / 2;

  Rect close = tbwin::CloseBoxRect(w), zoom = tbwin::ZoomBoxRect(w);
  if (active) {
    // Six stripes across the bar, broken around the boxes and the title.
    struct Gap {
      int32_t a, b;
    };
    std::vector<Gap> gaps;
    if (!EmptyRect(&close)) gaps.push_back({close.left - 2, close.right + 2});
    if (!EmptyRect(&zoom)) gaps.push_back({zoom.left - 2, zoom.right + 2});
    if (tw > 0) gaps.push_back({tx - 6, tx + tw + 6});
    // The sweep below runs left to right, but the zoom box is pushed before the title, so the gaps
    // need ordering by left edge.
    std::sort(gaps.begin(), gaps.end(), [](const Gap& x, const Gap& y) { return x.a < y.a; });
    for (int k = 0; k < 6; ++k) {
      int32_t y = t.top + 4 + 2 * k;
      int32_t x = inner.left + 1;
      for (const Gap& g : gaps) {
        HLine(x, std::min<int32_t>(g.a, inner.right - 1), y, tbwin::kDarkGrey);
        // Taking the maximum keeps x from moving back when gaps overlap; HLine then skips the
        // empty or reversed span between them.
        x = std::max(x, g.b);
      }
      HLine(x, inner.right - 1, y, tbwin::kDarkGrey);
    }
    if (!EmptyRect(&close)) {
      Fore(tbwin::kBlack);
      FrameRect(&close);
      Rect in = close;
      InsetRect(&in, 1, 1);
      Fore(w->pressedBox == inGoAway ? tbwin::kBlack : tbwin::kLightGrey);
      PaintRect(&in);
    }
    if (!EmptyRect(&zoom)) {
      Fore(tbwin::kBlack);
      FrameRect(&zoom);
      Rect in = zoom;
      InsetRect(&in, 1, 1);
      bool pressed = w->pressedBox == inZoomIn || w->pressedBox == inZoomOut;
      Fore(pressed ? tbwin::kBlack : tbwin::kLightGrey);
      PaintRect(&in);
      if (!pressed) {
        Rect small{zoom.top, zoom.left, static_cast<int16_t>(zoom.top + 7), static_cast<int16_t>(zoom.left + 7)};
        Fore(tbwin::kBlack);
        FrameRect(&small);
      }
    }
  }
  Fore(active ? tbwin::kBlack : tbwin::kDimText);
  MoveTo(static_cast<int16_t>(tx), static_cast<int16_t>(t.bottom - 6));
  DrawString(title);
}

}  // namespace

namespace tbwin {

// Fills out as a Pascal string, dropping bytes past 255, and stores one width per kept byte, so
// widths needs room for up to 255 entries. The returned sum is clamped to 16 bits.
int16_t MeasureTitle(const std::string& text, Str255 out, int32_t* widths) {
  const size_t n = std::min<size_t>(text.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, text.data(), n);
  return tbtext::Clamp16(tbtext::MeasureEach(QDCurrentPort(), out + 1, out[0], widths));
}

// Expects out, widths and width from one MeasureTitle call, with the port's font unchanged since,
// as the ellipsis is measured here. Bytes come off the end until the rest plus the ellipsis fits.
// With four bytes of width 10, an ellipsis of 8 and room 30, keeping three gives 38 and keeping
// two gives 28, so out becomes two bytes and the ellipsis.
int16_t CutWithEllipsis(Str255 out, const int32_t* widths, int16_t width, int32_t room) {
  if (width <= room) return width;
  const unsigned char kEllipsis = 0xC9;  // in Mac OS Roman
  int32_t ellipsis = 0;
  tbtext::MeasureEach(QDCurrentPort(), &kEllipsis, 1, &ellipsis);
  int64_t start = 0;
  for (int32_t i = 0; i < out[0]; ++i) start += widths[i];
  // Starting one below the length means the ellipsis always replaces a byte, so the string never
  // grows past its 255-byte limit.
  for (int32_t n = out[0] - 1; n >= 0; --n) {
    start -= widths[n];
    const int16_t w = tbtext::Clamp16(start + ellipsis);
    if (w <= room) {
      out[0] = static_cast<unsigned char>(n + 1);
      out[n + 1] = kEllipsis;
      return w;
    }
  }
  // Not even the ellipsis alone fits, so the title becomes empty.
  out[0] = 0;
  return 0;
}

int16_t FitWithEllipsis(const std::string& text, int32_t room, Str255 out) {
  int32_t widths[255];
  // MeasureTitle runs while the arguments are evaluated, so out and widths are filled before
  // CutWithEllipsis reads them.
  return CutWithEllipsis(out, widths, MeasureTitle(text, out, widths), room);
}

// Draws into the current port, which must use global coordinates. The white fill covers the
// content area too, so the window's pixels have to be copied in afterwards.
void DrawStructure(WindowRef w) {
  PenNormal();
  bool active = IsWindowHilited(w);
  Margins m = StructureMargins(w->style);
  const Rect& c = w->content;
  // The margins include the shadow on the right and bottom, so it is subtracted to find the frame
  // itself.
  int shadow = w->style.frame == WindowStyle::kTitled ? 1 : w->style.frame == WindowStyle::kShadowed ? 2 : 0;
  Rect frame{static_cast<int16_t>(c.top - m.top), static_cast<int16_t>(c.left - m.left),
             static_cast<int16_t>(c.bottom + m.bottom - shadow), static_cast<int16_t>(c.right + m.right - shadow)};
  Fore(kWhite);
  PaintRect(&frame);
  Fore(kBlack);
  FrameRect(&frame);
  if (shadow) {
    // The strips start shadow pixels down and in, which offsets the shadow. For a frame from (10,
    // 10) to (110, 60) and a shadow of 2, the right strip spans x 110 to 112 and y 12 to 62.
    Fill(frame.right, frame.top + shadow, frame.right + shadow, frame.bottom + shadow, kBlack);
    Fill(frame.left + shadow, frame.bottom, frame.right + shadow, frame.bottom + shadow, kBlack);
  }
  switch (w->style.frame) {
    case WindowStyle::kTitled:
      DrawTitleBar(w, active);
      Fore(kBlack);
      HLine(frame.left, frame.right, c.top - 1, kBlack);
      break;
    case WindowStyle::kModal: {
      Rect thick = frame;
      InsetRect(&thick, 3, 3);
      PenSize(2, 2);
      Fore(active ? kBlack : kMidGrey);
      FrameRect(&thick);
      PenNormal();
      break;
    }
    case WindowStyle::kPlain:
    case WindowStyle::kShadowed:
      break;
  }
}

int AddOverlay(const Overlay& o) {
  int id = gNextOverlay++;
  gOverlays[id] = o;
  return id;
}

// An id that was removed or never issued is ignored; the overlay is not added again.
void UpdateOverlay(int id, const Overlay& o) {
  auto it = gOverlays.find(id);
  if (it != gOverlays.end()) it->second = o;
}

void RemoveOverlay(int id) { gOverlays.erase(id); }

}  // namespace tbwin

namespace {

// Copies a port's pixels into the current port (local = global) with its top-left at
// `where`, clipped to the destination.
void Blit(GrafPtr dst, GrafPtr src, Point where) {
  int32_t sw, sh, srow, dw, dh, drow;
  uint32_t* sp = TBGetPortPixels(src, &sw, &sh, &srow);
  uint32_t* dp = TBGetPortPixels(dst, &dw, &dh, &drow);
  // From here pixels are copied directly between the buffers, so the pen, colours and clip region
  // play no part; only the destination's bounds limit the copy.
  if (!sp || !dp) return;
  Rect db;
  GetPortBounds(dst, &db);
  int32_t x0 = std::max<int32_t>(where.h, db.left), x1 = std::min<int32_t>(where.h + sw, db.left + dw);
  int32_t y0 = std::max<int32_t>(where.v, db.top), y1 = std::min<int32_t>(where.v + sh, db.top + dh);
  // A negative width would turn into a huge size_t in memcpy. An empty row range needs no test,
  // since the loop then does not run.
  if (x1 <= x0) return;
  for (int32_t y = y0; y < y1; ++y) {
    // Skips the source columns cut off on the left: with where.h at -5 and db.left at 0, x0 is 0
    // and copying starts at source column 5.
    const uint32_t* s = sp + size_t(y - where.v) * srow + (x0 - where.h);
    uint32_t* d = dp + size_t(y - db.top) * drow + (x0 - db.left);
    std::memcpy(d, s, size_t(x1 - x0) * sizeof(uint32_t));
  }
}

void DrawOverlay(GrafPtr dst, const tbwin::Overlay& o) {
  PenNormal();
  if (o.isOutline) {
    // A dotted outline, as the classic drag feedback.
    Rect r = o.outline;
    for (int32_t x = r.left; x < r.right; x += 2) {
      Fill(x, r.top, x + 1, r.top + 1, tbwin::kBlack);
      Fill(x, r.bottom - 1, x + 1, r.bottom, tbwin::kBlack);
    }
    for (int32_t y = r.top; y < r.bottom; y += 2) {
      Fill(r.left, y, r.left + 1, y + 1, tbwin::kBlack);
      Fill(r.right - 1, y, r.right, y + 1, tbwin::kBlack);
    }
    return;
  }
  if (!o.port) return;
  Point at = TBGetPortGlobalOrigin(o.port);
  Rect pb;
  GetPortBounds(o.port, &pb);
  int32_t w = pb.right - pb.left, h = pb.bottom - pb.top;
  // Fills the whole area plus a one-pixel border. The blit must come last, covering all but that
  // border and the shadow drawn next.
  Fill(at.h - 1, at.v - 1, at.h + w + 1, at.v + h + 1, tbwin::kBlack);
  Fill(at.h + w + 1, at.v + 1, at.h + w + 2, at.v + h + 2, tbwin::kBlack);
  Fill(at.h + 1, at.v + h + 1, at.h + w + 2, at.v + h + 2, tbwin::kBlack);
  Blit(dst, o.port, at);
}

// Renders the whole desktop into gDesktopPort.
GrafPtr RenderDesktop() {
  Rect d = tbwin::DesktopBounds();
  if (gDesktopPort) {
    Rect b;
    GetPortBounds(gDesktopPort, &b);
    // The origin is compared as well as the size, because the port's local coordinates have to
    // equal global ones.
    if (!EqualRect(&b, &d)) {
      TBDisposeOffscreenPort(gDesktopPort);
      gDesktopPort = nullptr;
    }
  }
  if (!gDesktopPort) gDesktopPort = TBNewOffscreenPort(&d);
  if (!gDesktopPort) return nullptr;
  QDPortSaver saver;
  SetPort(gDesktopPort);
  ClipRect(&d);
  PenNormal();
  Fore(gDesktopColor);
  PaintRect(&d);
  const std::vector<WindowRef>& list = tbwin::List();
  // Painted from the end of the list to its start, so earlier windows cover later ones.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    WindowRef w = *it;
    if (!w->visible) continue;
    tbwin::DrawStructure(w);
    Blit(gDesktopPort, w->port, Point{w->content.top, w->content.left});
  }
  for (const auto& [id, o] : gOverlays) DrawOverlay(gDesktopPort, o);
  return gDesktopPort;
}

OSErr WritePNG(GrafPtr port, const char* path) {
  OSErr err = TBWritePortPNG(port, path);
  if (err != noErr) tbev::NoteError(TBLastPNGError());
  return err;
}

}  // namespace

TB_API void TBSetDesktopSize(int16_t width, int16_t height) {
  if (width <= 0 || height <= 0) return;
  tbwin::SetDesktopBounds(Rect{0, 0, height, width});
}

TB_API void TBGetDesktopBounds(Rect* bounds) {
  if (bounds) *bounds = tbwin::DesktopBounds();
}

TB_API void TBSetDesktopColor(const RGBColor* color) {
  if (color) gDesktopColor = *color;
}

// The desktop lands at its global position in dst's own bounds, so only the part where the two
// overlap is copied.
TB_API OSErr TBCompositeDesktop(GrafPtr dst) {
  if (!dst || !TBGetPortPixels(dst, nullptr, nullptr, nullptr)) return paramErr;
  GrafPtr desk = RenderDesktop();
  if (!desk) return memFullErr;
  Rect d = tbwin::DesktopBounds();
  Blit(dst, desk, Point{d.top, d.left});
  return noErr;
}

TB_API OSErr TBWriteDesktopPNG(const char* path) {
  if (!path) return paramErr;
  GrafPtr desk = RenderDesktop();
  if (!desk) return memFullErr;
  return WritePNG(desk, path);
}

TB_API OSErr TBWriteWindowPNG(WindowRef window, const char* path, Boolean contentOnly) {
  if (!tbwin::Valid(window) || !path) return paramErr;
  if (contentOnly) return WritePNG(window->port, path);
  Rect s = tbwin::StructureRect(window);
  // Giving the port the structure's global bounds lets DrawStructure and Blit use the same
  // coordinates as on the desktop. Other windows and overlays are not drawn.
  GrafPtr port = TBNewOffscreenPort(&s);
  if (!port) return memFullErr;
  OSErr err;
  {
    // The inner block ends the saver's lifetime before the temporary port is disposed of.
    QDPortSaver saver;
    SetPort(port);
    PenNormal();
    Fore(gDesktopColor);
    PaintRect(&s);
    tbwin::DrawStructure(window);
    Blit(port, window->port, Point{window->content.top, window->content.left});
    err = WritePNG(port, path);
  }
  TBDisposeOffscreenPort(port);
  return err;
}

// The list is read afresh for each window because disposal changes it. The overlay id counter is
// not reset, so an id from before the reset cannot match a newer overlay. The desktop's colour,
// bounds and cached port are also left as they are.
TB_API void TBResetDesktop(void) {
  while (!tbwin::List().empty()) DisposeWindow(tbwin::List().front());
  tbmenu::DisposeMenusInList();
  gOverlays.clear();
  tbev::ResetQueue();
  TBSetInputSource(nullptr);
  TBSetMouse(Point{0, 0}, false);
}
