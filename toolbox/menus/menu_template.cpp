/*
 * Decodes a menu resource field by field into a local MenuTemplate, dropping the size
 * placeholders, and moves it to the caller only on success, so a failed parse leaves *out
 * untouched.
 */
#include "menus/menu_template.h"

#include "windows/template_reader.h"

namespace tbtmpl {

bool ParseMENU(const uint8_t* data, size_t size, MenuTemplate* out, std::string* error) {
  Reader r(data, size);
  MenuTemplate t;
  int16_t width, height, filler;
  r.S16(&t.id, "menu id") && r.S16(&width, "width") && r.S16(&height, "height") && r.S16(&t.procID, "procID") &&
      r.S16(&filler, "definition filler") && r.U32(&t.enableFlags, "enable flags") && r.PString(&t.title, "title");
  while (!r.Failed() && !r.AtEnd()) {
    MenuItemTemplate item;
    std::string what = "item " + std::to_string(t.items.size() + 1);
    uint8_t len;
    // Zero is the normal end of the list; a failed length read leaves the loop too, and the Failed
    // check below tells them apart.
    if (!r.U8(&len, what.c_str()) || len == 0) break;
    if (!r.Bytes(len, &item.text, what.c_str()) || !r.U8(&item.icon, what.c_str()) ||
        !r.U8(&item.keyEquivalent, what.c_str()) || !r.U8(&item.mark, what.c_str()) ||
        !r.U8(&item.style, what.c_str()))
      break;
    t.items.push_back(std::move(item));
  }
  if (r.Failed()) {
    if (error) *error = r.Error();
    return false;
  }
  *out = std::move(t);
  return true;
}

}  // namespace tbtmpl
