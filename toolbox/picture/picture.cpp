// OpenPicture / ClosePicture / KillPicture / DrawPicture and picture files.
//
// Recording: the recorder sits on the port's bottleneck and turns each primitive into
// PICT opcodes, writing the port state the primitive depends on (clip, colours, pen,
// text settings) only when it differs from what the picture already says.
// Replay: the stream is walked with a visitor that maps picture coordinates onto the
// destination rectangle and sends each operation through the same bottleneck, so a
// picture drawn while another is recorded ends up in it.
#include <toolbox/MacMemory.h>
#include <toolbox/Pictures.h>

#include "picture/picture_internal.h"
#include "picture/pict.h"
#include "quickdraw/qd_internal.h"
#include "resources/resfile.h"
#include "text/fonts.h"
#include "text/text_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

namespace {

thread_local std::string tLastError;

constexpr const char* kFamilyName = "DejaVu Sans";
constexpr size_t kFileHeader = 512;
constexpr long kMaxFileBytes = 64L << 20;

bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

pict::Verb ToVerb(QDVerb v) { return pict::Verb(uint8_t(v)); }

class Recorder final : public QDListener {
 public:
  Recorder(PicHandle pic, const Rect& frame) : pic_(pic), writer_(frame) {
    geom::SetRect(frame_, geom::FromRect(frame));
  }

  PicHandle picture() const { return pic_; }
  std::vector<uint8_t> Finish() { return writer_.Finish(); }

  // The clip in force when recording starts is always written.
  void Start(GrafPort* p) {
    lastClip_ = p->clipRgn;
    WriteClip();
    clipGen_ = p->clipGen;
  }

  void OnLine(GrafPort* p, Point from, Point to) override {
    Sync(p, kPenSize | kPenMode);
    writer_.Line(from, to);
  }

  void OnRect(GrafPort* p, QDVerb verb, const Rect& r) override {
    Sync(p, VerbState(verb));
    writer_.RectOp(ToVerb(verb), r);
  }

  void OnOval(GrafPort* p, QDVerb verb, const Rect& r) override {
    Sync(p, VerbState(verb));
    writer_.OvalOp(ToVerb(verb), r);
  }

  void OnRegion(GrafPort* p, QDVerb verb, RgnHandle rgn) override {
    Sync(p, VerbState(verb));
    // Written as the region's rectangles, which cover the same pixels once each:
    // LibreOffice skips region opcodes without drawing them. A frame is the region less
    // its inset by the pen, painted in the pen mode, as the raster draws it.
    geom::Region pixels = *rgn;
    pict::Verb as = ToVerb(verb);
    if (verb == QDVerb::frame) {
      if (p->pnSize.h <= 0 || p->pnSize.v <= 0) return;
      geom::Region inner = *rgn;
      geom::Inset(inner, p->pnSize.h, p->pnSize.v);
      geom::Combine(*rgn, inner, geom::RgnOp::diff, pixels);
      as = pict::kPaint;
    }
    geom::ForEachRect(pixels, [&](int32_t top, int32_t bottom, int32_t left, int32_t right) {
      writer_.RectOp(as, geom::ToRect(geom::IRect{left, top, right, bottom}));
    });
  }

  void OnText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) override {
    Sync(p, kText);
    int64_t h = origin.h;
    // A text opcode holds at most 255 bytes: longer runs continue where the previous
    // piece ends. An origin is 16 bits: a piece that would start past 32767, and all
    // after it, lie right of any frame and are left out (written, they would wrap round
    // into view).
    for (int32_t done = 0; done < count && h <= INT16_MAX;) {
      const uint8_t n = uint8_t(std::min<int32_t>(count - done, 255));
      writer_.Text(Point{origin.v, int16_t(h)}, bytes + done, n);
      h += tbtext::MeasureText(p, bytes + done, n);
      done += n;
    }
  }

 private:
  enum : unsigned { kPenSize = 1, kPenMode = 2, kText = 4 };

  static unsigned VerbState(QDVerb verb) {
    switch (verb) {
      case QDVerb::frame: return kPenSize | kPenMode;
      case QDVerb::paint:
      case QDVerb::fill: return kPenMode;
      default: return 0;
    }
  }

