// Drawing services: text in a box, icons from the resource chain, the host's
// colours, pen weights and the frame of output pictures. Everything draws into
// the current port through QuickDraw, so clipping, pictures being recorded and
// the raster observers all see it as any other drawing.
#include "services/drawing.h"

#include <toolbox/Quickdraw.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/services.h"
#include "palette.h"  // tools/rezc: the standard 256-colour system palette of 'ics8'

namespace kymo {

void DrawingRecord::Add(DrawnText t) {
  t.serial = ++serial_;
  texts_.push_back(std::move(t));
  if (texts_.size() > kKept) texts_.pop_front();
}

void DrawingRecord::Add(DrawnIcon i) {
  i.serial = ++serial_;
  icons_.push_back(i);
  if (icons_.size() > kKept) icons_.pop_front();
}

void DrawingRecord::Clear() {
  texts_.clear();
  icons_.clear();
}

bool HostColor(int32_t index, RGBColor* color) {
  switch (index) {
    case 100:  // zero lines, scale pulses: recede behind the trace
      *color = RGBColor{0xA8A8, 0xB8B8, 0xCCCC};
      return true;
    case 133:  // the vector loop: reads on white, distinct from the red trace and vector
      *color = RGBColor{0x1E1E, 0x5050, 0xC8C8};
      return true;
    case 202:  // panel frames
      *color = RGBColor{0xC4C4, 0xC4C4, 0xC4C4};
      return true;
    default:
      return false;
  }
}

RGBColor HostDimColor() { return RGBColor{0xBBBB, 0xBBBB, 0xBBBB}; }

namespace {

// Regions kept for the text boxes' clip bracket: drawn on every playback step, they
// should not allocate a region and its rows each time. (Single-threaded, as QuickDraw.)
struct Spare {
  std::vector<RgnHandle> regions;
  ~Spare() {
    for (RgnHandle r : regions) DisposeRgn(r);
  }
};

std::vector<RgnHandle>& SpareRegions() {
  static Spare spare;
  return spare.regions;
}

RgnHandle TakeRegion() {
  auto& spare = SpareRegions();
  if (spare.empty()) return NewRgn();
  RgnHandle r = spare.back();
  spare.pop_back();
  return r;
}

void GiveBackRegion(RgnHandle r) {
  if (!r) return;
  auto& spare = SpareRegions();
  if (spare.size() < 4)
    spare.push_back(r);
  else
    DisposeRgn(r);
}

// Limits the clip to the box within the clip the port has, and restores the port's pen
// and clip when the scope ends. A rectangular clip (the usual one) is handled as a
// rectangle: the same clip, without region arithmetic.
class BoxClip {
 public:
  explicit BoxClip(const Rect& box) {
    GetPenState(&pen_);
    saved_ = TakeRegion();
    if (!saved_) {
      ClipRect(&box);
      return;
    }
    GetClip(saved_);
    rectangular_ = IsRegionRectangular(saved_);
    if (rectangular_) {
      GetRegionBounds(saved_, &savedBounds_);
      Rect r;
      SectRect(&box, &savedBounds_, &r);  // empty when they do not meet, as the regions' intersection
      ClipRect(&r);
      return;
    }
    RgnHandle r = TakeRegion();
    if (!r) {
      ClipRect(&box);
      return;
    }
    RectRgn(r, &box);
    SectRgn(r, saved_, r);
    SetClip(r);
    GiveBackRegion(r);
  }
  ~BoxClip() {
    if (saved_) {
      if (rectangular_)
        ClipRect(&savedBounds_);
      else
        SetClip(saved_);
      GiveBackRegion(saved_);
    }
    SetPenState(&pen_);
  }
  BoxClip(const BoxClip&) = delete;
  BoxClip& operator=(const BoxClip&) = delete;

