// Text utilities: Pascal strings and string lists.
#pragma once
#include <toolbox/MacTypes.h>

TB_API void NumToString(int32_t theNum, StringPtr theString);
TB_API void GetIndString(StringPtr theString, int16_t strListID, int16_t index);
// Mac OS Roman <-> UTF-8 at the edges of the system (0xA1 is the degree sign).
TB_API size_t MacRomanToUTF8(const unsigned char* src, size_t len, char* dst, size_t dstSize);
TB_API size_t UTF8ToMacRoman(const char* src, unsigned char* dst, size_t dstSize);
TB_API uint32_t MacRomanToUnicode(unsigned char c);