  void Sync(GrafPort* p, unsigned what) {
    if (p->clipGen != clipGen_) {
      clipGen_ = p->clipGen;
      if (!geom::Equal(p->clipRgn, lastClip_)) {
        lastClip_ = p->clipRgn;
        WriteClip();
      }
    }
    // Colours matter to every verb but invert; writing them for it too keeps this simple.
    if (!SameColor(p->rgbFgColor, state_.fg)) writer_.FgColor(state_.fg = p->rgbFgColor);
    if (!SameColor(p->rgbBkColor, state_.bk)) writer_.BkColor(state_.bk = p->rgbBkColor);
    if ((what & kPenSize) && (p->pnSize.h != state_.penSize.h || p->pnSize.v != state_.penSize.v))
      writer_.PenSize(state_.penSize = p->pnSize);
    if ((what & kPenMode) && p->pnMode != state_.penMode) writer_.PenMode(state_.penMode = p->pnMode);
    if (what & kText) {
      if (p->txFont != state_.txFont || !fontNamed_) {
        writer_.TxFont(state_.txFont = p->txFont, kFamilyName);
        fontNamed_ = true;
      }
      // The system font is drawn bold whatever the face says; saying so in the picture
      // lets readers that map font numbers to plain families draw it bold too, and
      // changes nothing on replay here.
      const uint8_t face = uint8_t(p->txFace | (p->txFont == 0 ? bold : 0));
      if (face != state_.txFace) writer_.TxFace(state_.txFace = face);
      if (p->txSize != state_.txSize) writer_.TxSize(state_.txSize = p->txSize);
      if (p->txMode != state_.txMode) writer_.TxMode(state_.txMode = p->txMode);
    }
  }

  // Replay clips to the frame anyway; limiting the written clip to it keeps a wide-open
  // clip (coordinates of -32768) out of the file, which some readers reject.
  void WriteClip() {
    geom::Region clip;
    geom::Combine(lastClip_, frame_, geom::RgnOp::sect, clip);
    writer_.ClipRegion(clip);
  }

  PicHandle pic_;
  pict::Writer writer_;
  geom::Region frame_;
  pict::State state_;
  geom::Region lastClip_;
  uint32_t clipGen_ = 0;
  bool fontNamed_ = false;
};

// ---------------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------------

int32_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return int32_t(std::clamp<int64_t>(q, INT32_MIN / 2, INT32_MAX / 2));
}

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Picture coordinates -> port coordinates: picFrame onto dstRect.
struct Mapping {
  int32_t fl, ft, fw, fh, dl, dt, dw, dh;

  int32_t H(int32_t h) const { return dl + FloorDiv(int64_t(h - fl) * dw, fw); }
  int32_t V(int32_t v) const { return dt + FloorDiv(int64_t(v - ft) * dh, fh); }
  Point Map(Point p) const { return Point{Clamp16(V(p.v)), Clamp16(H(p.h))}; }
  Rect Map(const Rect& r) const {
    return Rect{Clamp16(V(r.top)), Clamp16(H(r.left)), Clamp16(V(r.bottom)), Clamp16(H(r.right))};
  }
  bool Identity() const { return fl == dl && ft == dt && fw == dw && fh == dh; }
  // A length along h or v (pen sizes, text sizes), rounded, at least 1 when positive.
  static int16_t Scale(int32_t len, int32_t num, int32_t den) {
    if (len <= 0) return int16_t(len);
    return Clamp16(std::max<int64_t>(1, (int64_t(len) * num + den / 2) / den));
  }

  void Map(const geom::Region& in, geom::Region& out) const {
    if (Identity()) {
      out = in;
      return;
    }
    auto clampC = [](int32_t c) { return std::clamp(c, geom::kCoordMin, geom::kCoordMax); };
    geom::RegionBuilder builder(out);
    std::vector<int32_t> xs;
    for (const geom::Band& b : in.bands) {
      const int32_t top = clampC(V(b.top)), bottom = clampC(V(b.bottom));
      if (bottom <= top) continue;
      xs.clear();
      for (uint32_t i = 0; i + 1 < b.count; i += 2) {
        const int32_t l = clampC(H(in.xs[b.first + i])), r = clampC(H(in.xs[b.first + i + 1]));
        if (r > l) {
          xs.push_back(l);
          xs.push_back(r);
        }
      }
      if (!xs.empty()) builder.AddBand(top, bottom, xs.data(), uint32_t(xs.size()));
    }
    builder.Finish();
  }
};

