// The 'DLOG' and 'DITL' resources.
//
// 'DITL': item count - 1 (16 bits), then per item a 4-byte placeholder, the rectangle,
// the kind byte (bit 7 = disabled) and the kind's data: a length byte and that many
// bytes, padded to an even length (text for buttons, check boxes, radio buttons, static
// and edit text; a 16-bit resource id for resource controls, icons and pictures; nothing
// for user items).
#pragma once
#include <toolbox/MacTypes.h>

#include <string>
#include <vector>

namespace tbtmpl {

struct DlogTemplate {
  Rect bounds{0, 0, 0, 0};
  int16_t procID = 0;
  bool visible = false;
  bool goAway = false;
  int32_t refCon = 0;
  int16_t itemsID = 0;
  std::string title;
  uint16_t positioning = 0;
};

struct DitlItem {
  uint8_t kind = 0;  // without the disabled bit
  bool disabled = false;
  Rect rect{0, 0, 0, 0};
  std::string text;    // text items
  int16_t resID = 0;   // resource controls, icons, pictures
  std::string data;    // the raw data of other kinds (help items)
};

bool ParseDLOG(const uint8_t* data, size_t size, DlogTemplate* out, std::string* error);
// At most kMaxDitlItems items; a count beyond the items present is an error.
constexpr size_t kMaxDitlItems = 1000;
bool ParseDITL(const uint8_t* data, size_t size, std::vector<DitlItem>* out, std::string* error);

}  // namespace tbtmpl
