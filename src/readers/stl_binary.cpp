// Binary STL reader: 80-byte header, signed 32-bit count, 50-byte records.
#include "geometry/geometry.h"

#include <cstring>

namespace UtilsPolygon
{
namespace
{

constexpr int64_t kHeaderSize = 84;
constexpr int64_t kRecordSize = 50;
// Only the stored normal and the three vertices of a record are read; the two attribute bytes of
// the last record may be missing from a buffer without losing anything.
constexpr int64_t kRecordDataSize = 48;

int32_t ReadCount(const char* buffer)
{
    int32_t count;
    std::memcpy(&count, buffer + 80, sizeof count);
    return count;
}

// Records whose 48 data bytes lie inside a buffer of `length` bytes.
int64_t CompleteRecords(int64_t length)
{
    if (length < kHeaderSize + kRecordDataSize)
        return 0;
    return (length - kHeaderSize - kRecordDataSize) / kRecordSize + 1;
}

detail::Vec3 LoadVertex(const char* p)
{
    float v[3];
    std::memcpy(v, p, sizeof v);
    return detail::Vec3{v[0], v[1], v[2]};
}

// First pass, read-only over the input: the bounds of every vertex in file order.
detail::RunningBounds GatherBounds(const char* records, int64_t count)
{
    detail::RunningBounds bounds;
    for (int64_t t = 0; t < count; ++t)
    {
        const char* record = records + kRecordSize * t;
        for (int corner = 1; corner <= 3; ++corner)
        {
            const detail::Vec3 v = LoadVertex(record + 12 * corner);
            detail::ExtendBounds(bounds, v.x, v.y, v.z);
        }
    }
    return bounds;
}

// Second pass: each facet's normal from its vertices as read, and the vertices already centered,
// so the output is written once instead of copied and then moved in place.
void WriteCenteredFacets(const char* records, int64_t count, const detail::RunningBounds& bounds, float* facets)
{
    const float minX = bounds.minX, minY = bounds.minY, minZ = bounds.minZ;
    const float halfX = detail::HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = detail::HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = detail::HalfExtent(bounds.minZ, bounds.maxZ);
    for (int64_t t = 0; t < count; ++t)
    {
        const char* record = records + kRecordSize * t;
        const detail::Vec3 a = LoadVertex(record + 12);
        const detail::Vec3 b = LoadVertex(record + 24);
        const detail::Vec3 c = LoadVertex(record + 36);
        const detail::Vec3 n = detail::FacetNormal(a, b, c);
        float* out = facets + 12 * t;
        const float facet[12] = {
            n.x,
            n.y,
            n.z,
            detail::CenterCoordinate(a.x, minX, halfX),
            detail::CenterCoordinate(a.y, minY, halfY),
            detail::CenterCoordinate(a.z, minZ, halfZ),
            detail::CenterCoordinate(b.x, minX, halfX),
            detail::CenterCoordinate(b.y, minY, halfY),
            detail::CenterCoordinate(b.z, minZ, halfZ),
            detail::CenterCoordinate(c.x, minX, halfX),
            detail::CenterCoordinate(c.y, minY, halfY),
            detail::CenterCoordinate(c.z, minZ, halfZ),
        };
        std::memcpy(out, facet, sizeof facet);
    }
}

} // namespace

int32_t LibraryOpenGL::GetArray(const char* buffer, int64_t length, float* facets, _MinMax* bounds)
{
    if (length > 0 && length < kHeaderSize)
    {
        detail::WriteBounds(detail::RunningBounds{}, bounds);
        return 0;
    }
    const int32_t headerCount = ReadCount(buffer);
    int64_t count = headerCount > 0 ? headerCount : 0;
    if (length > 0 && count > CompleteRecords(length))
        count = CompleteRecords(length);

    const char* records = buffer + kHeaderSize;
    const detail::RunningBounds running = GatherBounds(records, count);
    WriteCenteredFacets(records, count, running, facets);
    detail::WriteBounds(running, bounds);
    return headerCount > 0 ? static_cast<int32_t>(count) : headerCount;
}

} // namespace UtilsPolygon
