// Laying a part on one of its planes: the plane chosen, the rotation and move, the moved triangles.
#pragma once

#include "planes/offset_planes.h"
#include "planes/plane_frame.h"

namespace UtilsPolygon::detail
{

class SupportTest;
class TaskPool;

// The plane that `options` asks for (utilspolygon_lay_flat_options), as an index into set.planes,
// from planes whose supporting test has been run (PlaneListing::test).
ApiError ChooseLayFlatPlane(const OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options,
                            size_t& index);

// The same choice from planes listed without the test: each plane among the tested ones is judged
// by `test` when the choice reaches it, largest first, so that the best plane usually costs one.
ApiError ChooseLayFlatPlane(OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options, size_t& index,
                            SupportTest& test);

// How every vertex moves: x' = u . p - cx, y' = v . p - cy, z' = h - normal . p, each in double and
// rounded once to float (z is 0 on the plane's highest vertex).
struct VertexMove
{
    PlaneFrame frame;
    DVec3 normal;
    double centerU = 0.0;
    double centerV = 0.0;
    double height = 0.0;

    _Vector3 operator()(const _Vector3& v) const
    {
        const DVec3 p = ToDouble(v);
        return _Vector3{static_cast<float>(Dot(frame.u, p) - centerU),
                        static_cast<float>(Dot(frame.v, p) - centerV),
                        static_cast<float>(height - Dot(normal, p))};
    }
};

// The rotation turning plane `index`'s normal to -Z and the move putting it at z = 0, the model's
// box centered in x and y, into `result`; the move itself is returned.
VertexMove PlaceOnPlane(const _Triangle* triangles, int64_t count, const OffsetPlaneSet& set, size_t index,
                        TaskPool& pool, utilspolygon_lay_flat_result& result);

// The moved facets (normals recomputed) into `moved` (room for `count`) and their bounds into `bounds`.
void MoveFacets(const _Triangle* triangles, int64_t count, const VertexMove& move, TaskPool& pool,
                _Triangle* moved, _MinMax* bounds);

// The binary STL records of moved facets [begin, end) into `records`: the bytes a write of the
// moved facets gives them, without the moved facets ever being kept.
void MovedRecords(const _Triangle* triangles, int64_t begin, int64_t end, const VertexMove& move,
                  char* records);

// PlaceOnPlane, then MoveFacets when `moved` is not null.
void LayFlat(const _Triangle* triangles, int64_t count, const OffsetPlaneSet& set, size_t index, int threads,
             utilspolygon_lay_flat_result& result, _Triangle* moved, _MinMax* bounds);

} // namespace UtilsPolygon::detail