// How much drawing one replay may do, in units of about one pixel of a plain fill
// (some 0.07 ns here). A real picture paints its destination a few times over; a
// hostile one can say "paint the same rectangle" hundreds of thousands of times in a
// few hundred kilobytes, or ask for glyphs of a new size in every opcode. The budget
// grows with the visible destination and with the stream's length, and is capped so
// that no picture keeps the caller for more than about a third of a second. The
// costs follow measurements of the raster: per opcode, per line step and pixel, per
// shape pixel, per region entry, and for text per glyph, per glyph first drawn in a
// style (FreeType renders it) and per style (a new strike). While the clip is not a
// rectangle, every span the raster paints walks the intervals of the clip's row from
// the left: a comb of single pixels makes one row of a rectangle cost as much as a
// thousand rows of a plain fill.
class WorkBudget {
 public:
  static constexpr int64_t kAreaMultiple = 256;  // times the visible destination
  static constexpr int64_t kPerStreamByte = 2048;
  static constexpr int64_t kAllowance = int64_t(1) << 28;
  static constexpr int64_t kCap = int64_t(1) << 32;
  static constexpr int64_t kPerOpcode = 1000;
  static constexpr int64_t kPerLineStep = 150;
  static constexpr int64_t kPerLinePixel = 3;
  static constexpr int64_t kPerRegionEntry = 400;
  static constexpr int64_t kPerClipEntry = 60;  // a region intersected with a clip region
  static constexpr int64_t kPerClipInterval = 80;  // a clip interval passed or painted by one span
  static constexpr int64_t kPerGlyph = 2000;
  static constexpr int64_t kPerGlyphPixel = 6;      // a glyph rendered again when the cache is full
  static constexpr int64_t kPerVisibleTextPixel = 50;
  static constexpr int64_t kPerNewGlyph = 400000;
  static constexpr int64_t kPerNewGlyphPixel = 50;
  static constexpr int64_t kPerNewStyle = 2000000;

  WorkBudget(const geom::IRect& visible, size_t streamBytes) : visible_(visible) {
    limit_ = std::min(kCap, kAreaMultiple * VisibleArea(visible) + kPerStreamByte * int64_t(streamBytes) + kAllowance);
  }

  // Asked before each opcode: false, and stopped() from then on, once the
  // drawing so far and the opcode's own cost are more than the budget.
  bool Opcode() {
    if (spent_ + kPerOpcode > limit_) {
      stopped_ = true;
      return false;
    }
    Spend(kPerOpcode);
    ++opcodes_;
    return true;
  }
  bool stopped() const { return stopped_; }
  uint64_t opcodes() const { return opcodes_; }

  // The clip the drawing goes through (the port's effective clip), each time it changes.
  void SetClip(const geom::Region& clip) {
    clipBox_ = clip.bbox;
    clipIntervals_ = 0;
    clipEntries_ = 0;
    if (geom::IsRect(clip)) return;
    for (const geom::Band& b : clip.bands) clipIntervals_ = std::max<int64_t>(clipIntervals_, b.count / 2);
    clipEntries_ = Entries(clip);
  }

