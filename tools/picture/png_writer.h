// PNG encoding of an Image through libpng.
#pragma once

#include "picture/image.h"

#include <cstdio>
#include <string>

namespace meshinfo
{

// Writes `image` as an 8-bit RGB PNG to `file`; on failure returns false with libpng's reason in
// `error`. The caller owns the file and checks that it flushes and closes.
bool EncodePng(std::FILE* file, const Image& image, std::string& error);

} // namespace meshinfo
