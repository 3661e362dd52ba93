// Text services: messages to the user, number formatting, joining strings
// and items of detached string lists.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include "core/services.h"
#include "services/data_format.h"

extern "C" void KymoHostShowAlert(ConstStr255Param text) { kymo::TheHost().ShowAlert(kymo::PascalToUTF8(text)); }

extern "C" void KymoHostShowNote(ConstStr255Param text) { kymo::TheHost().ShowNote(kymo::PascalToUTF8(text)); }

// `digits` decimals after the point (0..15). With the flag set the decimals
// are all written ("-120.0"); without it trailing zeros and a bare point are
// dropped ("-120", "2.5"). A value that rounds to zero has no minus sign;
// a value that is not a finite number reads "?".
extern "C" void KymoHostNumberToText(StringPtr text, double value, int32_t digits, uint32_t flag) {
  if (!text) return;
  if (!std::isfinite(value)) {
    kymo::services::ToPascalString("?", text);
    return;
  }
  if (digits < 0) digits = 0;
  if (digits > 15) digits = 15;
  char buffer[400];
  int n = static_cast<int>(kymo::services::FormatFixed(value, static_cast<int>(digits), buffer, sizeof buffer));
  if (n <= 0 || n > 255) n = std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(digits), value);
  if (n < 0) n = 0;
  std::string s(buffer, static_cast<size_t>(n));
  if (!flag) {
    size_t point = s.find('.');
    size_t exponent = s.find('e');
    if (point != std::string::npos && exponent == std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  kymo::services::ToPascalString(s, text);
}

// Appends source to destination, cut at 255 characters.
extern "C" void KymoHostAppendString(StringPtr destination, ConstStr255Param source) {
  if (!destination || !source) return;
  size_t have = destination[0];
  size_t add = source[0];
  if (have + add > 255) add = 255 - have;
  std::memmove(destination + 1 + have, source + 1, add);
  destination[0] = static_cast<unsigned char>(have + add);
}

// Item `index` (from 1) of a detached 'STR#': a big-endian count and then
// length-prefixed strings. Anything out of range or cut short gives "".
extern "C" void KymoHostGetListString(Handle list, int32_t index, StringPtr text) {
  if (!text) return;
  text[0] = 0;
  if (!list) return;
  if (!TBIsValidHandle(list)) {
    kymo::TheHost().ReportProblem("HostGetListString: not a live handle");
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(*list);
  int32_t size = GetHandleSize(list);
  if (!bytes || size < 2 || index < 1) return;
  int32_t count = (bytes[0] << 8) | bytes[1];
  if (index > count) return;
  int32_t at = 2;
  for (int32_t item = 1; item < index; ++item) {
    if (at >= size) return;
    at += 1 + bytes[at];
  }
  if (at >= size) return;
  int32_t length = bytes[at];
  if (at + 1 + length > size) return;
  text[0] = static_cast<unsigned char>(length);
  std::memcpy(text + 1, bytes + at + 1, static_cast<size_t>(length));
}
