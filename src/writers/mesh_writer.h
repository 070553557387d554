// A mesh written in one of the three formats, to bytes or to a file that replaces its destination.
#pragma once

#include "writers/encoded_bytes.h"
#include "writers/stl_binary_writer.h"

#include <functional>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// The format a path's extension asks for: ".stl" (any case) binary STL, ".obj" OBJ; else unknown.
utilspolygon_format FormatForPath(const std::string& path);

// The triangles in `format` (binary STL, ASCII STL or OBJ).
ApiError EncodeMesh(const _Triangle* triangles, int64_t count, utilspolygon_format format, int threads,
                    EncodedBytes& bytes);

// The write options checked: a known format, a sound list of files to keep.
ApiError CheckWriteOptions(const utilspolygon_write_options& options);

// The files a path write never replaces: options.keep, and `also` (the file a mesh came from) when
// it is not empty.
std::vector<std::string> KeptFiles(const utilspolygon_write_options& options, const std::string& also);

// What a path write writes: `count` facets, as binary STL records made block by block by `records`
// (the whole file is never in memory), or in another format as the bytes `encode` makes. `prepare`,
// when given, runs once the destination has been accepted and before anything is written.
struct MeshOutput
{
    int64_t count = 0;
    std::function<ApiError()> prepare;
    RecordSource records;
    std::function<ApiError(utilspolygon_format format, EncodedBytes& bytes)> encode;
};

// `output` to `path` through a temporary file renamed into place, never over one of `keep` nor over
// anything but a regular file, in options.format or else the format of the extension. The
// destination is checked before the bytes cost anything, and again at the rename.
ApiError WriteMeshToPath(const char* path, const utilspolygon_write_options& options,
                         const std::vector<std::string>& keep, const MeshOutput& output);

} // namespace UtilsPolygon::detail
