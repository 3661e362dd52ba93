// The 'WIND' resource: content bounds (global), definition ID, visibility, close box,
// reference constant, title and the optional positioning word after it.
#pragma once
#include <toolbox/MacTypes.h>

#include "windows/template_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tbtmpl {

struct WindTemplate {
  Rect bounds{0, 0, 0, 0};
  int16_t procID = 0;
  bool visible = false;
  bool goAway = false;
  int32_t refCon = 0;
  std::string title;  // Mac OS Roman
  uint16_t positioning = 0;
};

// false with the reason in *error (the field and offset) for a truncated resource.
bool ParseWIND(const uint8_t* data, size_t size, WindTemplate* out, std::string* error);

// The bytes of a resource from the current resource chain; false with "'WIND' 128: ..."
// in *error when it is missing.
bool LoadResourceBytes(ResType type, int16_t id, std::vector<uint8_t>* out, std::string* error);

// A template resource from the current resource chain read with `parse` (ParseWIND,
// ParseCNTL...); false with "'WIND' 128: ..." in *error when it is missing or truncated.
template <typename T>
bool LoadTemplate(ResType type, int16_t id, bool (*parse)(const uint8_t*, size_t, T*, std::string*), T* out,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!LoadResourceBytes(type, id, &bytes, error)) return false;
  if (parse(bytes.data(), bytes.size(), out, error)) return true;
  *error = ResourceName(type, id) + ": " + *error;
  return false;
}

// Places a content rectangle as a positioning word asks (centre or alert position on
// the desktop); other values leave it where it is.
Rect ApplyPositioning(const Rect& content, uint16_t positioning, const Rect& desktop, int16_t structureTop);

}  // namespace tbtmpl
