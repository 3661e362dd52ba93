// The 'CNTL' resource: bounds, value, visibility, maximum, minimum, definition ID,
// reference constant and title.
#pragma once
#include <toolbox/MacTypes.h>

#include <string>

namespace tbtmpl {

struct CntlTemplate {
  Rect bounds{0, 0, 0, 0};
  int16_t value = 0;
  bool visible = false;
  int16_t max = 0;
  int16_t min = 0;
  int16_t procID = 0;
  int32_t refCon = 0;
  std::string title;  // Mac OS Roman
};

bool ParseCNTL(const uint8_t* data, size_t size, CntlTemplate* out, std::string* error);

}  // namespace tbtmpl
