// The plane finder's steps that fill the table of the numbered groups.
#include "planes/plane_finder_table.h"

#include "planes/grouping.h"
#include "planes/orientation.h"
#include "planes/plane_finder.h"
#include "planes/plane_finder_read_back.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

namespace UtilsPolygon::detail
{
namespace
{

// Planes whose facets a task counts on its own before adding them up: the first planes have the
// largest totals, so they are the ones most likely to gather a large share of the facets.
constexpr size_t kPlanesCountedPerTask = 1024;
// The same for the finder on one thread: 1 MiB of counts.
constexpr size_t kPlanesCountedAlone = size_t{1} << 18;

void AddAtomically(int64_t* count, int64_t n)
{
    std::atomic_ref<int64_t>(*count).fetch_add(n, std::memory_order_relaxed);
}

// A representative whose key cannot be read back: its own corners decide.
Vec3 TruncatedNormalOfFacet(const _Triangle& t)
{
    const Vec3 n =
        FacetNormal(Vec3{t.v1.x, t.v1.y, t.v1.z}, Vec3{t.v2.x, t.v2.y, t.v2.z}, Vec3{t.v3.x, t.v3.y, t.v3.z});
    return Vec3{TruncateComponent(n.x), TruncateComponent(n.y), TruncateComponent(n.z)};
}

} // namespace

float SumInArrayOrder(const float* values, size_t count, float start)
{
    float sum = start;
    for (size_t i = 0; i < count; ++i)
        sum = values[i] + sum;
    return sum;
}

// How far ahead numbering asks for a representative's key: the representatives lie anywhere in
// keys[], so their keys are asked for a block ahead of the one read, and the misses overlap.
constexpr size_t kNumberingPrefetch = kReadBackBlock;

// Numbering goes a block of rows at a time: the representatives' keys and read-back bits are
// gathered (each key then becomes its plane number), read back into normals four at a time, and the
// rows written in order.
void NumberPlaneRows(size_t begin, size_t end, uint64_t* keys, PlaneTableWork& work)
{
    const float modelArea = work.table.modelArea;
    const bool usableTotal = modelArea > 0.0f && std::isfinite(modelArea);
    const uint64_t* ranked = work.ranked;
    const uint8_t* readBack = work.readBack.get();
    ReadBackBlock block;
    for (size_t start = begin; start < end; start += kReadBackBlock)
    {
        const size_t count = std::min(kReadBackBlock, end - start);
        for (size_t j = 0; j < count; ++j)
        {
            const size_t r = start + j;
#if defined(__GNUC__)
            if (r + kNumberingPrefetch < end)
            {
                const uint32_t ahead = static_cast<uint32_t>(ranked[r + kNumberingPrefetch]);
                __builtin_prefetch(keys + ahead, 1);
                __builtin_prefetch(readBack + ahead);
            }
#endif
            const uint32_t representative = static_cast<uint32_t>(ranked[r]);
            block.keys[j] = keys[representative];
            block.readBack[j] = readBack[representative];
            keys[representative] = kPlaneMark | (r + 1);
        }
        ReadBackNormals(block, count);
        for (size_t j = 0; j < count; ++j)
        {
            const size_t r = start + j;
            const Vec3 n = block.unreadable[j] == 0
                               ? Vec3{block.x[j], block.y[j], block.z[j]}
                               : TruncatedNormalOfFacet(work.triangles[static_cast<uint32_t>(ranked[r])]);
            utilspolygon_plane& row = work.table.rows[r];
            row.plane = static_cast<int32_t>(r + 1);
            row.reserved = 0;
            row.facet_count = 1; // the representative; WritePlaneIndexAndCount adds the others
            row.area = std::bit_cast<float>(static_cast<uint32_t>(ranked[r] >> 32));
            row.normal[0] = n.x;
            row.normal[1] = n.y;
            row.normal[2] = n.z;
            row.share = usableTotal ? static_cast<double>(row.area) / static_cast<double>(modelArea) : 0.0;
        }
    }
}

void WritePlaneIndexAndCount(const uint64_t* keys, size_t begin, size_t end, int32_t* planeIndex,
                             PlaneTableWork& work, bool shared)
{
    // a task beside others gathers its first planes on the stack; the only task gathers up to
    // kPlanesCountedAlone of them in a compact array, which stays in a near cache where the 40-byte
    // rows would not
    const size_t gathered =
        std::min(work.table.rows.size(), shared ? kPlanesCountedPerTask : kPlanesCountedAlone);
    uint32_t onStack[kPlanesCountedPerTask];
    std::unique_ptr<uint32_t[]> onHeap;
    uint32_t* own = onStack;
    if (gathered > kPlanesCountedPerTask)
    {
        onHeap.reset(new uint32_t[gathered]);
        own = onHeap.get();
    }
    std::fill_n(own, gathered, 0u);
    utilspolygon_plane* rows = work.table.rows.data();
    for (size_t i = begin; i < end; ++i)
    {
        const uint64_t entry = keys[i];
        if (!(entry & kGroupMark))
        {
            // a representative: its row counts it from the start, so that a mesh of many small groups
            // adds up few counts
            planeIndex[i] = entry & kPlaneMark ? static_cast<int32_t>(static_cast<uint32_t>(entry)) : 0;
            continue;
        }
        const uint64_t group = keys[static_cast<uint32_t>(entry)];
        const uint32_t plane = group & kPlaneMark ? static_cast<uint32_t>(group) : 0;
        planeIndex[i] = static_cast<int32_t>(plane);
        if (plane == 0)
            continue;
        const size_t row = plane - 1;
        if (row < gathered)
            ++own[row];
        else if (!shared)
            ++rows[row].facet_count;
        else
            AddAtomically(&rows[row].facet_count, 1);
    }
    for (size_t row = 0; row < gathered; ++row)
        if (own[row] != 0)
        {
            if (shared)
                AddAtomically(&rows[row].facet_count, own[row]);
            else
                rows[row].facet_count += own[row];
        }
}

} // namespace UtilsPolygon::detail
