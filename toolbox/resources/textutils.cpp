// Pascal-string utilities that need the Resource Manager ('STR#' lists) or none at all.

#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>

#include <cstdio>
#include <cstring>

void NumToString(int32_t theNum, StringPtr theString) {
  if (!theString) return;
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(theNum));
  theString[0] = static_cast<unsigned char>(n);
  std::memcpy(theString + 1, buf, size_t(n));
}

void GetIndString(StringPtr theString, int16_t strListID, int16_t index) {
  if (!theString) return;
  theString[0] = 0;
  Handle list = GetResource(FOUR_CC('S', 'T', 'R', '#'), strListID);
  if (!list) return;
  if (!*list) LoadResource(list);  // got while loading was off
  const Size size = GetHandleSize(list);
  if (!*list || size < 2 || index < 1) return;
  // A list is a 16-bit big-endian count and that many Pascal strings; a damaged
  // list yields an empty string instead of reading past its end.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*list);
  const int count = (p[0] << 8) | p[1];
  if (index > count) return;
  Size at = 2;
  for (int i = 1; i < index; ++i) {
    if (at >= size) return;
    at += 1 + p[at];
  }
  if (at >= size || at + 1 + p[at] > size) return;
  std::memcpy(theString, p + at, size_t(1 + p[at]));
}
