// PopUpMenuSelect: the menu drawn in its own port above every window (a desktop
// overlay, as the classic menu saved the bits behind it) and tracked through the
// input source.
#include "menus/menu_internal.h"

#include "events/events_internal.h"
#include "windows/window_internal.h"

#include <toolbox/QDOffscreen.h>

#include <algorithm>
#include <cstring>

namespace {

// Drawing, hit testing and the height of the port all divide the menu into rows of this size, so
// they must keep sharing it.
constexpr int16_t kItemHeight = 16;
constexpr int16_t kMarkColumn = 14;  // the mark (check) sits left of the text
constexpr int16_t kRightMargin = 16;

void Fore(const RGBColor& c) { RGBForeColor(&c); }

// Builds a Pascal string: a length byte, then the text without a terminator. Text past 255 bytes
// is cut, since the length byte can hold no more.
void Text(const std::string& s, Str255 out) {
  size_t n = std::min<size_t>(s.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, s.data(), n);
}

struct MenuView {
  MenuRef menu;
  int32_t shown = 0;  // items on the desktop
  Rect bounds;  // global
  GrafPtr port = nullptr;

  // Gives the 1-based item under a global point, or 0 when nothing there can be chosen: outside
  // the menu, a separator, a disabled item or a disabled menu. With bounds.top at 100, v = 135
  // gives 35 / 16 + 1 = 3.
  int16_t ItemAt(Point global) const {
    if (!PtInRect(global, &bounds)) return 0;
    int32_t index = (global.v - bounds.top) / kItemHeight + 1;
    if (index > shown) return 0;
    const OpaqueMenuRef::Item* it = tbmenu::ItemAt(menu, index);
    if (!it || !it->enabled || it->Separator() || !menu->enabled) return 0;
    return static_cast<int16_t>(index);
  }

  // Repaints the whole menu, so the previous highlight needs no erasing. Rows count from 1, so
  // hilited = 0 highlights none.
  void Draw(int16_t hilited) const {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(port);
    PenNormal();
    TextFont(0);
    TextSize(12);
    Rect all;
    GetPortBounds(port, &all);
    Fore(tbwin::kWhite);
    PaintRect(&all);
    int16_t width = static_cast<int16_t>(all.right - all.left);
    for (size_t i = 0; i < static_cast<size_t>(shown); ++i) {
      const OpaqueMenuRef::Item& it = menu->items[i];
      int16_t y = static_cast<int16_t>(i * kItemHeight);
      if (it.Separator()) {
        // One pixel in every two, halfway down the row, makes a dotted line.
        for (int16_t x = 0; x < width; x += 2) {
          Rect dot{static_cast<int16_t>(y + 8), x, static_cast<int16_t>(y + 9), static_cast<int16_t>(x + 1)};
          Fore(tbwin::kDimText);
          PaintRect(&dot);
        }
        continue;
      }
      bool on = hilited == static_cast<int16_t>(i + 1);
      if (on) {
        Rect row{y, 0, static_cast<int16_t>(y + kItemHeight), width};
        Fore(tbwin::kBlack);
        PaintRect(&row);
      }
      const RGBColor& ink = on ? tbwin::kWhite : (it.enabled && menu->enabled) ? tbwin::kBlack : tbwin::kDimText;
      Fore(ink);
      if (it.mark == checkMark) {
        // A check mark drawn with lines (the font has no glyph for the classic one).
        MoveTo(3, static_cast<int16_t>(y + 8));
        LineTo(5, static_cast<int16_t>(y + 11));
        LineTo(10, static_cast<int16_t>(y + 4));
        MoveTo(4, static_cast<int16_t>(y + 8));
        LineTo(5, static_cast<int16_t>(y + 10));
      } else if (it.mark) {
        MoveTo(2, static_cast<int16_t>(y + 12));
        DrawChar(it.mark);
      }
      // Set after the mark and cleared after the text, so that an item's style does not spread to
      // the marks.
      TextFace(it.style);
      Str255 s;
      Text(it.text, s);
      MoveTo(kMarkColumn, static_cast<int16_t>(y + 12));
      DrawString(s);
      TextFace(0);
    }
    SetPort(saved);
  }
};

// StringWidth measures in the current port, so a tiny offscreen port is set up with the font and
// size Draw uses. A widest text of 90 gives 90 + 14 + 16 = 120; very short texts still give 40.
int16_t MenuWidth(MenuRef menu) {
  Rect probe{0, 0, 1, 1};
  GrafPtr port = TBNewOffscreenPort(&probe);
  if (!port) return 100;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(port);
  TextFont(0);
  TextSize(12);
  int32_t widest = 0;
  for (const auto& it : menu->items) {
    TextFace(it.style);
    Str255 s;
    Text(it.text, s);
    widest = std::max<int32_t>(widest, StringWidth(s));
  }
  SetPort(saved);
  TBDisposeOffscreenPort(port);
  return static_cast<int16_t>(std::clamp<int32_t>(widest + kMarkColumn + kRightMargin, 40, 2000));
}

}  // namespace

