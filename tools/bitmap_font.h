// A 5 x 7 pixel font for the legend of the picture: digits, capitals and a few signs.
#pragma once

#include <cstdint>
#include <string_view>

namespace meshinfo
{

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Rows of the glyph for `c` (lower case reads as upper case), bit 4 the leftmost pixel; a blank
// glyph for characters the font does not have.
const uint8_t* Glyph(char c);

// Pixels of `text` at `scale`, with one empty column between glyphs.
int TextWidth(std::string_view text, int scale);

} // namespace meshinfo
