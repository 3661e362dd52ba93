/*
 * Builds length-prefixed strings of at most 255 characters, where byte 0 holds the length and the
 * text follows without a terminator. Results come back by value, so a caller has no buffer to
 * free. Both joining overloads go through one bounded routine, and the resource loader uses it
 * with the number and code converters to word its alert when a resource is missing.
 */
#include "text/strings.h"

#include <cstring>
#include <initializer_list>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>

#include "frame/host_services.h"

namespace {

// Sets just the length byte; the other 255 bytes stay indeterminate, so readers must go by the
// length.
Str255Value Empty() {
  Str255Value s;
  s.text[0] = 0;
  return s;
}

// Both limits count the length byte, which is why total starts at 1. With capacity 256 and parts
// of 200 and 100 characters, total is 301 and n is 256, so the parts give 200 and then 55
// characters. A capacity of 0 or less leaves the destination untouched.
StringPtr Concat(int32_t capacity, StringPtr destination, std::initializer_list<ConstStr255Param> parts) {
  if (capacity > 256) capacity = 256;
  if (capacity < 0) capacity = 0;
  int32_t total = 1;
  for (ConstStr255Param part : parts)
    if (part) total += part[0];
  int32_t n = capacity < total ? capacity : total;
  if (n <= 0) return destination;  // not even room for the length byte
  // A separate buffer, so the destination may also be a part.
  unsigned char work[255];
  int32_t used = 0;
  for (ConstStr255Param part : parts) {
    if (!part) continue;
    int32_t take = part[0];
    if (take > n - 1 - used) take = n - 1 - used;
    std::memcpy(work + used, part + 1, static_cast<size_t>(take));
    used += take;
  }
  std::memcpy(destination + 1, work, static_cast<size_t>(used));
  destination[0] = static_cast<unsigned char>(used);
  return destination;
}

}  // namespace

Str255Value PascalString(const char* text) {
  Str255Value s = Empty();
  size_t n = text ? std::strlen(text) : 0;
  if (n > 255) n = 255;
  std::memcpy(s.text + 1, text, n);
  s.text[0] = static_cast<unsigned char>(n);
  return s;
}

Handle LoadDetachedResource(ResType type, int16_t id) {
  Handle resource = Get1Resource(type, id);
  if (resource) {
    // Detaching makes the handle plain memory that closing the resource file no longer frees; only
    // then is it passed to the host.
    DetachResource(resource);
    HostKeepDetachedResource(resource);
    return resource;
  }
  Str255Value message = Empty();
  ConcatStrings(256, message, PascalString("Could not find "), FourCharCodeText(type),
                PascalString(" resource with ID="), NumberText(id));
  HostShowAlert(message);
  return nullptr;
}

Str255Value ListString(Handle list, int16_t item) {
  Str255Value s = Empty();
  HostGetListString(list, item, s.text);
  return s;
}

Str255Value ResourceListString(int16_t listId, int16_t item) {
  Str255Value s = Empty();
  GetIndString(s.text, listId, item);
  return s;
}

Str255Value NumberText(int32_t value) {
  Str255Value s = Empty();
  NumToString(value, s.text);
  return s;
}

Str255Value FormatNumberText(double value, int16_t digits, uint8_t flag) {
  Str255Value s = Empty();
  HostNumberToText(s.text, value, digits, flag);
  return s;
}

Str255Value HostText(uint8_t which) {
  Str255Value s = Empty();
  HostGetText(s.text, which);
  return s;
}

Str255Value FourCharCodeText(uint32_t code) {
  Str255Value s;
  // Shifting takes the high byte first on any machine, so 0x53545223 reads "STR#".
  s.text[0] = 4;
  s.text[1] = static_cast<unsigned char>(code >> 24);
  s.text[2] = static_cast<unsigned char>(code >> 16);
  s.text[3] = static_cast<unsigned char>(code >> 8);
  s.text[4] = static_cast<unsigned char>(code);
  return s;
}

void CopyString(StringPtr destination, ConstStr255Param source) {
  std::memmove(destination, source, static_cast<size_t>(source[0]) + 1);
}

void CopyStringBounded(StringPtr destination, ConstStr255Param source, int32_t capacity) {
  if (capacity < 1) return;
  int32_t needed = static_cast<int32_t>(source[0]) + 1;
  if (needed <= capacity) {
    std::memmove(destination, source, static_cast<size_t>(needed));
    return;
  }
  // With capacity 10 and 20 characters, this copies the old length byte and 9 characters; the
  // length is then corrected to 9.
  std::memmove(destination, source, static_cast<size_t>(capacity));
  destination[0] = static_cast<unsigned char>(capacity - 1);
}

StringPtr ConcatStrings(int32_t capacity, StringPtr destination, ConstStr255Param first, ConstStr255Param second) {
  return Concat(capacity, destination, {first, second});
}

StringPtr ConcatStrings(int32_t capacity, StringPtr destination, ConstStr255Param first, ConstStr255Param second,
                        ConstStr255Param third, ConstStr255Param fourth) {
  return Concat(capacity, destination, {first, second, third, fourth});
}