  // A filled or framed shape inside r (port coordinates): weight times its visible area,
  // and, inside a clip that is not a rectangle, at most spansPerRow spans in each row.
  void Shape(const Rect& r, int64_t weight, int64_t spansPerRow) {
    const geom::IRect box = geom::FromRect(r);
    Spend(weight * VisibleArea(box));
    if (!box.empty()) Spend(SpanCost(spansPerRow * ClipRows(box.top, box.bottom)));
  }
  static int64_t RegionCost(const geom::Region& rgn) { return kPerRegionEntry * Entries(rgn); }
  static int64_t ClipCost(const geom::Region& clip) { return geom::IsRect(clip) ? 0 : kPerClipEntry * Entries(clip); }
  // Filling a region (port coordinates) inside a clip that is not a rectangle: the
  // region is intersected with all of the clip, and each row of each rectangle of the
  // result is a span. A row holds at most one rectangle in every two pixels, and, for a
  // region filled as it is, no more than the region's and the clip's intervals together
  // (a frame is the region less its inset, computed by the raster).
  int64_t RegionClipCost(const geom::Region& rgn, bool framed) const {
    if (!clipEntries_) return 0;
    const int64_t w = int64_t(std::min(rgn.bbox.right, clipBox_.right)) - std::max(rgn.bbox.left, clipBox_.left);
    if (w <= 0) return kPerClipEntry * clipEntries_;
    int64_t perRow = (w + 1) / 2;
    if (!framed) {
      int64_t intervals = 0;
      for (const geom::Band& b : rgn.bands) intervals = std::max<int64_t>(intervals, b.count / 2);
      perRow = std::min(perRow, intervals + clipIntervals_);
    }
    return kPerClipEntry * clipEntries_ + SpanCost(perRow * ClipRows(rgn.bbox.top, rgn.bbox.bottom));
  }
  // How many bands and x values a region may still have: what the budget has left for them.
  size_t AffordableRegionEntries() const {
    return spent_ >= limit_ ? 0 : size_t((limit_ - spent_) / kPerRegionEntry);
  }
  // Work an opcode is about to do: spent, and false (stopped() from then on) when it takes
  // the drawing past the budget, so that the opcode that would overrun it is not drawn:
  // one opcode may cost more than all the rest (a region framed with a tall pen).
  bool Afford(int64_t units) {
    Spend(units);
    if (spent_ > limit_) stopped_ = true;
    return !stopped_;
  }
  // The raster steps along the part of the line that can reach the visible box.
  void Line(Point a, Point b, Point pen) {
    const int64_t pw = std::max<int64_t>(pen.h, 0), ph = std::max<int64_t>(pen.v, 0);
    double x0 = a.h, y0 = a.v, x1 = b.h, y1 = b.v;
    if (!ClipSegment(visible_.left - pw, visible_.top - ph, visible_.right, visible_.bottom, x0, y0, x1, y1)) return;
    const int64_t dh = int64_t(std::abs(x1 - x0)) + 1, dv = int64_t(std::abs(y1 - y0)) + 1;
    const int64_t swept = std::min(dh * ph + dv * pw + pw * ph, VisibleArea(visible_));
    Spend(kPerLineStep * std::max(dh, dv) + kPerLinePixel * swept);
    // One span a row of the pen's sweep.
    Spend(SpanCost(std::min(dv + ph, ClipRows(visible_.top, visible_.bottom))));
  }
  void Text(int16_t font, uint8_t face, int16_t size, Point origin, const unsigned char* bytes, uint8_t count) {
    const int64_t em = text::PixelSize(size);
    // The run's box, about an em high and an em a glyph wide, as far as it is visible.
    const int64_t right = std::min<int64_t>(int64_t(origin.h) + em * count, geom::kCoordMax);
    Spend(kPerVisibleTextPixel *
          VisibleArea(geom::IRect{origin.h, int32_t(origin.v - em), int32_t(right), int32_t(origin.v + em / 2)}));
    const uint64_t style = (uint64_t(uint16_t(font)) << 40) | (uint64_t(face) << 32) | (uint64_t(em) << 8);
    if (seenStyles_.insert(style).second) Spend(kPerNewStyle);
    Spend(kPerGlyph * count);
    if (spent_ > limit_) return;  // not drawn: no need to open the strike
    // Glyphs are rendered only where they can reach the clip's bounds, found as the
    // painter finds them: the run's ink box, then glyph by glyph from the left until one
    // starts right of it (every later one lies further right).
    text::StrikeReader reader(font, size, face);
    if (!reader) return;
    int32_t inkLeft, inkRight, inkAbove, inkBelow, ulOffset, ulThick;
    reader.InkBounds(&inkLeft, &inkRight, &inkAbove, &inkBelow);
    reader.UnderlineRows(&ulOffset, &ulThick);
    const int64_t width = reader.TotalAdvance(bytes, count);
    const int64_t x0 = std::max<int64_t>(origin.h + std::min(0, inkLeft), clipBox_.left);
    const int64_t x1 = std::min<int64_t>(origin.h + width + inkRight, clipBox_.right);
    const int64_t y0 = std::max<int64_t>(origin.v - inkAbove, clipBox_.top);
    const int64_t below = std::max(inkBelow, (face & underline) ? ulOffset + ulThick : 0);
    const int64_t y1 = std::min<int64_t>(origin.v + below, clipBox_.bottom);
    if (x1 <= x0 || y1 <= y0) return;
    // The mask is painted as runs: at most one in every two pixels of a row.
    Spend(SpanCost((y1 - y0) * ((x1 - x0 + 1) / 2)));
    int64_t pen = origin.h;
    for (uint8_t i = 0; i < count; ++i) {
      const int64_t glyphPen = pen;
      pen += reader.Advance(bytes[i]);
      if (glyphPen + inkLeft >= x1) break;
      if (pen + inkRight <= x0) continue;
      Spend(kPerGlyphPixel * em * em);
      if (seenGlyphs_.insert(style | bytes[i]).second) Spend(kPerNewGlyph + kPerNewGlyphPixel * em * em);
    }
  }

