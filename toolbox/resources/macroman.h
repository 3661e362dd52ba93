// Mac OS Roman helpers shared inside the toolbox (the public conversions are
// in TextUtils.h).
#pragma once
#include <cstdint>
#include <string>

namespace tbtext {

// The Mac OS Roman byte of a Unicode code point, or -1 when the character set has
// none (a few look-alikes, such as the ohm sign for omega, count as their byte).
int UnicodeToMacRoman(uint32_t u);

// The byte with its letter in upper case (accented letters too); other bytes unchanged.
unsigned char MacRomanToUpper(unsigned char c);
// Compares two Mac OS Roman strings ignoring case but not diacritical marks,
// as resource names are compared.
bool MacRomanEqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace tbtext
