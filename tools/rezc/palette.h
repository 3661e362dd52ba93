// The standard Mac 256-colour system palette (colour table 8), which 'ics8'
// pixel values index.
#pragma once
#include <cstdint>
#include <optional>

namespace rezc {

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

Rgb8 SystemPaletteColor(uint8_t index);
// The index holding exactly this colour, if the palette has it.
std::optional<uint8_t> SystemPaletteIndex(Rgb8 c);
// True when a pixel of this colour is black in the 1-bit 'ics#' image.
bool IsDark(Rgb8 c);

}  // namespace rezc