 private:
  static int64_t Entries(const geom::Region& rgn) { return int64_t(rgn.bands.size() + rgn.xs.size()); }
  void Spend(int64_t units) { spent_ = std::min(spent_ + units, kCap * 2); }
  // Spans painted through the clip: nothing more than their pixels while it is a rectangle.
  int64_t SpanCost(int64_t spans) const {
    return clipIntervals_ ? std::min(kPerClipInterval * clipIntervals_ * spans, kCap * 2) : 0;
  }
  int64_t ClipRows(int32_t top, int32_t bottom) const {
    return std::max<int64_t>(0, int64_t(std::min(bottom, clipBox_.bottom)) - std::max(top, clipBox_.top));
  }
  int64_t VisibleArea(const geom::IRect& r) const {
    const int64_t w = int64_t(std::min(r.right, visible_.right)) - std::max(r.left, visible_.left);
    const int64_t h = int64_t(std::min(r.bottom, visible_.bottom)) - std::max(r.top, visible_.top);
    return w > 0 && h > 0 ? w * h : 0;
  }
  // Liang-Barsky: the part of the segment inside [l, r] x [t, b]; false when none.
  static bool ClipSegment(double l, double t, double r, double b, double& x0, double& y0, double& x1, double& y1) {
    double lo = 0, hi = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0 - l, r - x0, y0 - t, b - y0};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        if (q[i] < 0) return false;
        continue;
      }
      const double u = q[i] / p[i];
      if (p[i] < 0) lo = std::max(lo, u);
      else hi = std::min(hi, u);
      if (lo > hi) return false;
    }
    x1 = x0 + hi * dx;
    y1 = y0 + hi * dy;
    x0 += lo * dx;
    y0 += lo * dy;
    return true;
  }

  geom::IRect visible_;
  geom::IRect clipBox_{0, 0, 0, 0};
  int64_t clipIntervals_ = 0, clipEntries_ = 0;  // the largest band's intervals and the size, or 0 for a rectangle
  int64_t limit_ = 0, spent_ = 0;
  uint64_t opcodes_ = 0;
  bool stopped_ = false;
  std::set<uint64_t> seenStyles_, seenGlyphs_;
};

class Replayer final : public pict::Visitor {
 public:
  Replayer(GrafPort* p, const Mapping& m, const geom::Region& baseClip, WorkBudget& budget)
      : p_(p), m_(m), base_(baseClip), budget_(budget),
        portClipCost_(WorkBudget::ClipCost(baseClip) + WorkBudget::ClipCost(p->visRgn)) {
    budget_.SetClip(QDEffectiveClip(p_));
  }

  bool Continue() override { return budget_.Opcode(); }
  size_t RegionEntries() override { return budget_.AffordableRegionEntries(); }

