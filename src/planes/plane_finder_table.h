// The table of the numbered groups, filled by the plane finder as it ranks and numbers them.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/utilspolygon.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{

// An allocator whose construction without a value leaves plain data as it is, so that a vector
// resized by it is written once, by the threads that fill it, instead of zeroed first on one.
template <class T> struct UninitializedAllocator : std::allocator<T>
{
    using std::allocator<T>::allocator;

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PlaneRows = std::vector<utilspolygon_plane, UninitializedAllocator<utilspolygon_plane>>;
using PlaneNumbers = std::vector<int32_t, UninitializedAllocator<int32_t>>;

// What the high-level finder takes from the plane finder besides the plane numbers. A finder given
// one also writes 0 to planeIndex for every facet without a number, sums every facet's area in array
// order into modelArea during its geometry pass, writes each numbered group's row as it numbers the
// group (the total it ranked, the representative's truncated normal read back from its key, the
// share, a facet count of 1 for the representative), and adds each further facet to its row's count
// as it writes planeIndex: the table needs no pass of its own over the facets or the rows.
struct PlaneTable
{
    float modelArea = 0.0f;
    PlaneRows rows; // plane 1 first
};

// A table's working arrays during one search.
struct PlaneTableWork
{
    PlaneTable& table;
    const _Triangle* triangles;
    std::unique_ptr<uint8_t[]> readBack; // per facet, as ComputeKeysAndAreas gives them
    // the ranked groups (PackCandidate values, plane 1 first), while they are numbered
    const uint64_t* ranked = nullptr;

    PlaneTableWork(PlaneTable& t, const _Triangle* facets, size_t facetCount)
        : table(t), triangles(facets), readBack(new uint8_t[facetCount])
    {
    }
};

// The steps that the serial and the parallel finder share when they fill a table.

// values[0] + start, then each further value added in order (value + sum).
float SumInArrayOrder(const float* values, size_t count, float start);

// The numbering of ranked groups begin .. end - 1 of work.ranked, into table.rows (resized to the
// number of rows beforehand, by one thread, with the model area known): each representative's key
// becomes its plane number under kPlaneMark, as without a table, once its row is written: the plane
// number, a facet count of 1, the total it was ranked by, the normal read back from the key, the
// share.
void NumberPlaneRows(size_t begin, size_t end, uint64_t* keys, PlaneTableWork& work);

// planeIndex[i] for facets begin .. end - 1 after numbering: the plane number, or 0; each numbered
// facet but the representative adds 1 to its row's count. The counts of the first planes, which the
// most facets may share, are gathered apart and added to the rows at the end. `shared`: other tasks
// run on the same rows at once, so every count is added atomically, and fewer planes are gathered.
void WritePlaneIndexAndCount(const uint64_t* keys, size_t begin, size_t end, int32_t* planeIndex,
                             PlaneTableWork& work, bool shared);

} // namespace UtilsPolygon::detail