 private:
  PenState pen_;
  RgnHandle saved_ = nullptr;
  bool rectangular_ = false;
  Rect savedBounds_{0, 0, 0, 0};
};

}  // namespace

void DrawTextInBox(ConstStr255Param text, const Rect& box, int32_t justification, bool over) {
  GrafPtr port = nullptr;
  GetPort(&port);
  if (!port || !text) return;
  BoxClip clip(box);
  if (!over) EraseRect(&box);

  FontInfo info;
  GetFontInfo(&info);
  int32_t lineHeight = info.ascent + info.descent + info.leading;
  if (lineHeight <= 0) lineHeight = 1;
  const int32_t width = int32_t(box.right) - box.left;
  const unsigned char* s = text + 1;
  const int32_t n = text[0];

  // measured: the width of [start, end) when the caller has it, else -1.
  auto drawLine = [&](int32_t start, int32_t end, int32_t baseline, int32_t measured = -1) {
    const int32_t whole = end;
    while (end > start && s[end - 1] == ' ') --end;  // trailing spaces do not count for justification
    int32_t lineWidth = 0;
    if (end > start)
      lineWidth = measured >= 0 && end == whole
                      ? measured
                      : TextWidth(s, static_cast<int16_t>(start), static_cast<int16_t>(end - start));
    int32_t x = box.left;
    if (justification == 1)
      x = box.left + (width - lineWidth) / 2;
    else if (justification == -1)
      x = box.right - lineWidth;
    MoveTo(Clamp16(x), Clamp16(baseline));
    if (end > start) DrawText(s, static_cast<int16_t>(start), static_cast<int16_t>(end - start));
  };

  int32_t baseline = box.top + info.ascent;
  // The common case, one line that fits: measured once.
  if (!std::memchr(s, '\r', static_cast<size_t>(n))) {
    const int32_t whole = TextWidth(s, 0, static_cast<int16_t>(n));
    if (whole <= width) {
      drawLine(0, n, baseline, whole);
      return;
    }
  }
  // Otherwise word-wrap on character widths (a carriage return ends a line).
  int32_t i = 0;
  while (i < n && baseline - info.ascent < box.bottom) {
    const int32_t start = i;
    int32_t lineWidth = 0;
    int32_t lastSpace = -1;
    int32_t j = start;
    while (j < n && s[j] != '\r') {
      int32_t w = CharWidth(s[j]);
      if (lineWidth + w > width && j > start && s[j] != ' ') break;
      if (s[j] == ' ') lastSpace = j;
      lineWidth += w;
      ++j;
    }
    int32_t end;
    int32_t next;
    if (j >= n || s[j] == '\r') {
      end = j;
      next = j < n ? j + 1 : j;
    } else if (lastSpace > start) {
      end = lastSpace;
      next = lastSpace + 1;
    } else {
      end = j;  // one word wider than the box: cut inside it
      next = j;
    }
    drawLine(start, end, baseline);
    i = next;
    // A wrapped line's next line starts at its next word.
    if (end != j || (j < n && s[j] != '\r'))
      while (i < n && s[i] == ' ') ++i;
    baseline += lineHeight;
  }
}

}  // namespace kymo

namespace {

kymo::DrawingRecord& Record() { return kymo::TheHost().Component<kymo::DrawingRecord>(); }

GrafPtr CurrentPort() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

void DrawBox(ConstStr255Param text, const Rect* box, int32_t justification, bool over, const char* service) {
  if (!text || !box) {
    kymo::TheHost().ReportProblem(std::string(service) + ": no text or no box");
    return;
  }
  GrafPtr port = CurrentPort();
  if (!port) return;  // nothing to draw into: as QuickDraw, nothing happens
  if (justification != 0 && justification != 1 && justification != -1) justification = 0;
  kymo::DrawTextInBox(text, *box, justification, over);
  Record().Add(kymo::DrawnText{kymo::PascalToUTF8(text), *box, justification, over, port, 0});
}

constexpr ResType kIcs8 = FOUR_CC('i', 'c', 's', '8');
constexpr ResType kIcsMono = FOUR_CC('i', 'c', 's', '#');
constexpr int kIconSide = 16;

// Copies an icon resource's first `size` bytes; false when it is missing or
// too short (a short one is reported: the resource file is outside input).
bool IconBytes(ResType type, int16_t id, unsigned char* out, int32_t size) {
  Handle h = GetResource(type, id);
  if (!h || !*h) return false;
  if (GetHandleSize(h) < size) {
    std::string name = type == kIcs8 ? "'ics8'" : "'ics#'";
    kymo::TheHost().ReportProblem("HostDrawIcon: " + name + " " + std::to_string(id) + " has " +
                                  std::to_string(GetHandleSize(h)) + " bytes, " + std::to_string(size) +
                                  " expected");
    return false;
  }
  std::memcpy(out, *h, static_cast<size_t>(size));
  return true;
}

bool Bit(const unsigned char* rows, int x, int y) { return (rows[y * 2 + x / 8] >> (7 - x % 8)) & 1; }

uint16_t Mix(uint16_t a, uint16_t b) { return static_cast<uint16_t>((uint32_t(a) + b) / 2); }

}  // namespace