  void OnClip(const geom::Region& rgn) override {
    // Paid before the work: the region is mapped, intersected with the destination's clip
    // and then with the port's visible region.
    if (!budget_.Afford(WorkBudget::RegionCost(rgn) + portClipCost_)) return;
    geom::Region mapped;
    m_.Map(rgn, mapped);
    geom::Combine(mapped, base_, geom::RgnOp::sect, p_->clipRgn);
    QDInvalidateClip(p_);
    budget_.SetClip(QDEffectiveClip(p_));
  }
  void OnPenSize(Point s) override {
    p_->pnSize = Point{Mapping::Scale(s.v, m_.dh, m_.fh), Mapping::Scale(s.h, m_.dw, m_.fw)};
  }
  void OnPenMode(int16_t mode) override { p_->pnMode = mode; }
  void OnRGBFgColor(const RGBColor& c) override { p_->rgbFgColor = c; }
  void OnRGBBkColor(const RGBColor& c) override { p_->rgbBkColor = c; }
  void OnFgColor(int32_t c) override { ForeColor(c); }
  void OnBkColor(int32_t c) override { BackColor(c); }
  void OnTxFont(int16_t f) override { p_->txFont = f; }
  void OnTxFace(uint8_t f) override { p_->txFace = f; }
  void OnTxSize(int16_t s) override { txSize_ = s; ApplyTextSize(); }
  void OnTxMode(int16_t m) override { p_->txMode = m; }
  void OnLine(Point from, Point to) override {
    const Point a = m_.Map(from), b = m_.Map(to);
    budget_.Line(a, b, p_->pnSize);
    if (!budget_.Afford(0)) return;  // this opcode's own cost overruns the budget
    QDLinePrimitive(p_, a, b);
    p_->pnLoc = b;
  }
  void OnRect(pict::Verb v, const Rect& r) override {
    const Rect mapped = m_.Map(r);
    budget_.Shape(mapped, 1, v == pict::kFrame ? 2 : 1);  // a frame's sides are two spans a row
    if (!budget_.Afford(0)) return;
    QDRectPrimitive(p_, QDVerb(v), mapped);
  }
  void OnOval(pict::Verb v, const Rect& r) override {
    const Rect mapped = m_.Map(r);
    budget_.Shape(mapped, 2, v == pict::kFrame ? 2 : 1);
    if (!budget_.Afford(0)) return;
    QDOvalPrimitive(p_, QDVerb(v), mapped);
  }
  void OnRegion(pict::Verb v, const geom::Region& rgn) override {
    // A frame insets the region by the pen: its bands are merged a pen's height at a time.
    const int64_t pen = v == pict::kFrame ? 1 + std::max<int64_t>(std::max(p_->pnSize.v, p_->pnSize.h), 0) : 1;
    if (!budget_.Afford(WorkBudget::RegionCost(rgn))) return;  // before it is mapped
    m_.Map(rgn, scratch_);
    budget_.Shape(geom::ToRect(scratch_.bbox), 1, 0);
    if (!budget_.Afford(pen * WorkBudget::RegionCost(scratch_) + budget_.RegionClipCost(scratch_, v == pict::kFrame)))
      return;
    QDRegionPrimitive(p_, QDVerb(v), &scratch_);
  }
  void OnText(Point origin, const unsigned char* bytes, uint8_t count) override {
    if (count == 0) return;
    const Point o = m_.Map(origin);
    budget_.Text(p_->txFont, p_->txFace, p_->txSize, o, bytes, count);
    if (!budget_.Afford(0)) return;
    QDTextPrimitive(p_, bytes, count, o, tbtext::Painter());
    p_->pnLoc = o;
  }

  // Text sizes follow the vertical scale (size 0 is 12 points before scaling).
  void ApplyTextSize() {
    p_->txSize = m_.Identity() ? txSize_ : Mapping::Scale(txSize_ <= 0 ? 12 : txSize_, m_.dh, m_.fh);
  }

 private:
  GrafPort* p_;
  Mapping m_;
  const geom::Region& base_;
  WorkBudget& budget_;
  geom::Region scratch_;
  const int64_t portClipCost_;  // a clip intersected with the port's, while that is no rectangle
  int16_t txSize_ = 0;
};

// The port state a replay changes, put back afterwards.
struct SavedState {
  Point pnLoc, pnSize;
  int16_t pnMode;
  Pattern pnPat;
  RGBColor fg, bk;
  int16_t txFont, txSize, txMode;
  Style txFace;
  geom::Region clip;

  explicit SavedState(const GrafPort* p)
      : pnLoc(p->pnLoc), pnSize(p->pnSize), pnMode(p->pnMode), pnPat(p->pnPat), fg(p->rgbFgColor),
        bk(p->rgbBkColor), txFont(p->txFont), txSize(p->txSize), txMode(p->txMode), txFace(p->txFace),
        clip(p->clipRgn) {}

  void Restore(GrafPort* p) const {
    p->pnLoc = pnLoc;
    p->pnSize = pnSize;
    p->pnMode = pnMode;
    p->pnPat = pnPat;
    p->rgbFgColor = fg;
    p->rgbBkColor = bk;
    p->txFont = txFont;
    p->txSize = txSize;
    p->txMode = txMode;
    p->txFace = txFace;
    p->clipRgn = clip;
    QDInvalidateClip(p);
  }
};

