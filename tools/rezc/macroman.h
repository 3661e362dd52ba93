// UTF-8 source text to Mac OS Roman bytes, the character set of every string
// the toolbox stand-in draws and the resource files store.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rezc {

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns nullopt for a
// malformed sequence (pos then points past the bad byte).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos);

// Mac OS Roman byte for a Unicode code point, or nullopt when the character set has none.
std::optional<uint8_t> MacRomanFromUnicode(char32_t c);

// "U+00D7 '×'" for messages.
std::string DescribeCodePoint(char32_t c);

}  // namespace rezc
