/*
 * Turns the raw bytes of 'DLOG' and 'DITL' resources into the templates dialogs are built from.
 * Both parsers read front to back through a Reader, which remembers a failure and its message, so
 * a run of reads can be checked once at the end. Results are built in a local and stored in out
 * only on success, so a failed parse leaves the caller's value untouched.
 */
#include "dialogs/dialog_template.h"

#include "windows/template_reader.h"

#include <toolbox/Dialogs.h>

namespace tbtmpl {

bool ParseDLOG(const uint8_t* data, size_t size, DlogTemplate* out, std::string* error) {
  Reader r(data, size);
  DlogTemplate t;
  r.ReadRect(&t.bounds, "bounds") && r.S16(&t.procID, "procID") && r.Flag(&t.visible, "visible flag") &&
      r.Flag(&t.goAway, "close box flag") && r.S32(&t.refCon, "refCon") && r.S16(&t.itemsID, "item list id") &&
      r.PString(&t.title, "title");
  if (r.Failed()) {
    if (error) *error = r.Error();
    return false;
  }
  r.AlignWord();
  // The positioning word is optional and starts at an even offset after the title. Without it the
  // template's default stays.
  if (r.Remaining() >= 2) r.U16(&t.positioning, "positioning");
  *out = t;
  return true;
}

bool ParseDITL(const uint8_t* data, size_t size, std::vector<DitlItem>* out, std::string* error) {
  Reader r(data, size);
  int16_t countMinusOne;
  if (!r.S16(&countMinusOne, "item count")) {
    if (error) *error = r.Error();
    return false;
  }
  // The stored count is one less than the number of items, so -1 is an empty list. Widening first
  // keeps 32767 + 1 from overflowing.
  int32_t count = int32_t(countMinusOne) + 1;
  if (count < 0) {
    if (error) *error = "item count " + std::to_string(count) + " is negative";
    return false;
  }
  if (static_cast<size_t>(count) > kMaxDitlItems) {
    if (error) *error = "item count " + std::to_string(count) + " is more than " + std::to_string(kMaxDitlItems);
    return false;
  }
  std::vector<DitlItem> items;
  for (int32_t i = 0; i < count; ++i) {
    std::string what = "item " + std::to_string(i + 1) + " of " + std::to_string(count);
    DitlItem item;
    uint8_t kind, len;
    if (!r.Skip(4, what.c_str()) || !r.ReadRect(&item.rect, what.c_str()) || !r.U8(&kind, what.c_str()) ||
        !r.U8(&len, what.c_str()))
      break;
    item.disabled = (kind & itemDisable) != 0;
    item.kind = kind & 0x7F;
    std::string body;
    if (!r.Bytes(len, &body, what.c_str())) break;
    switch (item.kind) {
      case kButtonDialogItem:
      case kCheckBoxDialogItem:
      case kRadioButtonDialogItem:
      case kStaticTextDialogItem:
      case kEditTextDialogItem:
        item.text = body;
        break;
      case kResourceControlDialogItem:
      case kIconDialogItem:
      case kPictureDialogItem:
        if (len != 2) {
          if (error)
            *error = what + ": a resource id item needs 2 bytes of data, found " + std::to_string(len) +
                     " (offset " + std::to_string(r.Offset() - len) + ")";
          return false;
        }
        // High byte first: 0x01 0x80 is 384. The unsigned casts keep a byte of 0x80 or more from
        // being sign-extended.
        item.resID = static_cast<int16_t>((uint8_t(body[0]) << 8) | uint8_t(body[1]));
        break;
      case kUserDialogItem:
        break;
      case kHelpDialogItem:
        item.data = body;
        break;
      default:
        if (error) *error = what + ": unknown item kind " + std::to_string(kind);
        return false;
    }
    // An item with an odd data length is followed by a pad byte, so the next one starts at an even
    // offset.
    r.AlignWord();
    items.push_back(std::move(item));
  }
  if (r.Failed()) {
    if (error) *error = r.Error();
    return false;
  }
  *out = std::move(items);
  return true;
}

}  // namespace tbtmpl
