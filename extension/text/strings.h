// Length-prefixed strings: loading resources with a message when they are
// missing, fetching list items, numbers and codes as text, and copying and
// joining with truncation at 255 characters.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>

// A whole Str255 that can be returned by value; converts to the classic
// string pointer types so it can be passed straight on.
struct Str255Value {
  Str255 text;
  operator StringPtr() { return text; }
  operator ConstStr255Param() const { return text; }
  uint8_t Length() const { return text[0]; }
};

// A Str255 holding the given C text (cut at 255 characters).
Str255Value PascalString(const char* text);

// Get1Resource, detached and handed to the host; a missing resource is
// reported ("Could not find TYPE resource with ID=N") and yields NULL.
Handle LoadDetachedResource(ResType type, int16_t id);

// Item of a detached string list, through the host.
Str255Value ListString(Handle list, int16_t item);
// Item of a string list in the resource chain.
Str255Value ResourceListString(int16_t listId, int16_t item);
Str255Value NumberText(int32_t value);
// A number as the host formats it (digits after the point, host flag).
Str255Value FormatNumberText(double value, int16_t digits, uint8_t flag);
Str255Value HostText(uint8_t which);
Str255Value FourCharCodeText(uint32_t code);

void CopyString(StringPtr destination, ConstStr255Param source);
// Copies at most capacity bytes (length byte included), cutting the text.
void CopyStringBounded(StringPtr destination, ConstStr255Param source, int32_t capacity);
// Joins the parts into destination (which may be one of them), keeping at
// most capacity - 1 characters; a NULL part is empty. Returns destination.
StringPtr ConcatStrings(int32_t capacity, StringPtr destination, ConstStr255Param first, ConstStr255Param second);
StringPtr ConcatStrings(int32_t capacity, StringPtr destination, ConstStr255Param first, ConstStr255Param second,
                        ConstStr255Param third, ConstStr255Param fourth);
