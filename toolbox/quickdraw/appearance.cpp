// Theme drawing state: a saved copy of the current port's pen, colours and text settings.
#include <toolbox/Appearance.h>

#include <cstring>
#include <new>

#include "quickdraw/qd_internal.h"

// Copies the current port's pen, colours and text settings into a heap record that the caller owns
// until disposal, and writes them back into whichever port is current at restore time. Normalising
// saves nothing, so a state must be taken first if the old settings matter. Handles passed back in
// must carry the tag, or the call returns paramErr.
struct OpaqueThemeDrawingState {
  static constexpr uint32_t kMagic = 0x5448'4D53;  // 'THMS'
  uint32_t magic = kMagic;
  PenState pen;
  RGBColor fg, bg;
  int16_t txFont, txSize, txMode;
  Style txFace;
};

namespace {
OpaqueThemeDrawingState* Valid(ThemeDrawingState s) {
  return s && s->magic == OpaqueThemeDrawingState::kMagic ? s : nullptr;
}
}  // namespace

TB_API OSStatus GetThemeDrawingState(ThemeDrawingState* outState) {
  if (!outState) return paramErr;
  *outState = nullptr;
  // The result is already NULL here, so having no port or no memory leaves the caller with NULL.
  GrafPort* p = QDCurrentPort();
  if (!p) return paramErr;
  auto* s = new (std::nothrow) OpaqueThemeDrawingState();
  if (!s) return memFullErr;
  GetPenState(&s->pen);
  s->fg = p->rgbFgColor;
  s->bg = p->rgbBkColor;
  s->txFont = p->txFont;
  s->txSize = p->txSize;
  s->txFace = p->txFace;
  s->txMode = p->txMode;
  *outState = s;
  return noErr;
}

TB_API OSStatus NormalizeThemeDrawingState(void) {
  GrafPort* p = QDCurrentPort();
  if (!p) return paramErr;
  PenNormal();
  ForeColor(blackColor);
  BackColor(whiteColor);
  p->txFont = 0;
  p->txSize = 0;
  p->txFace = 0;
  p->txMode = srcOr;
  return noErr;
}

TB_API OSStatus SetThemeDrawingState(ThemeDrawingState inState, Boolean inDisposeNow) {
  OpaqueThemeDrawingState* s = Valid(inState);
  if (!s) return paramErr;
  GrafPort* p = QDCurrentPort();
  if (p) {
    SetPenState(&s->pen);
    p->rgbFgColor = s->fg;
    p->rgbBkColor = s->bg;
    p->txFont = s->txFont;
    p->txSize = s->txSize;
    p->txFace = s->txFace;
    p->txMode = s->txMode;
  }
  // Runs even with no current port: the state is then freed unrestored and paramErr returned, so
  // that error doesn't mean the handle is still live.
  if (inDisposeNow) DisposeThemeDrawingState(s);
  return p ? noErr : paramErr;
}

TB_API OSStatus DisposeThemeDrawingState(ThemeDrawingState inState) {
  OpaqueThemeDrawingState* s = Valid(inState);
  if (!s) return paramErr;
  s->magic = 0;
  delete s;
  return noErr;
}