namespace tbmenu {

int32_t PopUp(MenuRef menu, int16_t top, int16_t left, int16_t popUpItem, int16_t minWidth) {
  if (!tbmenu::Valid(menu) || menu->items.empty()) return 0;
  Rect d = tbwin::DesktopBounds();
  // Items that do not fit on the desktop are not shown (menus do not scroll here).
  int32_t count = std::min<int32_t>(static_cast<int32_t>(menu->items.size()),
                                    std::max<int32_t>(1, (d.bottom - d.top - 3) / kItemHeight));
  // A desktop 480 high has room for (480 - 3) / 16 = 29 items; at least one is shown however small
  // it is.
  int32_t height = count * kItemHeight;
  int32_t width = std::min<int32_t>(std::max<int32_t>(MenuWidth(menu), minWidth), d.right - d.left - 3);
  int32_t current = std::clamp<int32_t>(popUpItem, 1, count);
  // The current item over the closed pop-up, then the whole menu moved onto the desktop.
  int32_t mt = top - (current - 1) * kItemHeight, ml = left;
  // With top = 100 and item 3 current, mt starts at 68. The top and left limits are applied last,
  // so they win when both edges cannot be met.
  mt = std::min<int32_t>(mt, d.bottom - 2 - height);
  mt = std::max<int32_t>(mt, d.top + 1);
  ml = std::min<int32_t>(ml, d.right - 2 - width);
  ml = std::max<int32_t>(ml, d.left + 1);

  MenuView view;
  view.menu = menu;
  view.shown = count;
  view.bounds = Rect{static_cast<int16_t>(mt), static_cast<int16_t>(ml), static_cast<int16_t>(mt + height),
                     static_cast<int16_t>(ml + width)};
  Rect local{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  view.port = TBNewOffscreenPort(&local);
  if (!view.port) return 0;
  TBSetPortGlobalOrigin(view.port, Point{view.bounds.top, view.bounds.left});

  int16_t hit = view.ItemAt(tbev::Mouse().where);
  view.Draw(hit);
  tbwin::Overlay overlay;
  overlay.port = view.port;
  int id = tbwin::AddOverlay(overlay);
  while (tbev::Mouse().down) {
    if (!tbev::Poll(kTBNoDeadline, nullptr)) continue;
    int16_t now = view.ItemAt(tbev::Mouse().where);
    if (now != hit) {
      hit = now;
      view.Draw(hit);
    }
  }
  // Read again after the release: the point where the button came up decides, not the last row
  // drawn.
  hit = view.ItemAt(tbev::Mouse().where);
  // The overlay holds the port, so it goes before the port is disposed.
  tbwin::RemoveOverlay(id);
  TBDisposeOffscreenPort(view.port);
  if (!hit) return 0;
  // Menu id in the high word, item in the low: id 128 and item 3 give 0x00800003.
  return static_cast<int32_t>((uint32_t(uint16_t(menu->id)) << 16) | uint32_t(hit));
}

}  // namespace tbmenu

TB_API int32_t PopUpMenuSelect(MenuRef menu, int16_t top, int16_t left, int16_t popUpItem) {
  return tbmenu::PopUp(menu, top, left, popUpItem, 0);
}
