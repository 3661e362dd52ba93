// Mac OS Roman helpers shared inside the toolbox (the public conversions are
// in TextUtils.h).
#pragma once
#include <string>

namespace tbtext {

// The byte with its letter in upper case (accented letters too); other bytes unchanged.
unsigned char MacRomanToUpper(unsigned char c);
// Compares two Mac OS Roman strings ignoring case but not diacritical marks,
// as resource names are compared.
bool MacRomanEqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace tbtext