extern "C" void KymoHostDrawTextBox(ConstStr255Param text, const Rect* box, int32_t justification) {
  DrawBox(text, box, justification, false, "HostDrawTextBox");
}

extern "C" void KymoHostDrawTextBoxOver(ConstStr255Param text, const Rect* box, int32_t justification) {
  DrawBox(text, box, justification, true, "HostDrawTextBoxOver");
}

// Draws icon family iconId ('ics8' in colour, else 'ics#', masked by the
// 'ics#' mask) from the current resource chain, scaled to width x height at
// (left, top). transform 1 draws it disabled (faded to the background);
// selected darkens it, as a selected icon looks.
extern "C" void KymoHostDrawIcon(int32_t iconId, int32_t left, int32_t top, int32_t width, int32_t height,
                                 int32_t transform, uint32_t colour, uint32_t selected) {
  kymo::Host& host = kymo::TheHost();
  GrafPtr port = CurrentPort();
  if (!port) return;  // nothing to draw into: as QuickDraw, nothing happens
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    host.ReportProblem("HostDrawIcon: invalid size " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  if (iconId < -32768 || iconId > 32767) {
    host.ReportProblem("HostDrawIcon: icon id " + std::to_string(iconId) + " is out of range");
    return;
  }
  if (transform != 0 && transform != 1) {
    host.ReportProblem("HostDrawIcon: transform " + std::to_string(transform) + " is not supported");
    transform = 0;
  }
  const int16_t id = static_cast<int16_t>(iconId);
  unsigned char monoBytes[64];
  unsigned char colourBytes[kIconSide * kIconSide];
  const unsigned char* mono = IconBytes(kIcsMono, id, monoBytes, 64) ? monoBytes : nullptr;
  const unsigned char* pixels8 =
      colour && IconBytes(kIcs8, id, colourBytes, kIconSide * kIconSide) ? colourBytes : nullptr;
  if (!mono && !pixels8) {
    host.ReportProblem("HostDrawIcon: no icon " + std::to_string(iconId) + " in the resource chain");
    return;
  }

  // The 16 x 16 source, as colours with a mask.
  RGBColor back;
  GetBackColor(&back);
  RGBColor src[kIconSide][kIconSide];
  bool opaque[kIconSide][kIconSide];
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      opaque[y][x] = mono ? Bit(mono + 32, x, y) : true;
      RGBColor c;
      if (pixels8) {
        rezc::Rgb8 p = rezc::SystemPaletteColor(pixels8[y * kIconSide + x]);
        c = RGBColor{uint16_t(p.r * 0x101), uint16_t(p.g * 0x101), uint16_t(p.b * 0x101)};
      } else {
        c = Bit(mono, x, y) ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
      }
      if (transform == 1) c = RGBColor{Mix(c.red, back.red), Mix(c.green, back.green), Mix(c.blue, back.blue)};
      if (selected) c = RGBColor{uint16_t(c.red / 2), uint16_t(c.green / 2), uint16_t(c.blue / 2)};
      src[y][x] = c;
    }
  }

  RGBColor fore;
  GetForeColor(&fore);
  PenState pen;
  GetPenState(&pen);
  PenNormal();
  // Nearest-neighbour scaling; each horizontal run of one colour is one rectangle.
  for (int32_t dy = 0; dy < height; ++dy) {
    const int sy = static_cast<int>(dy * kIconSide / height);
    int32_t dx = 0;
    while (dx < width) {
      const int sx = static_cast<int>(dx * kIconSide / width);
      int32_t end = dx + 1;
      while (end < width) {
        const int ex = static_cast<int>(end * kIconSide / width);
        if (opaque[sy][ex] != opaque[sy][sx]) break;
        const RGBColor& a = src[sy][ex];
        const RGBColor& b = src[sy][sx];
        if (opaque[sy][sx] && (a.red != b.red || a.green != b.green || a.blue != b.blue)) break;
        ++end;
      }
      if (opaque[sy][sx]) {
        RGBForeColor(&src[sy][sx]);
        Rect r;
        SetRect(&r, kymo::Clamp16(left + dx), kymo::Clamp16(top + dy), kymo::Clamp16(left + end),
                kymo::Clamp16(top + dy + 1));
        PaintRect(&r);
      }
      dx = end;
    }
  }
  SetPenState(&pen);
  RGBForeColor(&fore);

  Rect bounds;
  SetRect(&bounds, kymo::Clamp16(left), kymo::Clamp16(top), kymo::Clamp16(left + width), kymo::Clamp16(top + height));
  Record().Add(kymo::DrawnIcon{iconId, bounds, transform, colour != 0, selected != 0, port, 0});
}

