// Wavefront OBJ reader: one forward pass driven by single bytes, polygons split as they are read.
#include "readers/obj/obj.h"

#include "bit_count.h"
#include "geometry/facet_passes.h"
#include "geometry/geometry.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_scan.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/text/bit_runs.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace UtilsPolygon
{
namespace
{

// The count works on 64 bytes at a time, one bit per byte, without a branch per line.
struct ByteMasks
{
    uint64_t spaces = 0, hashes = 0, lineEnds = 0, fs = 0;
};

// The masks of `count` (at most 64) bytes; the bits of the bytes past them stay clear.
ByteMasks ClassifyBytes(const char* p, int64_t count)
{
    using detail::AnyOf;
    using detail::MatchMask;
    return ByteMasks{MatchMask<AnyOf<detail::kObjSeparator>>(p, count),
                     MatchMask<AnyOf<detail::kObjComment>>(p, count), MatchMask<AnyOf<'\r', '\n'>>(p, count),
                     MatchMask<AnyOf<detail::kObjFaceByte>>(p, count)};
}

// Count scan: the face lines' triangles, k - 2 for a line of k >= 3 corners. A line of k
// corners gives one triangle per corner from its third on, so the count is the number of
// corners that are neither the first nor the second of their line. The per-line flags become
// masks: a comment runs from a "#" to the line end, a face line from an "f" outside a comment.
int64_t CountFaceTriangles(const char* p, const char* end)
{
    int64_t total = 0;
    uint64_t spaceCarry = 0, commentCarry = 0, faceCarry = 0, firstCarry = 0, secondCarry = 0;
    while (p != end)
    {
        const int64_t count = end - p < 64 ? end - p : 64;
        const ByteMasks m = ClassifyBytes(p, count);
        const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        // token starts: not a space, after a space (the first byte of the buffer has none)
        const uint64_t starts = ~m.spaces & ((m.spaces << 1) | spaceCarry) & valid;
        spaceCarry = m.spaces >> 63;
        const uint64_t comment = detail::RunsUntilReset(m.hashes, m.lineEnds, commentCarry);
        const uint64_t face = detail::RunsUntilReset(m.fs & ~comment, m.lineEnds, faceCarry);
        // "#", a line end and "f" have their own rules before a token start's
        const uint64_t corners = starts & face & ~comment & ~(m.hashes | m.lineEnds | m.fs);
        const uint64_t laterCorners = corners & ~detail::RunsUntilReset(corners, m.lineEnds, firstCarry);
        const uint64_t fromThird =
            laterCorners & ~detail::RunsUntilReset(laterCorners, m.lineEnds, secondCarry);
        total += static_cast<int64_t>(detail::CountBits(fromThird));
        p += count;
    }
    return total;
}

} // namespace

int64_t detail::CountObjTriangles(const char* buffer, int64_t length)
{
    return length <= 0 ? 0 : CountFaceTriangles(buffer, buffer + length);
}

int64_t detail::FillObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, Placement placement)
{
    FaceWriter writer(triangles, capacity);
    if (length > 0 && capacity > 0)
    {
        VertexTable table;
        ObjScanState scan;
        const char* const end = buffer + length;
        ScanObjText(buffer, end, end, scan, table, writer);
    }
    float* const facets = reinterpret_cast<float*>(triangles);
    WriteFacetsInPlace(facets, writer.Written(), writer.Bounds(), placement);
    WriteBounds(writer.Bounds(), bounds);
    return writer.Written();
}

int32_t LibraryOpenGL::GetCountTriangles_OBJ(const char* buffer, int64_t length)
{
    const int64_t total = detail::CountObjTriangles(buffer, length);
    // two bytes per corner at least, so only buffers beyond 4 GiB can reach the limit
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(total);
}

float LibraryOpenGL::GetArray_OBJ(const char* buffer, int64_t length, _Triangle* triangles,
                                  int32_t triangleCount, _MinMax* bounds)
{
    // the host's storage for nine vertices per triangle; a negative size is a length error, raised
    // before anything is written, as any array of that size would raise it
    if (9 * int64_t{triangleCount} < 0)
        throw std::length_error("GetArray_OBJ: negative triangleCount");
    return static_cast<float>(
        detail::FillObj(buffer, length, triangles, triangleCount, bounds, detail::Placement::Centered));
}

} // namespace UtilsPolygon
