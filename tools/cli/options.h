// Command-line options of meshinfo.
#pragma once

#include "picture/picture_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meshinfo
{

struct Options
{
    std::vector<std::string> files; // none: the built-in sample
    bool json = false;
    std::string pngPath;
    PictureSize pngSize;
    bool upGiven = false; // otherwise Z for STL, Y for OBJ
    UpAxis up = UpAxis::Z;
    int32_t planes = 10;
    int32_t threads = 0; // 0: every core
    bool help = false;
    bool version = false;
};

// Parses argv; on a mistake returns false with a sentence in `error`.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

std::string UsageText();

} // namespace meshinfo
