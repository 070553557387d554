// Laying a part on one of its planes: the plane chosen, the rotation and move, the moved triangles.
#pragma once

#include "planes/offset_planes.h"

namespace UtilsPolygon::detail
{

class SupportTest;

// The plane that `options` asks for (utilspolygon_lay_flat_options), as an index into set.planes,
// from planes whose supporting test has been run (PlaneListing::test).
ApiError ChooseLayFlatPlane(const OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options,
                            size_t& index);

// The same choice from planes listed without the test: each plane among the tested ones is judged
// by `test` when the choice reaches it, largest first, so that the best plane usually costs one.
ApiError ChooseLayFlatPlane(OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options, size_t& index,
                            SupportTest& test);

// The rotation turning plane `index`'s normal to -Z and the move putting it at z = 0, the model's
// box centered in x and y, into `result`; the moved facets (normals recomputed) into `moved` and
// their bounds into `bounds` when `moved` is not null (room for `count` facets).
void LayFlat(const _Triangle* triangles, int64_t count, const OffsetPlaneSet& set, size_t index, int threads,
             utilspolygon_lay_flat_result& result, _Triangle* moved, _MinMax* bounds);

} // namespace UtilsPolygon::detail