extern "C" void KymoHostSetDimColor() {
  if (!CurrentPort()) return;
  RGBColor c = kymo::HostDimColor();
  RGBForeColor(&c);
}

extern "C" void KymoHostSetPenWeight(uint32_t weight, int32_t scale) {
  kymo::Host& host = kymo::TheHost();
  if (!CurrentPort()) return;
  int32_t pixels = 1;
  if (weight == kymo::kPenWeightHeavy) {
    pixels = 3;
  } else if (weight != kymo::kPenWeightStandard) {
    host.ReportProblem("HostSetPenWeight: unknown weight code " + std::to_string(weight));
  }
  if (scale < 1 || scale > 64) {
    host.ReportProblem("HostSetPenWeight: scale " + std::to_string(scale) + " is out of range");
    scale = scale < 1 ? 1 : 64;
  }
  const int16_t size = static_cast<int16_t>(pixels * scale);
  PenSize(size, size);
}

// The frame of a picture drawn at `scale`: every coordinate multiplied (a
// picture at scale 4 has four times the pixels each way), saturating at the
// 16-bit range.
extern "C" void KymoHostScaleRectForOutput(Rect* rect, int32_t scale) {
  if (!rect) {
    kymo::TheHost().ReportProblem("HostScaleRectForOutput: no rectangle");
    return;
  }
  if (scale < 1 || scale > 64) {
    kymo::TheHost().ReportProblem("HostScaleRectForOutput: scale " + std::to_string(scale) + " is out of range");
    return;
  }
  rect->top = kymo::Clamp16(int32_t(rect->top) * scale);
  rect->left = kymo::Clamp16(int32_t(rect->left) * scale);
  rect->bottom = kymo::Clamp16(int32_t(rect->bottom) * scale);
  rect->right = kymo::Clamp16(int32_t(rect->right) * scale);
}

namespace {
void SetHostColor(int32_t index, const char* service) {
  if (!CurrentPort()) return;
  RGBColor c;
  if (!kymo::HostColor(index, &c)) {
    kymo::TheHost().ReportProblem(std::string(service) + ": unknown colour index " + std::to_string(index));
    c = RGBColor{0, 0, 0};
  }
  RGBForeColor(&c);
}
}  // namespace

extern "C" void KymoHostSetColorIndex(int32_t index) { SetHostColor(index, "HostSetColorIndex"); }

extern "C" void KymoHostSetFrameColorIndex(int32_t index) { SetHostColor(index, "HostSetFrameColorIndex"); }
