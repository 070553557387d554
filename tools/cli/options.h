// Command-line options of meshinfo.
#pragma once

#include "picture/picture_options.h"

#include <cstdint>
#include <string>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>
#include <vector>

namespace meshinfo
{

struct Options
{
    std::vector<std::string> files; // none: the built-in sample
    bool json = false;
    bool check = false;       // weld and run the checks (closed, shells, faults)
    bool inspect = false;     // list the planes the model can rest on
    bool layFlat = false;     // lay the model on a plane and write it to outPath
    int32_t layFlatPlane = 0; // 0: the best; N > 0: plane N; -1: the plane facing layFlatDirection
    double layFlatDirection[3] = {0.0, 0.0, -1.0};
    std::string outPath;
    std::string pngPath;
    std::string htmlPath;
    int64_t htmlInlineBytes = int64_t{16} << 20; // larger meshes go into side-car files
    PictureSize pngSize;
    bool upGiven = false; // otherwise Z for STL, Y for OBJ
    UpAxis up = UpAxis::Z;
    // the library's defaults, as every interface has them
    int32_t planes = utilspolygon_plane_options_default().max_planes;
    int32_t threads = utilspolygon_load_options_default().threads; // 0: every core
    UtilsPolygon::Grammar grammar =
        static_cast<UtilsPolygon::Grammar>(utilspolygon_load_options_default().grammar);
    bool help = false;
    bool version = false;
};

// Parses argv; on a mistake returns false with a sentence in `error`.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

std::string UsageText();

} // namespace meshinfo
