// Calls the library's count and fill operations for a file's format and times them.
#pragma once

#include "load/format_detect.h"

#include <cstdint>
#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

enum class Outcome
{
    Loaded,       // the fill read the whole model
    LoadedPartly, // a binary STL cut short: the records present were read
    Rejected,     // the reader refused the bytes, or they cannot be read as this format
    UnknownFormat,
    OutOfMemory, // the machine has no room for the triangles or the reader's tables
};

struct LoadedModel
{
    Detection detection;
    int64_t fileSize = 0;
    Outcome outcome = Outcome::Rejected;
    std::string error; // set unless the outcome is Loaded

    int64_t count = 0; // the count operation's result; for binary STL the header count
    int64_t fill = 0;  // the fill's result: the number of records in `triangles`
    std::vector<UtilsPolygon::_Triangle> triangles;
    UtilsPolygon::_MinMax bounds{};
    std::vector<std::string> notes; // why count and fill differ, bytes after the records, ...

    double countSeconds = 0.0;
    double fillSeconds = 0.0;
};

// Detects the format of `data` (its name is only a hint where the bytes leave a doubt) and reads it.
// Never throws: running out of memory is the outcome OutOfMemory.
LoadedModel LoadModel(const std::string& name, const char* data, int64_t size);

} // namespace meshinfo
