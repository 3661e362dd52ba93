// Text utilities: Pascal strings and string lists.
#pragma once
#include <toolbox/MacTypes.h>

// Decimal, with a minus sign when negative.
TB_API void NumToString(int32_t theNum, StringPtr theString);
// Item `index` (from 1) of the 'STR#' resource strListID, found through the
// resource chain; an empty string when the list or the item is missing.
TB_API void GetIndString(StringPtr theString, int16_t strListID, int16_t index);
// Mac OS Roman <-> UTF-8 at the edges of the system (0xA1 is the degree sign).
// MacRomanToUTF8 writes whole characters only, always NUL-terminates when
// dstSize > 0, and returns the bytes written without the NUL; with dst NULL it
// returns the length the whole conversion needs.
TB_API size_t MacRomanToUTF8(const unsigned char* src, size_t len, char* dst, size_t dstSize);
// Converts a NUL-terminated UTF-8 string; writes at most dstSize bytes, no
// terminator (fill a Pascal string with s[0] = UTF8ToMacRoman(text, s + 1, 255)).
// Characters Mac OS Roman lacks, and malformed bytes, become '?'.
TB_API size_t UTF8ToMacRoman(const char* src, unsigned char* dst, size_t dstSize);
TB_API uint32_t MacRomanToUnicode(unsigned char c);
