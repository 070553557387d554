// One model loaded through the library's high-level API, with the time the load took.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utilspolygon/Mesh.h>

namespace meshinfo
{

struct LoadedModel
{
    UtilsPolygon::Mesh mesh;        // empty unless the error is Ok or Truncated
    UtilsPolygon::MeshInfo info;    // format, why, counts, the library's notes
    UtilsPolygon::Error error;      // Ok; Truncated (the mesh holds what is present); or why nothing loaded
    std::vector<std::string> notes; // the library's notes, then the tool's own
    std::span<const UtilsPolygon::_Triangle> triangles;
    UtilsPolygon::_MinMax bounds{};
    double loadSeconds = 0.0; // reading the file included

    bool HasMesh() const { return static_cast<bool>(mesh); }
};

// Loads the file at `path` (the library refuses what is not a regular file before it can block,
// and reads it into memory). Never throws. `progress` hears of the load as it goes.
LoadedModel LoadModelFile(const std::string& path, int32_t threads,
                          UtilsPolygon::Grammar grammar = UtilsPolygon::Grammar::Standard,
                          const UtilsPolygon::ProgressCallback& progress = {});

// Loads bytes in memory; `nameHint` is the name the format may be guessed from where the bytes
// leave a doubt. Never throws.
LoadedModel LoadModelBytes(std::string_view bytes, const std::string& nameHint, int32_t threads,
                           UtilsPolygon::Grammar grammar = UtilsPolygon::Grammar::Standard);

} // namespace meshinfo
