// An indexed mesh: a shared vertex table and three vertex numbers per facet.
#pragma once

#include "api/api_types.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// Vertices in order of first appearance (x, y, z per vertex) and, per facet, its three vertex
// numbers in corner order: faces[3 f + k] is the vertex of corner k of facet f, which is also the
// per-corner vertex map. The numbers are 32-bit while every corner number fits in 32 bits
// (fewer than 2^32 - 1 corners), 64-bit beyond; exactly one of faces32 and faces64 is set when
// there are facets.
struct IndexedMesh
{
    int64_t vertexCount = 0;
    int64_t faceCount = 0;
    RecordArray<float> vertices;
    RecordArray<uint32_t> faces32;
    RecordArray<uint64_t> faces64;

    bool Wide() const { return faces64 != nullptr; }
};

struct WeldSettings
{
    // 0 merges vertices whose coordinates are equal as floats; a positive value merges the
    // vertices that fall into one cell of a grid of that size (see docs/checks.md).
    double tolerance = 0.0;
    // 0 for every core, 1 for the calling thread; the result is the same for every number.
    int threads = 0;
};

// Welds `count` triangles into `out`. Fails with UTILSPOLYGON_INVALID_ARGUMENT for a tolerance
// that is negative or not finite, UTILSPOLYGON_OUT_OF_MEMORY when the tables cannot be had.
ApiError WeldTriangles(const _Triangle* triangles, int64_t count, const WeldSettings& settings,
                       IndexedMesh& out);

// The corner numbers above which the 64-bit form is used (tests force it below with
// WeldTrianglesWide).
constexpr uint64_t kNarrowCornerLimit = 0xFFFFFFFEull;

// The same, always in the 64-bit form: what a mesh of more than 2^32 - 2 corners gets.
ApiError WeldTrianglesWide(const _Triangle* triangles, int64_t count, const WeldSettings& settings,
                           IndexedMesh& out);

} // namespace UtilsPolygon::detail
