// Centering and the bounds record.
#include "geometry/geometry.h"

namespace UtilsPolygon::detail
{

// Shifts a model so that the center of its bounding box lies at the origin, and records the half
// extents beside the original bounds. CenterModel relies on finished bounds, so the scan over the
// vertices comes first.
void WriteBounds(const RunningBounds& bounds, _MinMax* out)
{
    const float halfX = HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = HalfExtent(bounds.minZ, bounds.maxZ);
    // negation flips the sign bit only: -(+0) is -0 and an empty model's -inf becomes +inf
    out->maxX = halfX;
    out->minX = -halfX;
    out->maxY = halfY;
    out->minY = -halfY;
    out->maxZ = halfZ;
    out->minZ = -halfZ;
    out->srcMaxX = bounds.maxX;
    out->srcMinX = bounds.minX;
    out->srcMaxY = bounds.maxY;
    out->srcMinY = bounds.minY;
    out->srcMaxZ = bounds.maxZ;
    out->srcMinZ = bounds.minZ;
}

void CenterModel(float* facets, int64_t count, const RunningBounds& bounds, _MinMax* out)
{
    const float smallest[3] = {bounds.minX, bounds.minY, bounds.minZ};
    const float half[3] = {HalfExtent(bounds.minX, bounds.maxX), HalfExtent(bounds.minY, bounds.maxY),
                           HalfExtent(bounds.minZ, bounds.maxZ)};
    for (int64_t t = 0; t < count; ++t)
    {
        // Skips the three floats of the normal, which a translation leaves valid. With x running
        // from 2 to 6, half is 2 and the extremes land on -2 and +2.
        float* vertices = facets + 12 * t + 3;
        for (int i = 0; i < 9; ++i)
            vertices[i] = CenterCoordinate(vertices[i], smallest[i % 3], half[i % 3]);
    }
    WriteBounds(bounds, out);
}

} // namespace UtilsPolygon::detail
