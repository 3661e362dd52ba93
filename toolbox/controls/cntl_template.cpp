/*
 * Decodes 'CNTL' resource bytes into a CntlTemplate, filling the caller's struct only when the
 * whole read succeeded.
 */
#include "controls/cntl_template.h"

#include "windows/template_reader.h"

namespace tbtmpl {

bool ParseCNTL(const uint8_t* data, size_t size, CntlTemplate* out, std::string* error) {
  Reader r(data, size);
  CntlTemplate t;
  // The && chain stops at the first failing read; the maximum precedes the minimum.
  r.ReadRect(&t.bounds, "bounds") && r.S16(&t.value, "value") && r.Flag(&t.visible, "visible flag") &&
      r.S16(&t.max, "maximum") && r.S16(&t.min, "minimum") && r.S16(&t.procID, "procID") &&
      r.S32(&t.refCon, "refCon") && r.PString(&t.title, "title");
  if (r.Failed()) {
    if (error) *error = r.Error();
    return false;
  }
  *out = t;
  return true;
}

}  // namespace tbtmpl
