// The format dispatch of the writers and the path write on top of the replacement file.
#include "writers/mesh_writer.h"

#include "writers/obj_writer.h"
#include "writers/stl_ascii_writer.h"
#include "writers/stl_binary_writer.h"

namespace UtilsPolygon::detail
{
namespace
{

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = text[text.size() - n + i];
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

utilspolygon_format FormatForPath(const std::string& path)
{
    if (EndsWithNoCase(path, ".stl"))
        return UTILSPOLYGON_FORMAT_BINARY_STL;
    if (EndsWithNoCase(path, ".obj"))
        return UTILSPOLYGON_FORMAT_OBJ;
    return UTILSPOLYGON_FORMAT_UNKNOWN;
}

ApiError EncodeMesh(const _Triangle* triangles, int64_t count, utilspolygon_format format, int threads,
                    EncodedBytes& bytes)
{
    switch (format)
    {
    case UTILSPOLYGON_FORMAT_BINARY_STL: return EncodeBinaryStl(triangles, count, threads, bytes);
    case UTILSPOLYGON_FORMAT_ASCII_STL: return EncodeAsciiStl(triangles, count, threads, bytes);
    case UTILSPOLYGON_FORMAT_OBJ: return EncodeObj(triangles, count, threads, bytes);
    default:
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the format option " + std::to_string(format) + " is none of 1, 2 and 3");
    }
}

} // namespace UtilsPolygon::detail
