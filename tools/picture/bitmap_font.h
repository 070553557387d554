// A 5 x 7 pixel font for the legend of the picture: digits, capitals and a few signs.
#pragma once

#include <cstdint>
#include <string_view>

namespace meshinfo
{

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Whether pixel (row, column) of the glyph for `c` is ink; lower case reads as upper case, and
// characters the font does not have are blank.
bool GlyphPixel(char c, int row, int column);

// Pixels of `text` at `scale`, with one empty column between glyphs.
int TextWidth(std::string_view text, int scale);

} // namespace meshinfo