// The bytes of a live picture handle, or false with the reason.
bool PictureBytes(PicHandle pic, Size* size) {
  if (!pic) {
    tLastError = "no picture (NULL handle)";
    return false;
  }
  const Size n = GetHandleSize(reinterpret_cast<Handle>(pic));
  if (MemError() != noErr || !*pic) {
    tLastError = "the picture handle is not a live handle";
    return false;
  }
  *size = n;
  return true;
}

OSErr Fail(OSErr err, std::string message) {
  tLastError = std::move(message);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The calls
// ---------------------------------------------------------------------------------

PicHandle OpenPicture(const Rect* picFrame) {
  GrafPort* p = QDCurrentPort();
  if (!p || !picFrame || p->pictureRecorder) return nullptr;  // one recording per port
  // The handle holds a complete empty picture from the start, so it is valid even if
  // growing it at ClosePicture fails.
  std::vector<uint8_t> empty = pict::Writer(*picFrame).Finish();
  Handle h = NewHandle(Size(empty.size()));
  if (!h) return nullptr;
  std::memcpy(*h, empty.data(), empty.size());
  PicHandle pic = reinterpret_cast<PicHandle>(h);
  Recorder* rec = new (std::nothrow) Recorder(pic, *picFrame);
  if (!rec) {
    DisposeHandle(h);
    return nullptr;
  }
  rec->Start(p);
  p->pictureRecorder = rec;
  p->pictureState = rec;
  HidePen();
  return pic;
}

void ClosePicture(void) {
  GrafPort* p = QDCurrentPort();
  if (!p || !p->pictureState) return;
  Recorder* rec = static_cast<Recorder*>(p->pictureState);
  p->pictureRecorder = nullptr;
  p->pictureState = nullptr;
  ShowPen();
  std::vector<uint8_t> bytes = rec->Finish();
  Handle h = reinterpret_cast<Handle>(rec->picture());
  delete rec;
  GetHandleSize(h);
  if (MemError() != noErr) return;  // killed while recording
  SetHandleSize(h, Size(bytes.size()));
  if (MemError() == noErr) std::memcpy(*h, bytes.data(), bytes.size());
}

void QDPictureAbandonPort(GrafPort* p) {
  if (!p || !p->pictureState) return;
  Recorder* rec = static_cast<Recorder*>(p->pictureState);
  p->pictureRecorder = nullptr;
  p->pictureState = nullptr;
  delete rec;
}

void KillPicture(PicHandle myPicture) {
  if (myPicture) DisposeHandle(reinterpret_cast<Handle>(myPicture));
}

void DrawPicture(PicHandle myPicture, const Rect* dstRect) {
  tLastError.clear();
  GrafPort* p = QDCurrentPort();
  if (!p || !dstRect) return;
  Size size = 0;
  if (!PictureBytes(myPicture, &size)) return;
  Handle h = reinterpret_cast<Handle>(myPicture);
  const SInt8 handleState = HGetState(h);
  HLock(h);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(*h);
  pict::Header header;
  std::string error;
  if (!pict::ReadHeader(data, size_t(size), &header, &error)) {
    tLastError = error;
  } else if (EmptyRect(&header.frame)) {
    tLastError = "the picture's frame is empty";
  } else if (!EmptyRect(dstRect)) {
    const Rect& f = header.frame;
    const Mapping m{f.left, f.top, int32_t(f.right) - f.left, int32_t(f.bottom) - f.top,
                    dstRect->left, dstRect->top, int32_t(dstRect->right) - dstRect->left,
                    int32_t(dstRect->bottom) - dstRect->top};
    const SavedState saved(p);
    geom::Region dst, base;
    geom::SetRect(dst, geom::FromRect(*dstRect));
    geom::Combine(saved.clip, dst, geom::RgnOp::sect, base);
    // A picture starts from the default state, whatever the port's.
    p->pnSize = Point{1, 1};
    p->pnMode = patCopy;
    p->rgbFgColor = RGBColor{0, 0, 0};
    p->rgbBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    p->txFont = 0;
    p->txFace = 0;
    p->txMode = srcOr;
    p->clipRgn = base;
    QDInvalidateClip(p);
    WorkBudget budget(QDEffectiveClip(p).bbox, size_t(size));
    Replayer replay(p, m, base, budget);
    replay.OnPenSize(Point{1, 1});  // the default pen, scaled like any other
    replay.ApplyTextSize();
    bool walked = false;
    try {
      walked = pict::Walk(data, size_t(size), replay, &error);
    } catch (const std::bad_alloc&) {
      // The budget keeps a picture's regions and text in proportion to the destination,
      // but the memory may still run out in a full process.
      error = "not enough memory to draw the picture (stopped after " + std::to_string(budget.opcodes()) + " opcodes)";
    }
    if (!walked)
      tLastError = error;
    else if (budget.stopped())
      tLastError = "the picture was stopped after " + std::to_string(budget.opcodes()) +
                   " opcodes: it asks for far more drawing than a picture of " + std::to_string(size) +
                   " bytes needs in a destination of " + std::to_string(m.dw) + " x " + std::to_string(m.dh) +
                   " (a damaged or hostile picture)";
    saved.Restore(p);
  }
  HSetState(h, handleState);
}

// ---------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------

Rect TBGetPictureFrame(PicHandle picture) {
  Size size = 0;
  pict::Header header;
  if (!PictureBytes(picture, &size) ||
      !pict::ReadHeader(reinterpret_cast<const uint8_t*>(*picture), size_t(size), &header, nullptr))
    return Rect{0, 0, 0, 0};
  return header.frame;
}

OSErr TBWritePictureFile(PicHandle picture, const char* path) {
  tLastError.clear();
  if (!path || !*path) return Fail(paramErr, "no file path for the picture");
  Size size = 0;
  if (!PictureBytes(picture, &size)) return Fail(paramErr, tLastError + " (writing " + path + ")");
  std::string why;
  pict::Header header;
  if (!pict::ReadHeader(reinterpret_cast<const uint8_t*>(*picture), size_t(size), &header, &why))
    return Fail(paramErr, std::string(path) + ": the handle does not hold a picture: " + why);
  // Copy first: the handle may move while the file is written.
  std::vector<uint8_t> bytes(kFileHeader + size_t(size), 0);
  std::memcpy(bytes.data() + kFileHeader, *picture, size_t(size));
  const tbres::Error e = tbres::WriteFileAtomically(path, bytes);
  if (!e.ok()) return Fail(e.code, e.message);
  return noErr;
}

OSErr TBReadPictureFile(const char* path, PicHandle* outPicture) {
  tLastError.clear();
  if (outPicture) *outPicture = nullptr;
  if (!path || !*path || !outPicture) return Fail(paramErr, "no file path or result for the picture");
  FILE* f = std::fopen(path, "rb");
  if (!f) return Fail(fnfErr, std::string(path) + ": cannot open: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  bool tooBig = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > size_t(kMaxFileBytes)) {
      tooBig = true;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  const bool readErr = std::ferror(f) != 0;
  std::fclose(f);
  if (readErr) return Fail(ioErr, std::string(path) + ": read error");
  if (tooBig) return Fail(paramErr, std::string(path) + ": larger than 64 MB, not taken as a picture");
  // With the usual 512-byte file header, or bare picture bytes. The version-1 mark is only
  // two bytes, which a bare picture can hold at 522 by chance (and a header at 10): where
  // both places read as a picture, the one that looks more like one wins, the file header
  // on a tie.
  auto likeness = [&](size_t at, std::string* why) {
    pict::Header h;
    if (bytes.size() <= at || !pict::ReadHeader(bytes.data() + at, bytes.size() - at, &h, why)) return 0;
    int score = 1;
    if (h.frame.right > h.frame.left && h.frame.bottom > h.frame.top) ++score;
    if (uint16_t(h.picSize) == uint16_t(bytes.size() - at)) ++score;
    if (h.version == 2) ++score;  // a four-byte mark, then the header opcode
    return score;
  };
  std::string why;
  const int withHeader = likeness(kFileHeader, nullptr), bare = likeness(0, &why);
  size_t start = 0;
  if (withHeader > 0 && withHeader >= bare)
    start = kFileHeader;
  else if (bare == 0)
    return Fail(paramErr, std::string(path) + ": not a picture file: " + why);
  Handle h = NewHandle(Size(bytes.size() - start));
  if (!h) return Fail(memFullErr, std::string(path) + ": no memory for the picture");
  std::memcpy(*h, bytes.data() + start, bytes.size() - start);
  *outPicture = reinterpret_cast<PicHandle>(h);
  return noErr;
}

const char* TBLastPictureError(void) { return tLastError.c_str(); }
