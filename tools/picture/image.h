// An 8-bit RGB picture in rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace meshinfo
{

// Holds a picture as one contiguous block of three-byte pixels, row after row with no padding, so
// that whole rows can be passed on as bytes.
struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
static_assert(sizeof(Rgb) == 3, "rows of Rgb are handed to the PNG encoder as bytes");

struct Image
{
    Image(int w, int h, Rgb fill)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill)
    {
    }

    // Needs 0 <= x < width and 0 <= y < height; at width 10, (3, 2) is pixel 23.
    Rgb& at(int x, int y)
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    const Rgb& at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }

    int width;
    int height;
    std::vector<Rgb> pixels;
};

} // namespace meshinfo
