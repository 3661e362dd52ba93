/*
 * Turns window template resources into values that window creation can use. LoadResourceBytes
 * copies the resource into a vector, ParseWIND decodes that copy through a Reader, and
 * ApplyPositioning then works out where the content goes on the desktop. Failures come back as
 * false with a message, and ParseWIND fills its output only on success.
 */
#include "windows/wind_template.h"

#include "windows/template_reader.h"

#include <toolbox/MacMemory.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>

#include <cstring>

namespace tbtmpl {

bool ParseWIND(const uint8_t* data, size_t size, WindTemplate* out, std::string* error) {
  Reader r(data, size);
  WindTemplate t;
  // The chain stops at the first field that fails; its value can be ignored because the Reader
  // keeps the error.
  r.ReadRect(&t.bounds, "bounds") && r.S16(&t.procID, "procID") && r.Flag(&t.visible, "visible flag") &&
      r.Flag(&t.goAway, "close box flag") && r.S32(&t.refCon, "refCon") && r.PString(&t.title, "title");
  if (r.Failed()) {
    if (error) *error = r.Error();
    return false;
  }
  // The fixed fields take 18 bytes, so a four-letter title ends at 23 and the next word starts at
  // 24.
  r.AlignWord();
  // The positioning word is optional (older resources end after the title).
  if (r.Remaining() >= 2) r.U16(&t.positioning, "positioning");
  *out = t;
  return true;
}

bool LoadResourceBytes(ResType type, int16_t id, std::vector<uint8_t>* out, std::string* error) {
  Handle h = GetResource(type, id);
  if (!h || !*h) {
    // Not found: the Resource Manager's own message names the files it searched.
    if (error) *error = h ? ResourceName(type, id) + ": empty" : std::string(TBResErrorMessage());
    return false;
  }
  Size n = GetHandleSize(h);
  if (n < 0) n = 0;
  out->resize(static_cast<size_t>(n));
  if (n) std::memcpy(out->data(), *h, static_cast<size_t>(n));
  return true;
}

Rect ApplyPositioning(const Rect& content, uint16_t positioning, const Rect& desktop, int16_t structureTop) {
  // The low bits say which screen or window; the stand-in has one desktop.
  uint16_t how = positioning & 0xF800;
  if (positioning == 0 || (how != 0x2800 && how != 0x3000 && how != 0x6800 && how != 0x7000 && how != 0xA800 &&
                           how != 0xB000))
    return content;
  int32_t w = content.right - content.left, h = content.bottom - content.top;
  int32_t dw = desktop.right - desktop.left, dh = desktop.bottom - desktop.top;
  // With a desktop height of 1200, content height of 200 and structureTop of 20, centring gives
  // 490 + 20 = 510 and the alert position 326 + 20 = 346.
  int32_t left = desktop.left + (dw - w) / 2;
  int32_t totalH = h + structureTop;
  bool alert = how == 0x3000 || how == 0x7000 || how == 0xB000;
  int32_t top = desktop.top + (alert ? (dh - totalH) / 3 : (dh - totalH) / 2) + structureTop;
  // A window larger than the desktop is pinned to the top and left, so its overflow goes off the
  // bottom and right.
  if (top < desktop.top + structureTop) top = desktop.top + structureTop;
  if (left < desktop.left) left = desktop.left;
  Rect r;
  r.left = static_cast<int16_t>(left);
  r.top = static_cast<int16_t>(top);
  r.right = static_cast<int16_t>(left + w);
  r.bottom = static_cast<int16_t>(top + h);
  return r;
}

}  // namespace tbtmpl
