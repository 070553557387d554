// Binary STL reader: 80-byte header, signed 32-bit count, 50-byte records.
#include "geometry/geometry.h"
#include "geometry/facet_passes.h"
#include "readers/fill_entry_points.h"

#include <cstring>

namespace UtilsPolygon
{
namespace
{

constexpr int64_t kHeaderSize = 84;
constexpr int64_t kRecordSize = detail::kStlRecordSize;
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

} // namespace

int32_t detail::FillStlBinary(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                              Placement placement)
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
    // the bounds first, read-only, so that the facets are written once, already centered
    const detail::RunningBounds running = detail::GatherStlBounds(records, count);
    if (placement == Placement::Centered)
        detail::WriteCenteredStlFacets(records, count, running, facets);
    else
        detail::WriteStlFacetsAsRead(records, count, facets);
    detail::WriteBounds(running, bounds);
    return headerCount > 0 ? static_cast<int32_t>(count) : headerCount;
}

int32_t LibraryOpenGL::GetArray(const char* buffer, int64_t length, float* facets, _MinMax* bounds)
{
    return detail::FillStlBinary(buffer, length, facets, bounds, detail::Placement::Centered);
}

} // namespace UtilsPolygon
