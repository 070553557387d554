// PNG encoding of an Image through libpng.
#pragma once

#include "picture/image.h"

#include <string>

namespace meshinfo
{

// Writes `image` to `path` as an 8-bit RGB PNG; on failure returns false with the reason in `error`.
bool WritePng(const std::string& path, const Image& image, std::string& error);

} // namespace meshinfo
