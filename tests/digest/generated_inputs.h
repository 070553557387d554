// Generated model files for the digest, shaped like the benchmarks' and built from integers only,
// so that every platform generates the same bytes.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <string>
#include <vector>

namespace digest_inputs
{

struct NamedBytes
{
    std::string name;
    std::string bytes;
};

struct NamedRecords
{
    std::string name;
    std::vector<UtilsPolygon::_Triangle> records;
};

std::vector<NamedBytes> BinaryStlInputs();
std::vector<NamedBytes> AsciiStlInputs();
std::vector<NamedBytes> ObjInputs();
std::vector<NamedRecords> PlaneInputs();

} // namespace digest_inputs
